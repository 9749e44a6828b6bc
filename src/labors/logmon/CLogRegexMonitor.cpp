// CLogRegexLabor: the gather pass, the monitor thread and its watchdog, and the sending of a
// pass's events to the managers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "common/Clock.h"
#include "common/ProcessFlags.h"
#include "labors/logmon/CLogRegexLabor.h"
#include "labors/logmon/LogMonLog.h"
#include "messaging/CQapData.h"
#include "messaging/CVorMsg.h"
#include "messaging/QapTypes.h"
#include "tavagent/CDTCPManagerUnit.h"

namespace {

constexpr int kLastManager = 49;
// The immediate-send slot raised while a pass's events wait for the gather pass.
constexpr int kSendSlot = 2;
constexpr int kPassNapMs = 500;
// While the gather pass updates the items, the thread looks again after this nap.
constexpr int kUpdateWaitMs = 50;
constexpr int kNapSliceMs = 100;

}  // namespace

void CLogRegexLabor::fStartThread(bool replace) {
  unsigned long generation = 0;
  {
    std::lock_guard<std::mutex> lock(m_mtxHand);
    if (replace) {
      ++m_nGeneration;
      // The pass's events go with the thread that found them.
      delete m_pclQapData;
      m_pclQapData = nullptr;
      m_vMoreEvents.clear();
      m_nDataSendFlag = 0;
    }
    generation = m_nGeneration;
  }
  m_ThreadSaveTime.store(fgClockNow());
  try {
    m_vThreads.emplace_back([this, generation] { fMonitorLoop(generation); });
    m_nThreadID = m_vThreads.back().native_handle();
    m_nThreadFlag = 1;
    LOGMON_LOGN(replace ? "vgLogRegexMonitorTh Thread re-Creation success" : "vgLogRegexMonitorTh Thread Creation success");
  } catch (const std::system_error& e) {
    const int code = e.code().value();
    if (replace) {
      LOGMON_LOGE("vgLogRegexMonitorTh Thread re-Creation Failed[%d]", code);
    } else {
      LOGMON_LOGE("vgLogRegexMonitorTh Thread Creation Failed[%d]", code);
    }
  }
}

int CLogRegexLabor::fTAVGatherStart(CQapData*) {
  if (m_LogRegexMap.empty() && m_LogSetAddList.empty()) return 1;
  const time_t now = fgClockNow();
  const time_t lastSign = m_ThreadSaveTime.load();
  if (m_nThreadFlag == 1 && lastSign != 0 && now - lastSign > m_nThreadCheckWaitTime) {
    LOGMON_LOGE("pthread_cancel start[%d][%d][%d]", static_cast<int>(now - lastSign), static_cast<int>(now),
                static_cast<int>(lastSign));
    // The silent thread ends at its next safe point; it never works beside its successor.
    LOGMON_LOGE("pthread_cancel end [%d]", 0);
    fStartThread(true);
  }

  std::unique_ptr<CQapData> events;
  std::vector<std::unique_ptr<CQapData>> more;
  {
    std::lock_guard<std::mutex> lock(m_mtxHand);
    if (m_nDataSendFlag == 1) {
      events.reset(m_pclQapData);
      m_pclQapData = nullptr;
      more.swap(m_vMoreEvents);
    }
  }
  if (events != nullptr) {
    LOGMON_LOGN("LogRegex TRUE");
    fSendResult(events.get());
    for (auto& message : more) fSendResult(message.get());
    std::lock_guard<std::mutex> lock(m_mtxHand);
    m_nDataSendFlag = 0;
    m_nGatherEnd = 1;
  }

  bool update = false;
  {
    std::lock_guard<std::mutex> lock(m_mtxHand);
    if (m_nGatherEnd == 1) {
      m_nVBUpdateEnd = 0;
      update = true;
    }
  }
  if (update) {
    // A replaced thread may still be inside an item: the items wait for the next round then.
    std::unique_lock<std::mutex> work(m_mtxWork, std::try_to_lock);
    if (work.owns_lock()) fUpdateAll();
    std::lock_guard<std::mutex> lock(m_mtxHand);
    m_nVBUpdateEnd = 1;
    if (work.owns_lock()) m_nGatherEnd = 0;
  }

  if (m_nThreadFlag == 0) fStartThread(false);
  return 1;
}

void CLogRegexLabor::fUpdateAll() {
  for (auto& entry : m_LogRegexMap) fUpdateLogVB(entry.second, entry.second->m_nLogMonitorStatus);
  if (!m_LogSetDelList.empty()) {
    LOGMON_LOGN("before-map delete list count[%d][%d]", static_cast<int>(m_LogSetDelList.size()),
                static_cast<int>(m_LogRegexMap.size()));
    for (int index : m_LogSetDelList) fLogRegexRelease(index, 1);
    m_LogSetDelList.clear();
    LOGMON_LOGN("after-map delete list count[%d][%d]", static_cast<int>(m_LogSetDelList.size()),
                static_cast<int>(m_LogRegexMap.size()));
  }
  if (!m_LogSetAddList.empty()) {
    LOGMON_LOGN("before-map add list count[%d][%d]", static_cast<int>(m_LogSetAddList.size()),
                static_cast<int>(m_LogRegexMap.size()));
    for (char* text : m_LogSetAddList) {
      if (fLogRegexLoad(2, text) != 1) LOGMON_LOGE("fLogRegexLoad fail");
      delete[] text;
    }
    m_LogSetAddList.clear();
    LOGMON_LOGN("after-map add list count[%d][%d]", static_cast<int>(m_LogSetAddList.size()),
                static_cast<int>(m_LogRegexMap.size()));
  }
}

bool CLogRegexLabor::fStale(unsigned long generation) {
  std::lock_guard<std::mutex> lock(m_mtxHand);
  return m_nGeneration != generation;
}

bool CLogRegexLabor::fNap(unsigned long generation, int ms) {
  for (int left = ms; left > 0; left -= kNapSliceMs) {
    if (fStale(generation)) return false;
    m_ThreadSaveTime.store(fgClockNow());
    fgUSleep(static_cast<long>(left < kNapSliceMs ? left : kNapSliceMs) * 1000);
  }
  m_ThreadSaveTime.store(fgClockNow());
  return !fStale(generation);
}

void CLogRegexLabor::fMonitorLoop(unsigned long generation) {
  int waits = 0;
  for (;;) {
    if (fStale(generation)) return;
    m_ThreadSaveTime.store(fgClockNow());
    if (fCheckMinimumTime() != 1) {
      if (!fNap(generation, kPassNapMs)) return;
      continue;
    }
    {
      std::unique_lock<std::mutex> lock(m_mtxHand);
      if (m_nGeneration != generation) return;
      if (m_nVBUpdateEnd == 0) {
        lock.unlock();
        if (!fNap(generation, kUpdateWaitMs)) return;
        continue;
      }
      m_nGatherEnd = 0;
    }
    std::unique_lock<std::mutex> work(m_mtxWork);
    if (fStale(generation)) return;
    if (!m_LogRegexMap.empty()) {
      auto events = std::make_unique<CQapData>();
      m_vPassMore.clear();
      m_nPassBytes = 0;
      LOGMON_LOGN("vgLogRegexMonitorTh Thread Module GATHER START(LogCount:%d)", static_cast<int>(m_LogRegexMap.size()));
      bool found = false;
      for (auto& entry : m_LogRegexMap) {
        if (fStale(generation)) return;
        m_ThreadSaveTime.store(fgClockNow());
        if (fMonitorItem(entry.second, events.get()) >= 1) found = true;
      }
      work.unlock();
      {
        std::lock_guard<std::mutex> lock(m_mtxHand);
        if (m_nGeneration != generation) return;
        if (found) {
          delete m_pclQapData;
          m_pclQapData = events.release();
          m_vMoreEvents.clear();
          m_vMoreEvents.swap(m_vPassMore);
          m_nDataSendFlag = 1;
        }
      }
      for (;;) {
        {
          std::lock_guard<std::mutex> lock(m_mtxHand);
          if (m_nGeneration != generation) return;
          if (m_nDataSendFlag != 1) break;
        }
        fSetImmediateSendFlag(kSendSlot, 1);
        if (++waits % 30 == 0) LOGMON_LOGN("vgLogRegexMonitorTh SEND RESULT WAIT");
        if (!fNap(generation, kPassNapMs)) return;
      }
      fSetImmediateSendFlag(kSendSlot, 0);
      m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
      LOGMON_LOGN("vgLogRegexMonitorTh Thread Module GATHER END(sendflag:%d)", found ? 1 : 0);
    } else {
      work.unlock();
      if (g_nPrint == 1) std::fprintf(stderr, "[%s]LogRegexLabor Map empty\n", fGetCode());
      if (!fNap(generation, kPassNapMs)) return;
      m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
    }
    std::lock_guard<std::mutex> lock(m_mtxHand);
    if (m_nGeneration != generation) return;
    m_nGatherEnd = 1;
  }
}

int CLogRegexLabor::fMonitorItem(_ST_LOGREGEXMONITOR_INFO* item, CQapData* events) {
  // Where the name is resolved from: the converted dated name, or the configured one, so a
  // pattern finds a newer file at every pass.
  if (item->m_nFileConvertFlag == 1) {
    item->m_strLogingFile[0] = '\0';
    if (m_clFollow.fLogFileNameConvert(item->m_strLogFile, item->m_nCreateType == 2 ? 0 : 1, item->m_strLogingFile,
                                       1) != 1) {
      item->m_nLogMonitorStatus = 0;
      return -1;
    }
  } else if (item->m_nCreateType == 2) {
    std::snprintf(item->m_strLogingFile, sizeof(item->m_strLogingFile), "%s", item->m_strLogFile);
  }
  if (item->m_nCreateType == 2 && fLogFileOpen(item->m_strLogingFile) != 1) {
    item->m_nLogMonitorStatus = 0;
    return -1;
  }
  // A new file under an unchanged configured name is read from its start; a name changed by a
  // replacement keeps the offset.
  if (item->m_strLastConfigured == item->m_strLogFile && !item->m_strLastResolved.empty() &&
      item->m_strLastResolved != item->m_strLogingFile) {
    LOGMON_LOGN("vgLogRegexMonitorTh new file[%s] after [%s], offset 0", item->m_strLogingFile,
                item->m_strLastResolved.c_str());
    item->m_lOffSet = 0;
  }
  item->m_strLastConfigured = item->m_strLogFile;
  item->m_strLastResolved = item->m_strLogingFile;

  LOGMON_LOGN("vgLogRegexMonitorTh(%d)(%d)(%ld)(%s)", item->m_nMonitorType, item->m_nLogType, item->m_lOffSet,
              item->m_strLogingFile);
  if (g_nPrint == 1) std::fprintf(stderr, "LogRegexLabor[%s][%s]\n", item->m_strLogFile, item->m_strLogingFile);
  for (_ST_LOG_PATTERN* set : item->m_LogPatternList) set->m_nFailLogged = 0;
  const int result = item->m_nMonitorType == 1 ? fNumericalCompare(item, events) : fStringCompare(item, events);
  item->m_nLogMonitorStatus = result == -1 ? 0 : 1;
  item->m_lLastGatherTime = static_cast<long>(fgClockNow());
  return result;
}

int CLogRegexLabor::fLogFileOpen(char* name) {
  const char* slash = std::strrchr(name, '/');
  if (slash == nullptr) {
    LOGMON_LOGE("fLogFileOpen log file path no match(%s)", name);
    return -1;
  }
  const std::string dir(name, static_cast<size_t>(slash - name) + 1);
  const std::string pattern(slash + 1);
  std::string chosen;
  if (m_clFollow.fNewestFile(dir, pattern.c_str(), &chosen) != 1) {
    const char* why = m_clFollow.fGetErrorMsg();
    if (std::strstr(why, "lstat fail") != nullptr) {
      LOGMON_LOGE("fLogFileOpen lstat fail(%s)", dir.c_str());
    } else if (std::strstr(why, "S_ISDIR fail") != nullptr) {
      LOGMON_LOGE("fLogFileOpen S_ISDIR-not directory(%s)", dir.c_str());
    } else if (std::strstr(why, "opendir fail") != nullptr) {
      LOGMON_LOGE("fLogFileOpen opendir fail(%s)", dir.c_str());
    }
    return -1;
  }
  std::snprintf(name, 1024, "%s%s", dir.c_str(), chosen.c_str());
  return 1;
}

int CLogRegexLabor::fSendResult(CQapData* events) {
  const time_t now = fgClockNow();
  events->setPduType(D_PDU_EVENT);
  events->setVersion(1);
  events->setSysTime(static_cast<int>(now));
  events->setRequestID(static_cast<unsigned int>(now));
  events->setErrorStatus(0);
  events->setErrorIndex(0);
  CConfManager* managers =
      m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager("ManagerInfo.conf") : nullptr;
  if (managers == nullptr) {
    LOGMON_LOGE("fSendResult send qapdata failed : ManagerInfo.conf is not found");
    return 0;
  }
  managers->fReFresh();
  int reached = 0;
  for (int n = 1; n <= kLastManager; ++n) {
    char key[48];
    std::snprintf(key, sizeof(key), "MANAGER%d_ID", n);
    const char* id = managers->fGetOpt(key);
    std::snprintf(key, sizeof(key), "MANAGER%d_EVENT_FLAG", n);
    const char* flag = managers->fGetOpt(key);
    if (id == nullptr || flag == nullptr || std::atoi(flag) == 0) continue;
    events->setProcessID(static_cast<char>(std::atoi(id)));
    events->setManagerID(static_cast<char>(n));
    events->makePacket();
    if (fSendQapData(events) == 1) {
      ++reached;
      LOGMON_LOGN("fSendResult ID(%d) command result - response send success", n);
    } else {
      LOGMON_LOGE("fSendResult ID(%d) command result - response send fail", n);
    }
  }
  return reached;
}

int CLogRegexLabor::fSendQapData(CQapData* message) {
  CVorMsg vor;
  int result = -1;
  if (m_pclTCPManagerUnit != nullptr && vor.fSetQapData(message) == 1) {
    vor.fSetCommand("SEND|AGENT_ID|2", "TMU");
    result = m_pclTCPManagerUnit->fEventListen(&vor);
  }
  if (result == 1) {
    LOGMON_LOGN("fSendQapData send qapdata success");
  } else {
    LOGMON_LOGE("fSendQapData send qapdata failed : tcp session error");
  }
  return result;
}
