// CDataBufferLabor: the data-buffer labor, code "4.60". For now a placeholder apart from its
// set-up: it stores its collaborators and takes the agent's home path from the configuration;
// it buffers, gathers and answers nothing yet.
#pragma once

#include "unit/CLaborLinks.h"
#include "unit/CLaborPlaceholder.h"

class CPropManager;

// Not owned: the TCP manager unit and the registry. Main thread only.
class CDataBufferLabor : public CLaborPlaceholder, public CLaborTcpLink {
 public:
  CDataBufferLabor();

  // Stores the registry and copies TAV_AGENT_HOME_PATH of "TAVAgent.conf" into m_strHomePath
  // (at most 255 characters); the path stays empty, with a log line, when the file or the key
  // is missing. 1.
  int fSetPropManager(CPropManager* pm);

  CPropManager* m_pclPropManager = nullptr;
  char m_strHomePath[256] = {};
};
