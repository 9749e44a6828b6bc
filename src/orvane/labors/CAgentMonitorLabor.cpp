// CAgentMonitorLabor: construction, the module-agent table, the alive reports of the agent
// sessions, the marker watch of the monitoring agent's gathers and the identifier check.
#include "orvane/labors/CAgentMonitorLabor.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "common/Clock.h"
#include "common/CommonUtil.h"
#include "common/DebugDetail.h"
#include "common/NStringLib.h"
#include "messaging/CQapData.h"
#include "messaging/CTcpSessionList.h"
#include "messaging/QapTypes.h"
#include "orvane/CDTCPManagerUnit.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/labors/MasterLaborCommon.h"
#include "orvane/labors/MasterLaborLog.h"
#include "unit/UnitFlags.h"

int g_nAliveSendFlag = 0;

namespace {

const char kSource[] = "CAgentMonitorLabor.cpp";

// The table's items "2.2.1.1" to "2.2.1.10"; a GET of one without a value is answered empty.
const char* const kItems[] = {"2.2.1.1", "2.2.1.2", "2.2.1.3", "2.2.1.4", "2.2.1.5",
                              "2.2.1.6", "2.2.1.7", "2.2.1.8", "2.2.1.9", "2.2.1.10"};
// The monitoring agent's process id: only its gathers leave marker files.
constexpr char kTavAgentId = 4;
// The labors whose gathers the marker watch can follow.
const char* const kWatchable[] = {"4.3", "4.4", "4.5", "4.7", "4.12", "4.14"};
// Passes of the marker watch before it judges: the first 17 only count.
constexpr int kWatchWarmUp = 18;
// An end file younger than this many seconds is fresh; a reported labor is renewed by one
// younger than kRenewSeconds.
constexpr time_t kEndFreshSeconds = 61;
constexpr time_t kRenewSeconds = 120;

// The identifier "<item>.<slot>" of an indexed item (made without printf: the performance
// pass makes two per agent session).
struct ItemOid {
  char text[32];
  ItemOid(int item, int slot) {
    const char* prefix = kItems[item - 1];
    const size_t n = std::strlen(prefix);
    std::memcpy(text, prefix, n);
    text[n] = '.';
    char* end = std::to_chars(text + n + 1, text + sizeof(text) - 1, slot).ptr;
    *end = '\0';
  }
};

// The level word of a user-event level.
const char* LevelText(int level) {
  static const char* const kText[] = {"[NORMAL]", "[INFO]", "[MINOR]", "[MAJOR]", "[CRITICAL]", "[DOWN]"};
  return level >= 0 && level <= 5 ? kText[level] : "";
}

// A module-agent text as the table shows it: "NULL" when empty.
const char* ShownText(const char* text) { return text[0] != '\0' ? text : "NULL"; }

// 1 with the file's modification time in *mtime when path names something stat can read.
bool FileTime(const char* path, time_t* mtime) {
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  *mtime = st.st_mtime;
  return true;
}

}  // namespace

int CTAVGatherClassList::fAddTAVClass(int saveTime, int downCnt, const char* startFile, const char* endFile,
                                      const char* name) {
  ST_TAV_GATHER_CLASS_LIST_ r{};
  r.m_nSaveTime = saveTime;
  r.m_nDownCnt = downCnt;
  std::snprintf(r.m_strOIDFile, sizeof(r.m_strOIDFile), "%s", startFile != nullptr ? startFile : "");
  std::snprintf(r.m_strOIDFile_end, sizeof(r.m_strOIDFile_end), "%s", endFile != nullptr ? endFile : "");
  std::snprintf(r.m_strOIDName, sizeof(r.m_strOIDName), "%s", name != nullptr ? name : "");
  return fAddNode(&r);
}

CAgentMonitorLabor::CAgentMonitorLabor()
    : m_pclModuleAgentList(new CModuleAgentList()),
      m_pclAgentList(new CModuleAgentList()),
      m_pclAgentAliveList(new CAgentAliveList()),
      m_pclTAVGatherClassList(new CTAVGatherClassList()) {
  fSetCode("2.2");
  m_nGatherType = 1;
}

CAgentMonitorLabor::~CAgentMonitorLabor() {
  delete m_pclModuleAgentList;
  delete m_pclAgentList;
  delete m_pclAgentAliveList;
  delete m_pclTAVGatherClassList;
}

int CAgentMonitorLabor::fSetPropManager(CPropManager* pm) {
  m_pclPropManager = pm;
  fSaveShllPath();
  return 1;
}

int CAgentMonitorLabor::fINVGatherStart(CQapData*) {
  static const char kFunc[] = "fINVGatherStart";
  ORV_DEBUG_STEP(5500, kSource, kFunc);
  m_pclVBList->fClearLinkedList();
  for (ST_SHOWN& shown : m_stShown) shown = ST_SHOWN();
  m_lRctGtrTimeTav = 0;
  if (m_pclTCPManagerUnit == nullptr) {
    AML_LOGE("INV gather failed : TCPManagerUnit is null");
    return 0;
  }
  CModuleAgentList* agents = m_pclTCPManagerUnit->fGetAgentInfoList();
  if (agents == nullptr) {
    AML_LOGE("INV gather failed : module agent info buffer is null");
    return 0;
  }
  if (agents->fGetHeadNode() == nullptr) {
    AML_LOGE("INV gather failed : module agent info empty");
    return 0;
  }
  ORV_DEBUG_STEP(5501, kSource, kFunc);
  for (const ST_MODULEAGENT_LNKLST_* a = agents->fGetHeadNode(); a != nullptr; a = a->m_pstNext) {
    const int n = a->m_nIndex;
    const int id = static_cast<signed char>(a->m_chAgentID);
    m_pclAgentAliveList->fAddAliveAgent(id, 1, 0);
    uint32_t slot = static_cast<uint32_t>(n);
    uint32_t agentId = static_cast<uint32_t>(id);
    fAddVBList(ItemOid(1, n).text, D_VB_UNSIGNED32, sizeof(slot), &slot, 3);
    fAddVBList(ItemOid(2, n).text, D_VB_UNSIGNED32, sizeof(agentId), &agentId, 3);
    const char* const texts[] = {a->m_strVerSion, a->m_strHomePath, a->m_strStartCmd, a->m_strStopCmd,
                                 a->m_strBinType};
    for (int i = 0; i < 5; ++i) {
      const char* text = ShownText(texts[i]);
      fAddVBList(ItemOid(3 + i, n).text, D_VB_OCTETSTRING, static_cast<int>(std::strlen(text)),
                 const_cast<char*>(text), 3);
    }
    char autoRun = a->m_chAutoRun;
    char alive = 1;
    fAddVBList(ItemOid(8, n).text, D_VB_BOOLEAN, 1, &autoRun, 3);
    fAddVBList(ItemOid(9, n).text, D_VB_BOOLEAN, 1, &alive, 3);
    uint32_t start = static_cast<uint32_t>(a->m_nStartTime);
    if (a->m_nStartTime != 0) {
      fAddVBList(ItemOid(10, n).text, D_VB_UNSIGNED32, sizeof(start), &start, 3);
    } else {
      fAddVBList(ItemOid(10, n).text, D_VB_OCTETSTRING, 0, nullptr, 3);
    }

    // The labor's own copy: the settings follow the table, the reported start time stays.
    ST_MODULEAGENT_LNKLST_* own = m_pclModuleAgentList->fGetNode(a->m_chAgentID);
    if (own == nullptr) {
      ST_MODULEAGENT_LNKLST_ fresh{};
      fresh.m_nIndex = n;
      fresh.m_chAgentID = a->m_chAgentID;
      if (m_pclModuleAgentList->fAddNode(&fresh) != 1) continue;
      own = m_pclModuleAgentList->fGetNode(a->m_chAgentID);
    }
    std::memcpy(own->m_strVerSion, a->m_strVerSion, sizeof(own->m_strVerSion));
    std::memcpy(own->m_strHomePath, a->m_strHomePath, sizeof(own->m_strHomePath));
    std::memcpy(own->m_strStartCmd, a->m_strStartCmd, sizeof(own->m_strStartCmd));
    std::memcpy(own->m_strStopCmd, a->m_strStopCmd, sizeof(own->m_strStopCmd));
    std::memcpy(own->m_strBinType, a->m_strBinType, sizeof(own->m_strBinType));
    own->m_chAutoRun = a->m_chAutoRun;
  }
  ORV_DEBUG_STEP(5502, kSource, kFunc);
  m_pclVBList->fQSort();
  // Agents that left the table leave the copy.
  for (ST_MODULEAGENT_LNKLST_* own = m_pclModuleAgentList->fGetHeadNode(); own != nullptr;) {
    if (agents->fGetNode(own->m_chAgentID) != nullptr) {
      own = own->m_pstNext;
      continue;
    }
    m_pclModuleAgentList->fDeleteNode(own->m_chAgentID);
    own = m_pclModuleAgentList->fGetHeadNode();
  }
  return 1;
}

int CAgentMonitorLabor::fSetItem(const char* oid, char type, int length, const void* value) {
  {
    CVBList::Guard hold(*m_pclVBList);
    const ST_VB_LNKLST_* cur = m_pclVBList->fGetNode(oid);
    if (cur != nullptr && cur->m_chValueType == type && cur->m_nLength == length && cur->m_nGtrFlag == 3 &&
        length < static_cast<int>(sizeof(cur->m_strValue)) &&
        (length == 0 || std::memcmp(cur->m_strValue, value, static_cast<size_t>(length)) == 0)) {
      return 1;
    }
  }
  return fUpdateVBList(const_cast<char*>(oid), type, length, const_cast<void*>(value), 3);
}

void CAgentMonitorLabor::fShowSession(int slot, int status, time_t since) {
  ST_SHOWN* shown = slot >= 1 && slot <= D_AGENT_SLOTS ? &m_stShown[slot] : nullptr;
  if (shown != nullptr && shown->status == status && shown->since == since) return;
  const char alive = static_cast<char>(status);
  int held = fSetItem(ItemOid(9, slot).text, D_VB_BOOLEAN, 1, &alive);
  const ItemOid oid(10, slot);
  if (since != 0) {
    const uint32_t ticks = static_cast<uint32_t>(since);
    held &= fSetItem(oid.text, D_VB_TIMETICKS, sizeof(ticks), &ticks);
  } else {
    held &= fSetItem(oid.text, D_VB_OCTETSTRING, 0, nullptr);
  }
  if (shown != nullptr && held == 1) *shown = ST_SHOWN{status, since};
}

int CAgentMonitorLabor::fTAVGatherStart(CQapData* msg) {
  static const char kFunc[] = "fTAVGatherStart";
  if (fCheckMinimumTime() == 0 && m_lRctGtrTimeTav != 0 && g_nRealFlag != 1) return 1;
  ORV_DEBUG_STEP(5510, kSource, kFunc);
  CTcpSessionList* sessions = m_pclTCPManagerUnit != nullptr ? m_pclTCPManagerUnit->fGetAgentSession() : nullptr;
  if (sessions == nullptr) {
    AML_LOGE("TAV gather failed : module agent buffer is null");
  } else {
    AML_LOGD("TAV start[%d]", m_nTAVWatchFirstCnt);
    if (sessions->fGetHeadNode() == nullptr) AML_LOGE("TAV gather failed : module agent empty");
  }
  if (sessions == nullptr || sessions->fGetHeadNode() == nullptr) {
    m_nFirstFlag = 1;
    m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
    return 0;
  }
  const int graceLimit = g_stOrvaneConf.m_nModuleAgentSessionCheckCnt;
  for (const ST_TCPSESSION_LNKLST_* s = sessions->fGetHeadNode(); s != nullptr; s = s->m_pstNext) {
    ORV_DEBUG_STEP(5511, kSource, kFunc);
    const int n = s->m_nIndex;
    const char a = s->m_chRemoteProcessID;
    const int id = static_cast<signed char>(a);
    // The session's own state; only the grace below may hold a lost session up.
    int status = static_cast<char>(s->m_nConnectFlag) == 1 ? 1 : 0;
    AML_LOGD("MODULEAGENT_ALIVE [%d][%d]", status, g_nAliveSendFlag);
    ST_MODULEAGENT_LNKLST_* rec = m_pclModuleAgentList->fGetNode(a);
    if (rec == nullptr) continue;
    AML_LOGD("MODULEAGENT_time[%d][%d]", static_cast<int>(rec->m_nStartTime), static_cast<int>(s->m_nConnectTime));
    const ItemOid alive(9, n);
    // While an earlier report waits for its event, every agent session is reported alive in
    // it; the report below, the grace, the watch and the table still follow the session.
    bool bound = false;
    if (g_nAliveSendFlag == 1) {
      if (msg != nullptr) msg->set_vb(alive.text, D_VB_BOOLEAN, "1");
      bound = true;
    }
    const bool known = rec->m_nStartTime == s->m_nConnectTime && m_nFirstFlag != 0 && m_nAliveSendFlag != 0;
    if (!known && status == 1) {
      if (!bound && msg != nullptr) msg->set_vb(alive.text, D_VB_BOOLEAN, "1");
      rec->m_nAlive = 1;
      rec->m_nStartTime = s->m_nConnectTime;
      m_nAliveSendFlag = 1;
      g_nAliveSendFlag = 1;
      AML_LOGN("MODULEAGENT_ALIVE_Send");
    }
    // A lost session shows only after the grace passes.
    ST_AGENT_ALIVE_LIST_* grace = m_pclAgentAliveList->fGetNode(id);
    if (status == 1) {
      if (grace != nullptr) grace->m_nDownCnt = 0;
    } else if (grace != nullptr && grace->m_nDownCnt < graceLimit) {
      ++grace->m_nDownCnt;
      status = 1;
      AML_LOGN("ID[%d],check-cnt[%d]", id, grace->m_nDownCnt);
    }
    if (a == kTavAgentId) fTAVWatch(status);
    AML_LOGD("AGENT_ALIVE id=[%d], status[%d]", id, status);
    fShowSession(n, status, s->m_nConnectTime);
  }
  m_nFirstFlag = 1;
  m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
  AML_LOGD("TAV end");
  return 1;
}

void CAgentMonitorLabor::fTAVWatch(int status) {
  static const char kFunc[] = "fTAVWatch";
  ORV_DEBUG_STEP(5520, kSource, kFunc);
  if (g_nIsManagerFlag != 1) {
    AML_LOGD("manager session no exist");
    for (ST_TAV_GATHER_CLASS_LIST_* c = m_pclTAVGatherClassList->fGetHeadNode(); c != nullptr; c = c->m_pstNext) {
      c->m_nDownCnt = 0;
    }
    return;
  }
  if (m_nTAVWatchFirstCnt < kWatchWarmUp) {
    ++m_nTAVWatchFirstCnt;
    if (m_nTAVWatchFirstCnt < kWatchWarmUp) return;
  }
  const time_t now = fgClockNow();
  const int limit = g_stOrvaneConf.m_nTavGatherClassCheckCnt;
  if (status == 1) {
    for (ST_TAV_GATHER_CLASS_LIST_* c = m_pclTAVGatherClassList->fGetHeadNode(); c != nullptr; c = c->m_pstNext) {
      time_t end = 0;
      const bool hasEnd = FileTime(c->m_strOIDFile_end, &end);
      if (c->m_nDownCnt == -1) {
        AML_LOGD("Gather odd[%d][%s] TAVAGENT [%d]", c->m_nDownCnt, c->m_strOIDName, status);
        if (hasEnd && now - end < kRenewSeconds) {
          AML_LOGE("Gather ch renew[%s]", c->m_strOIDName);
          c->m_nDownCnt = 0;
          c->m_nSaveTime = now;
        }
        continue;
      }
      if (hasEnd && now - end < kEndFreshSeconds) {
        c->m_nDownCnt = 0;
      } else {
        ++c->m_nDownCnt;
        if (hasEnd) c->m_nSaveTime = now;
      }
      AML_LOGD("Gather checking cnt[%d][%s]", c->m_nDownCnt, c->m_strOIDName);
      if (c->m_nDownCnt > limit) {
        AML_LOGE("Gather CNT > %d, [%s] TAVAGENT=[%d]", limit, c->m_strOIDFile, status);
        c->m_nDownCnt = -1;
      }
    }
    return;
  }
  // The monitoring agent is down: a gather it left begun is named once, then all are held.
  for (ST_TAV_GATHER_CLASS_LIST_* c = m_pclTAVGatherClassList->fGetHeadNode(); c != nullptr; c = c->m_pstNext) {
    time_t ignored = 0;
    if (c->m_nDownCnt != -1 && FileTime(c->m_strOIDFile, &ignored) && !FileTime(c->m_strOIDFile_end, &ignored)) {
      AML_LOGE("TAVAGENT down and  check [%s]gather", c->m_strOIDName);
    }
    c->m_nDownCnt = -1;
  }
}

int CAgentMonitorLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fgCheckTableOID(m_pclVBList, oid, kItems, static_cast<int>(std::size(kItems)), rec);
}

int CAgentMonitorLabor::fFindGatherStatus(const char* code, const char* file) {
  FILE* fp = std::fopen(file, "re");
  if (fp == nullptr) return -1;
  char line[128];
  int found = 0;
  const size_t len = std::strlen(code);
  while (found == 0 && std::fgets(line, sizeof(line), fp) != nullptr) {
    if (std::strncmp(line, code, len) == 0 && line[len] == '=') found = 1;
  }
  std::fclose(fp);
  return found;
}

int CAgentMonitorLabor::fSaveShllPath() {
  static const char kFunc[] = "fSaveShllPath";
  ORV_DEBUG_STEP(5530, kSource, kFunc);
  CConfManager* conf = m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager("MasterAgent.conf") : nullptr;
  const char* homeOpt = conf != nullptr ? conf->fGetOpt("MASTER_AGENT_HOME_PATH") : nullptr;
  // The home joins the paths below with exactly one "/", whether the setting ends with one or not.
  const std::string home = homeOpt != nullptr ? fgDirPrefix(homeOpt) : "../";
  std::snprintf(m_strTAVAgentShellPath, sizeof(m_strTAVAgentShellPath), "%s../TAVAgent/aproc/shell/", home.c_str());
  const std::string confPath = home + "../TAVAgent/conf/TAVAgent.conf";
  const std::string statusPath = home + "../TAVAgent/bin/GatherStatusFile.txt";
  m_pclTAVGatherClassList->fFreeAll();
  std::memset(m_strTAVWatch_Class, 0, sizeof(m_strTAVWatch_Class));
  m_nTAV_Watch_Class_Cnt = 0;

  FILE* fp = std::fopen(confPath.c_str(), "re");
  if (fp == nullptr) {
    AML_LOGE("fSaveShllPath-fopen failed[%s]", confPath.c_str());
  } else {
    static const char kKey[] = "TAV_WATCH_CLASS=";
    char line[512];
    bool found = false;
    while (std::fgets(line, sizeof(line), fp) != nullptr) {
      if (std::strncmp(line, kKey, sizeof(kKey) - 1) == 0) {
        found = true;
        break;
      }
    }
    std::fclose(fp);
    if (found) {
      // Only a line end goes: the file's last line may have none.
      line[std::strcspn(line, "\n")] = '\0';
      char* save = nullptr;
      int kept = 0;
      for (char* code = Nstrtok(line + sizeof(kKey) - 1, "|", &save); code != nullptr;
           code = Nstrtok(nullptr, "|", &save)) {
        bool watchable = false;
        for (const char* w : kWatchable) watchable = watchable || std::strcmp(code, w) == 0;
        if (!watchable || fFindGatherStatus(code, statusPath.c_str()) == 1) continue;
        AML_LOGE("fSaveShllPath-save tav[%s]", code);
        const std::string start = std::string(m_strTAVAgentShellPath) + code + "_start";
        const std::string end = std::string(m_strTAVAgentShellPath) + code + "_end";
        m_pclTAVGatherClassList->fAddTAVClass(0, 0, start.c_str(), end.c_str(), code);
        std::snprintf(m_strTAVWatch_Class[kept], sizeof(m_strTAVWatch_Class[kept]), "%s", code);
        if (++kept >= D_TAV_WATCH_MAX) {
          AML_LOGE("tav class type list count > %d", D_TAV_WATCH_MAX);
          break;
        }
      }
      m_nTAV_Watch_Class_Cnt = kept;
    }
  }
  std::snprintf(m_strSendLevel, sizeof(m_strSendLevel), "%s", LevelText(g_stOrvaneConf.m_nTavWatchClassLevel));
  return 1;
}

int CAgentMonitorLabor::fSendQapData(CQapData* msg, const char* key) {
  return fgSendToManagerKey(m_pclTCPManagerUnit, msg, key);
}

int CAgentMonitorLabor::fSendResult(_ST_EVSEND_INFO info) {
  CConfManager* managers =
      m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager("ManagerInfo.conf") : nullptr;
  return fgSendStatusEvent(managers, fGetCode(), info.m_strEventID, info.m_nFaultLevel, info.m_strEventMsg,
                           [this](CQapData* msg, const char* key) { return fSendQapData(msg, key); });
}
