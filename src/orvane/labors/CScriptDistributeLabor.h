// CScriptDistributeLabor: labor "2.11", the script distribution labor. Its SET is accepted and
// writes nothing; the script writer (fWriteScript) is kept for a caller to come.
#pragma once

#include <functional>

#include "unit/CLaborAbstract.h"
#include "unit/CLaborLinks.h"

class CQapData;

// Owns nothing. The registry (fSetPropManager) is not owned. Main thread only: requests and
// passes come through the event unit and the inventory gather unit.
class CScriptDistributeLabor : public CLaborAbstract, public CLaborPropLink {
 public:
  // Code "2.11", gather type 1, first-start flag 0; no bindings in the table.
  CScriptDistributeLabor();

  // -1 for a RESPONSE; otherwise logs the start and returns 1 without taking a binding or
  // touching *count, so the event unit goes on with the next binding.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;
  // 0 (known, no value) for "2.11.1.0" to "2.11.3.0" and identifiers beginning with one of
  // them; -1 otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // On the first run only, MASTER_AGENT_HOME_PATH of MasterAgent.conf into m_strAgentPath
  // (failures logged). 1.
  int fINVGatherStart(CQapData* msg) override;
  // Nothing: 1.
  int fTAVGatherStart(CQapData* msg) override;

  // Writes text as "<m_strAgentPath><name>" (mode 0755) and moves it to "<directory>/<name>".
  // 1 done; 7 directory is no directory; 3 the file could not be written (also for a name
  // that is not a plain base name); 6 the target is missing after the move; 5 the target is
  // shorter than the text.
  int fWriteScript(const char* directory, const char* name, const char* text);

  char m_strAgentPath[512] = {};
  int m_nFirstStartFlag = 0;
  // The move of fWriteScript (from, to): 1 moved, 0 not. The default renames, or copies and
  // renames across file systems; tests put a failing one here.
  std::function<int(const char*, const char*)> m_fnMove;
};
