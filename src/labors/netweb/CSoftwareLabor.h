// CSoftwareLabor: the software labor, code "4.25": which middleware and database products are
// installed, with version and install time, as a table of four columns. Install paths come from
// TAVAgent.conf; with SOFTWARE_AUTO 1 the path list that swfind.sh leaves is written into it
// first. Works in inventory passes only.
#pragma once

#include "labors/netweb/ProductDetectors.h"
#include "labors/netweb/SoftwareLists.h"
#include "unit/CLaborAbstract.h"
#include "unit/CLaborLinks.h"

// Owns the row list, the path-list entries and the eleven detectors (created once; their values
// live from one pass to the next). Threads: only the agent's main thread calls it.
class CSoftwareLabor : public CLaborAbstract, public CLaborPropLink {
 public:
  CSoftwareLabor();
  ~CSoftwareLabor() override;
  CSoftwareLabor(const CSoftwareLabor&) = delete;
  CSoftwareLabor& operator=(const CSoftwareLabor&) = delete;

  // Nothing to do in performance passes: 1.
  int fTAVGatherStart(CQapData* msg) override;
  // The inventory pass: paths, detection, the table, the path-list job. 1 when a row was
  // added, -1 when none.
  int fINVGatherStart(CQapData* msg) override;
  // 1 with the record when the table holds oid; 0 for a column identifier ("4.25.1.1" to
  // "4.25.1.4") or a leading part of one; -1 otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // The table is read-only: 0 (refused) for every SET, nothing changed.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Reads the path list into m_pclFileFindList (emptied first): 1 read; -1 the file cannot be
  // opened (the entries read before stay).
  int fGetSoftPath_AddLink();
  // Hands the path-list job to the command scheduler unless the list is less than 3800
  // seconds old: 1.
  int fExeSoftCmd();
  // Adds the four items of every row to the table and sorts it: 1.
  int fGtrInfoToVBList();

  CSWInfoList* m_pclSWList;
  CFileFindList* m_pclFileFindList;
  CWeblogic* m_pclWebLogic;
  CJeus* m_pclJeus;
  CWebSphere* m_pclWebSphere;
  CResin* m_pclResin;
  COracle* m_pclOracle;
  CUnisql* m_pclUnisql;
  CSybase* m_pclSybase;
  CWebtoB* m_pclWebtoB;
  CIplanet* m_pclIplanet;
  CTmax* m_pclTmax;
  CTuxedo* m_pclTuxedo;

  char m_strWebLogicDirPath[512];
  char m_strJeusDirPath[512];
  char m_strWebSphereDirPath[512];
  char m_strResinDirPath[512];
  char m_strOracleDirPath[512];
  char m_strUnisqlDirPath[512];
  char m_strSybaseDirPath[512];
  char m_strWebtoBDirPath[512];
  char m_strIplanetDirPath[512];
  char m_strTmaxDirPath[512];
  char m_strTuxedoDirPath[512];
  char m_strSoftCmd[512];
  char m_strResultName[512];

 private:
  // Steps 2 to 6 of a pass: SOFTWARE_AUTO, the path list into TAVAgent.conf, the eleven
  // keys into the path members.
  void fReadPaths();
  // Detection of every product with a path into the row list: 1 when a row was added, -1 not.
  int fDetect();
};
