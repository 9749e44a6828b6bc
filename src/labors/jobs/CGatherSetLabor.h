// CGatherSetLabor: the gather settings labor, code "4.32". For now a placeholder apart from its
// start-up: it holds its two inventory bindings and applies the per-labor settings that
// managers saved in its three files to the agent's labors; it takes no SET and gathers nothing
// yet.
#pragma once

#include "labors/jobs/CGatherStatusList.h"
#include "unit/CLaborLinks.h"
#include "unit/CLaborPlaceholder.h"

class CObjectList;
class CPropManager;

// Owns the three settings tables. Not owned: the labor list, the TCP manager unit and the
// registry. Main thread only.
class CGatherSetLabor : public CLaborPlaceholder, public CLaborTcpLink {
 public:
  // Code "4.32", gather type 1; the bindings "4.32.1.0" and "4.32.2.0" (OCTET_STRING "4.32",
  // gather flag 1); the three file names, relative to the working directory; empty tables.
  CGatherSetLabor();
  ~CGatherSetLabor() override;

  // Stores the registry; -1 (callers ignore it).
  int fSetPropManager(CPropManager* pm) {
    m_pclPropManager = pm;
    return -1;
  }
  // Stores the agent's labor list (not owned); 1.
  int fSetLaborList(CObjectList* list) {
    m_pclObjectList = list;
    return 1;
  }

  // Start-up: reads each settings file that exists into its table and applies it to the
  // labors of the stored list, matched by code: run status ("<code>=<status>"), then gather
  // intervals and push intervals ("<code>=<seconds>"). A missing file is logged and skipped.
  // Returns 1.
  int fGatherFileChk();

  CObjectList* m_pclObjectList = nullptr;
  char m_strFilePath[512];
  char m_strIntervalPath[128];
  char m_strPushIntervalPath[128];
  CGatherStatusList* m_pclGatherInfoList;
  CGatherStatusList* m_pclGatherIntervalList;
  CGatherStatusList* m_pclGatherRealIntervalList;
  CPropManager* m_pclPropManager = nullptr;

 private:
  enum class FileKind { kStatus, kInterval, kPush };
  // Reads path into list: 1 when an entry was read, 0 when the file is missing, -1 when it
  // can't be read or holds no entry.
  int fReadFile(const char* path, CGatherStatusList* list, FileKind kind);
  // The first labor of the list with that code, or null.
  CLaborAbstract* fFindLabor(const char* code);
  void fApplyStatus();
  void fApplyInterval();
  void fApplyRealInterval();
};
