// CWebServiceLabor: the web-server monitor labor, code "4.43": jobs set by managers, each
// following one web server's access log in a thread of its own, and their result tables.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "labors/netweb/WebAccessLog.h"
#include "unit/CLaborAbstract.h"

// The result table of a job (4.43.1.2.<index>) from its result file's text: the header, the
// job's row (gather status 1 while now is less than 301 seconds after the last report) and the
// embedded tables. false, *table untouched, unless exactly seven counted keys were read.
bool fWebResultTable(const _ST_QOD_JOB_INFO& job, time_t now, const std::string& text, std::string* table);

// Owns the slot table and the jobs in it; a job's thread holds a pointer to its record until
// it sets the record's ended flag, and the record is released only after that.
// Threads: the operations run in the agent's main thread. Job threads never touch the labor:
// they read the code lists through the shared m_pCodes and their settings from their record.
class CWebServiceLabor : public CLaborAbstract {
 public:
  CWebServiceLabor();
  // Stops every job thread and waits a bounded time for them; a record whose thread still runs
  // after that is left to it (it needs nothing of the labor).
  ~CWebServiceLabor() override;

  // The performance round: releases stopped jobs whose thread ended, publishes the result
  // table of every ready job and starts the gather script. 1, or 0 when the table could not
  // be prepared.
  int fTAVGatherStart(CQapData* msg) override;
  // The first call reads the configuration files (fGetFaultConf); later calls do nothing. 1.
  int fINVGatherStart(CQapData* msg) override;
  // 1 with *rec for a binding of the table; 0 (no record) for "4.43.1.1", "4.43.1.2" and any
  // leading part of them, the empty text included; -1 (no record) otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // One job SET (4.43.1.1.<index>, OCTET STRING): add, update or, with "__NULL__" in the second
  // field, delete. 1 done, 0 refused (logged), -1 bad call or a response.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;
  // No part of the system calls it. 0.
  int fThread_test() { return 0; }

  // Settings: job slots, the reading pause count and the extended layout's field count
  // (QOD_JOB_MAX_COUNT, QOD_LOG_SLEEP_COUNT, QOD_FORMAT_SEQ). Before the first SET; a slot
  // count below 1 keeps 20.
  void fSetSettings(int jobMaxCount, int logSleepCount, int formatSeq);
  // The agent's bin directory the job files are found from ("." in production).
  void fSetBinDir(const std::string& dir) { m_strBinDir = dir; }
  const std::string& fGetBinDir() const { return m_strBinDir; }
  int fGetLogSleepCount() const { return m_nLogSleepCount; }
  int fGetFormatSeq() const { return m_nFormatSeq; }
  // The except, error and check lists as a job thread uses them (as last published).
  WebCodeLists fCodeLists() const { return m_pCodes->fGet(); }
  std::shared_ptr<const WebCodeShared> fCodeShared() const { return m_pCodes; }
  // Reads Web_Event_Value.cfg and WEBServer.cfg from binDir/../conf when they changed. 1; 0
  // when WEBServer.cfg does not exist.
  int fGetFaultConf();
  // Jobs in use (live or stopping).
  int fJobCount() const;

  // Members of the labor's record; the code lists are published to m_pCodes when read.
  int m_nFirstFlag = 0;
  int m_nRCountLimit[4] = {};
  int m_nTSizeLimit[4] = {};
  int m_nRTimeLimit[4] = {};
  time_t m_nConfModifyTime = 0;
  time_t m_nUrlMonitorModifyTime = 0;
  int m_nRCountFlag = 0;
  int m_nTSizeFlag = 0;
  int m_nPTimeFlag = 0;
  time_t m_nWEBConfModifyTime = 0;
  int m_nExceptUrlFlag = 0;
  int m_nSuccessCodeFlag = 0;
  int m_nErrorCodeFlag = 0;
  int m_nCheckCodeFlag = 0;
  char m_strSuccessCodeList[32][8] = {};
  char m_strErrorCodeList[32][8] = {};
  char m_strCheckCodeList[32][8] = {};
  char m_strExceptUrlList[32][8] = {};
  int m_nGetConfigFlag = 0;
  int m_nTAVWorkFlag = 0;
  char m_strQodExeCmds[256] = {};

 private:
  struct SetJob;
  int fSetDelete(CWebJob* job, unsigned index);
  int fSetUpdate(CWebJob* job, const SetJob& set);
  int fSetAdd(const SetJob& set);
  // Starts the job's thread (detached). 1, or 0 when it could not be started (logged).
  int fStartThread(CWebJob* job);
  // Builds the result table of a ready job from its result file and publishes it.
  void fPublish(CWebJob* job, time_t now);
  // Runs the gather script in the background under the timed runner, arguments fixed.
  void fRunQodExeCmds();
  // One configuration list line split at '|' into list (from entry 0), at most 32 entries of
  // at most 7 characters (longer ones and those past the 32nd are logged and ignored).
  void fReadCodeList(const char* line, const char* key, char list[32][8]);

  std::vector<CWebJob*> m_vSlots;  // the slot table: QOD_JOB_MAX_COUNT record pointers, null when free
  std::shared_ptr<WebCodeShared> m_pCodes = std::make_shared<WebCodeShared>();
  std::string m_strBinDir = ".";
  int m_nLogSleepCount = 2000;
  int m_nFormatSeq = 10;
};
