// The result report Resultpost: tells the update server's result page what the master agent
// made of its configuration answer, with this host's identity, and stores the server's reply,
// result_send.txt, in the tool home for the master agent to check.
#pragma once

#include <string>

#include "tools/shared/AgentQuery.h"

// The result files the master agent writes, from its bin folder.
constexpr char D_RESULT_CODE_FILE[] = "../../utils/RENEWER/result_code.dat";
constexpr char D_RESULT_MSG_FILE[] = "../../utils/RENEWER/result_msg.dat";
// Their sizes taken, in bytes.
constexpr size_t D_RESULT_CODE_MAX = 31;
constexpr size_t D_RESULT_MSG_MAX = 1023;

// One report. One thread.
class CResultpost : public CAgentQuery {
 public:
  CResultpost();

  // Forks: the parent returns 0 at once, the child carries out fRunReport and returns 1. -1
  // when no process could be made.
  int fStartUpdate(const char* conf, const char* pmvm, const char* pmtype) override;
  // The report for machine kind pmvm ("PM" or "VM"; any other kind sends an empty request) with
  // the platform type pmtype, on the settings of conf, in this process. Every outcome goes to
  // the log and, where the server can be told, to it. 1 when the exchange ran to its end, 0 when
  // the run ended early.
  int fRunReport(const char* conf, const char* pmvm, const char* pmtype);

  // Reads the two result files whole, every line end and NUL byte turned to ",". -1 when
  // either is missing or holds no byte or more than D_RESULT_CODE_MAX (D_RESULT_MSG_MAX) bytes;
  // 0 otherwise.
  int fGetResultInfo(std::string* code, std::string* msg);

  void fOnConnect(const char* ip, long port) override;
  void fOnConnected(int sockfd) override;
};

// The program: Resultpost <conf> <PM|VM> [<pm type>]; another argument count ends at once.
// Returns the exit status, 0.
int fgResultpostMain(int argc, char** argv);
