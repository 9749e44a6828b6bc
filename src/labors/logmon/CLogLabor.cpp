// CLogLabor: construction, the item table and its lookups, the first inventory round, the
// status items of a pass and the one-time removal of unconfirmed restored rows.
#include "labors/logmon/CLogLabor.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "common/Clock.h"
#include "labors/logmon/CLogFollow.h"
#include "labors/logmon/LogMonLog.h"
#include "labors/logmon/LogMonSettings.h"
#include "messaging/QapSettings.h"
#include "messaging/QapTypes.h"

namespace {

// Items that answer 0 without a record, and whose leading parts do too. "4.16.1.14" is not
// among them: it always has a value once a row exists.
const char* const kKnownItems[] = {"4.16.1.1",  "4.16.1.2",  "4.16.1.3",  "4.16.1.4",  "4.16.1.5",  "4.16.1.6",
                                   "4.16.1.7",  "4.16.1.8",  "4.16.1.9",  "4.16.1.10", "4.16.1.11", "4.16.1.12",
                                   "4.16.1.13", "4.16.2.0",  "4.16.1.15", "4.16.1.16", "4.16.1.17", "4.16.1.18",
                                   "4.16.1.19", "4.16.1.20"};

// Seconds before the removal limit from which an unconfirmed row counts as old enough.
constexpr long kDelMargin = 20;

}  // namespace

CLogLabor::CLogLabor() : m_pclLogRULFileList(new CLogRULFileList()), m_nInitTime(fgClockMonoSec()) {
  fSetCode("4.16");
  m_nGatherType = 1;
  m_lRctGtrTimeTav = 0;
  std::memcpy(m_strSplit[0], "\x03\x1f|", 4);
  std::memcpy(m_strSplit[1], "\x03\x1f~", 4);
  fSaveCurTime();
  // The queues outlive labors; a new labor starts with them empty.
  fClearLogEventQueues();
  m_clEventSend.fSetHold(&m_clOffsetHold);
}

CLogLabor::~CLogLabor() {
  {
    std::lock_guard<std::mutex> lock(m_mtxStop);
    m_bStop = true;
  }
  m_cvStop.notify_all();
  for (std::thread& thread : m_vThreads) {
    if (thread.joinable()) thread.join();
  }
  m_vThSlots.clear();
  delete m_pclLogRULFileList;
}

void CLogLabor::fPutItem(const char* item, int index, char type, const void* value, int length, int flag) {
  char oid[128];
  std::snprintf(oid, sizeof(oid), "%s.%d", item, index);
  fPutVBList(oid, type, length, const_cast<void*>(value), flag);
}

void CLogLabor::fPutBytes(const char* item, int index, char type, const void* value, int length) {
  fPutItem(item, index, type, value, length, 3);
}

void CLogLabor::fPutText(const char* item, int index, const char* text, int flag) {
  const char* value = text != nullptr ? text : "";
  fPutItem(item, index, D_VB_OCTETSTRING, value, static_cast<int>(std::strlen(value)), flag);
}

void CLogLabor::fPutNumber(const char* item, int index, char type, unsigned int value) {
  fPutBytes(item, index, type, &value, sizeof(value));
}

void CLogLabor::fPutEmpty(const char* item, int index) { fPutText(item, index, "", 2); }

void CLogLabor::fAddRowItems(const _ST_LOGFILE_RUL_INFO& row, const char* pattern5, const char* pattern11,
                             const char* restore12, int restored) {
  const int n = row.m_nIndx;
  const char create = row.m_chCreateType;
  fPutNumber("4.16.1.1", n, D_VB_UNSIGNED32, static_cast<unsigned int>(n));
  fPutBytes("4.16.1.4", n, D_VB_BOOLEAN, &create, 1);
  fPutNumber("4.16.1.3", n, D_VB_UNSIGNED32, static_cast<unsigned int>(row.m_nLogType));
  fPutText("4.16.1.2", n, row.m_strLogFile, 3);
  // A restored row publishes an empty pattern as not gathered; a SET publishes what it set.
  fPutText("4.16.1.5", n, pattern5, (restored != 0 && (pattern5 == nullptr || pattern5[0] == '\0')) ? 2 : 3);
  for (const char* item : {"4.16.1.6", "4.16.1.7", "4.16.1.8", "4.16.1.9", "4.16.1.10"}) fPutEmpty(item, n);
  if (restored == 0) {
    fPutText("4.16.1.11", n, pattern11, 3);
    fPutText("4.16.1.12", n, restore12, 3);
    fPutEmpty("4.16.1.20", n);
    fPutEmpty("4.16.1.13", n);
  }
  fPutNumber("4.16.1.14", n, D_VB_UNSIGNED32, 2);
  if (restored != 0) {
    fPutText("4.16.1.15", n, row.m_strEncodeType, 3);
  } else {
    fPutEmpty("4.16.1.15", n);
  }
  for (const char* item : {"4.16.1.16", "4.16.1.17", "4.16.1.18", "4.16.1.19"}) fPutEmpty(item, n);
}

void CLogLabor::fDelRowItems(int index) {
  char oid[128];
  for (int item = 1; item <= 20; ++item) {
    std::snprintf(oid, sizeof(oid), "4.16.1.%d.%d", item, index);
    m_pclVBList->fDeleteNode(oid);
  }
}

int CLogLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  if (rec != nullptr) *rec = nullptr;
  if (oid == nullptr) return -1;
  if (fFindVBList(oid, rec) == 1) return 1;
  const size_t len = std::strlen(oid);
  for (const char* item : kKnownItems) {
    if (std::strncmp(item, oid, len) == 0) return 0;
  }
  return -1;
}

int CLogLabor::fINVGatherStart(CQapData*) {
  if (m_nFirstFlag == 1) return 1;
  const int locale = g_nEnvLocale.load(std::memory_order_relaxed);
  const char* agentSet = locale == 79 ? "UTF8" : locale == 4 ? "EUC-KR" : "";
  std::snprintf(g_strIconvToCode, sizeof(g_strIconvToCode), "%s", agentSet);
  LOGMON_LOGN("fSaveEncodeTo[%d][%s]", locale, g_strIconvToCode);

  // Computed wide: a very large LOGREAD_MAXBUF must not overflow the count.
  const long long size = static_cast<long long>(g_nLogReadMaxBuf) * 5 + ::sysconf(_SC_PAGESIZE) - 2;
  m_nOutbufSize = size > INT_MAX ? INT_MAX : (size < 0 ? 0 : static_cast<int>(size));
  LOGMON_LOGN("OUTBUF[%d]", m_nOutbufSize);

  if (g_nLogMonitorRestartEventSaveFlag == 1) {
    m_nAllThWaitInv.store(1, std::memory_order_release);
    fReadLogInvInfo();
    fFirstMainToThreadList();
    m_nAllThWaitInv.store(0, std::memory_order_release);
  } else {
    fClearTempOut();
  }
  m_nFirstFlag = 1;
  return 1;
}

int CLogLabor::fTAVGatherStart(CQapData* msg) {
  if (g_nLogThread != 1) {
    if (fCheckMinimumTime() != 1) return 0;
    m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
    return 1;
  }
  // The previous round's message is out: its events no longer hold their rows' offsets, and the
  // save-file lines it carried leave their files.
  m_clOffsetHold.fNextRound();
  m_clEventSend.fGiveUpSentSaveLines(m_strSaveDir);
  if (m_pclLogRULFileList->fGetNodeCnt() == 0 && m_nThreadCnt == 0) return 1;

  if (g_nLogMonitorRestartEventSaveFlag != 1) {
    m_clEventSend.fMoveQueueToMessage(msg);
  } else if (m_nApReadyFlag.load(std::memory_order_acquire) != 1) {
    m_clEventSend.fLogThreadResultFileSave(m_strSaveDir);
  } else {
    if (m_nSaveFileSendCnt < 3) ++m_nSaveFileSendCnt;
    // Saved events go before queued ones: the first two rounds send file 2 and file 1, and
    // later rounds go on with the files while a bounded round left lines in them.
    if (m_nSaveFileSendCnt < 3 || m_clEventSend.fSaveFilesPending(m_strSaveDir) == 1) {
      m_clEventSend.fMoveSaveFileToMessage(msg, m_strSaveDir);
    } else {
      m_clEventSend.fMoveQueueToMessage(msg);
    }
  }
  if (fCheckMinimumTime() != 1) return 0;

  const LogDateStrings date = fGetCurTime();
  LOGMON_LOGN("TAV start [%s][%s][%s] [%d][%d]", date.m_strYear1, date.m_strMon, date.m_strDay,
              m_nApReadyFlag.load(std::memory_order_relaxed), m_nSaveFileSendCnt);
  m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
  fMainToThreadList();
  fThreadGatherDoneCheck();
  fSaveCurTime();
  fCheckSetReceive_Del();
  const LogDateStrings now = fGetCurTime();
  LOGMON_LOGN("TAV end [%s][%s][%s]", now.m_strYear1, now.m_strMon, now.m_strDay);
  return 1;
}

int CLogLabor::fCheckSetReceive_Del() {
  if (m_nInitFirstFlag == 1 || g_nLogMonitorRestartEventSaveFlag != 1) return 0;
  const time_t now = fgClockMonoSec();
  if (now - m_nInitTime < g_nLogMonitorDelLimitTime) return 0;
  m_nInitFirstFlag = 1;
  LOGMON_LOGN("fCheckSetReceive_Del start");
  const long oldest = static_cast<long>(g_nLogMonitorDelLimitTime) - kDelMargin;
  int removed = 0;
  _ST_LOGFILE_RUL_INFO* row = m_pclLogRULFileList->fGetHeadNode();
  while (row != nullptr) {
    _ST_LOGFILE_RUL_INFO* next = row->m_pstNext;
    LOGMON_LOGN("fCheckSetReceive_Del [%d][%d]", row->m_nIndx, row->m_nSetInvAddFlag);
    if (row->m_nSetInvAddFlag == 0 && now - row->m_nInvAddTime >= oldest) {
      m_pclLogRULFileList->fDelLogFile(row->m_nIndx);
      ++removed;
    }
    row = next;
  }
  return removed;
}

int CLogLabor::fUpdateLogVB(int index, const char* file, char exists, long lastReadTime, unsigned long long offset,
                            const char*, float maxPass, float avgPass, int maxLines, float avgLines) {
  if (file == nullptr) {
    fPutEmpty("4.16.1.6", index);
    fPutNumber("4.16.1.14", index, D_VB_UNSIGNED32, 0);
    return 0;
  }
  fPutText("4.16.1.6", index, file, 3);
  fPutNumber("4.16.1.14", index, D_VB_UNSIGNED32, 1);
  fPutBytes("4.16.1.7", index, D_VB_BOOLEAN, &exists, 1);
  if (lastReadTime > 0) fPutNumber("4.16.1.8", index, D_VB_TIMETICKS, static_cast<unsigned int>(lastReadTime));
  fPutBytes("4.16.1.9", index, D_VB_NLONG64, &offset, sizeof(offset));
  LOGMON_LOGN("ThMaxGatherTime %f", static_cast<double>(maxPass));
  if (maxPass > -0.1f) {
    LOGMON_LOGN("ThMaxGatherTime update");
    const float us = maxPass * 1000000.0f;
    fPutBytes("4.16.1.16", index, D_VB_REAL, &us, sizeof(us));
  }
  if (avgPass > -0.1f) {
    const float us = avgPass * 1000000.0f;
    fPutBytes("4.16.1.17", index, D_VB_REAL, &us, sizeof(us));
  }
  if (maxLines >= 0) fPutNumber("4.16.1.18", index, D_VB_UNSIGNED32, static_cast<unsigned int>(maxLines));
  if (avgLines > -0.1f) fPutBytes("4.16.1.19", index, D_VB_REAL, &avgLines, sizeof(avgLines));
  return 1;
}
