// The configuration download Confpull: asks the update server for this host's configuration
// and stores the answer, config_info.txt, in the tool home for the master agent to apply.
#pragma once

#include "tools/shared/AgentQuery.h"

// One download in the calling process. One thread.
class CConfpull : public CAgentQuery {
 public:
  CConfpull();

  // The download for machine kind pmvm ("PM" or "VM"; any other kind sends an empty request)
  // with the platform type pmtype, on the settings of conf (the full path of MasterAgent.conf).
  // Every outcome goes to the log and, where the server can be told, to it. Returns 1 when the
  // exchange ran to its end, 0 when the run ended early.
  int fStartUpdate(const char* conf, const char* pmvm, const char* pmtype) override;

  // The settings, then "fopoen success" logged.
  int fGetServerInfo(const char* conf) override;

  void fOnConnect(const char* ip, long port) override;
  void fOnConnected(int sockfd) override;
};

// The program: Confpull <conf> <PM|VM> [<pm type>]; another argument count ends at once.
// Returns the exit status, 0.
int fgConfpullMain(int argc, char** argv);
