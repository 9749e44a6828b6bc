// Module-agent supervision of the master agent: start and stop at a run's ends, the watch
// lists, the alive-file watch that restarts a stale agent (or reports it to the managers by a
// status event) and the process-list watch that starts an agent whose process is gone.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/CConfManager.h"
#include "common/Clock.h"
#include "common/CmdSync.h"
#include "common/CommonUtil.h"
#include "common/HostRoot.h"
#include "orvane/CDUnitManagerUnit.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/labors/MasterLaborCommon.h"
#include "unit/UnitLog.h"

namespace {

// Seconds an alive file may age and still be fresh.
constexpr time_t kAliveFreshSeconds = 60;
// An action within this many seconds of the previous one raises the restart count.
constexpr time_t kQuickRestartSeconds = 300;
// More than this many seconds after the last action the restart count returns to 0.
constexpr time_t kRestartForgetSeconds = 1200;
// A fourth quick action is the last one.
constexpr int kRestartLimit = 3;

// The watched agents: id, default program name, configuration file under the master's home.
struct ST_WATCHED_AGENT {
  int id;
  const char* name;
  const char* conf;
};
const ST_WATCHED_AGENT kWatched[] = {
    {4, "TAVAGENT", "../TAVAgent/conf/TAVAgent.conf"},   {16, "RZ4AGENT", "../RZ4Agent/conf/RZ4Agent.conf"},
    {21, "TRENAGENT", "../TRENAgent/conf/TRENAgent.conf"}, {22, "WEVAGENT", "../WEVAgent/conf/WEVAgent.conf"},
    {25, "HOBAGENT", "../HOBAgent/conf/HOBAgent.conf"},  {26, "PLUAGENT", "../PLUAgent/conf/PLUAgent.conf"},
    {28, "NOXAGENT", "../NOXAgent/conf/NOXAgent.conf"},
};

const ST_WATCHED_AGENT* fWatched(int id) {
  for (const ST_WATCHED_AGENT& w : kWatched) {
    if (w.id == id) return &w;
  }
  return nullptr;
}

// The name an agent gives its status file, before its pid: "tavagent_status_" for TAVAgent
// (its default program name in lower case, whatever PROCNAME says); empty for an unknown id.
std::string fStatusPrefix(const char* id) {
  const ST_WATCHED_AGENT* w = fWatched(std::atoi(id));
  if (w == nullptr) return "";
  std::string prefix;
  for (const char* c = w->name; *c != '\0'; ++c) prefix += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  return prefix + "_status_";
}

const char* fOpt(CConfManager* conf, int slot, const char* suffix) {
  char key[64];
  std::snprintf(key, sizeof(key), "MODULE%d%s", slot, suffix);
  return conf->fGetOpt(key);
}

int fEmptyCommand(const char* command) { return command[0] == '\0' || std::strcmp(command, "NULL") == 0; }

// Runs path with one argument, never through a shell, and reads its output to the end. The
// first line (without its newline, at most size-1 bytes) goes to line. The exit status, or -1
// when the program could not be started.
int fRunWithArgument(const char* path, const char* argument, char* line, size_t size) {
  if (line != nullptr && size > 0) line[0] = '\0';
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  char* const argv[] = {const_cast<char*>(path), const_cast<char*>(argument), nullptr};
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::execv(path, argv);
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string out;
  char buf[512];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof(buf));
    if (n > 0) {
      if (out.size() < 4096) out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (line != nullptr && size > 0) {
    const size_t end = out.find('\n');
    std::snprintf(line, size, "%s", out.substr(0, end).c_str());
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The level text of a user event.
const char* fLevelText(int level) {
  static const char* const kText[] = {"[NORMAL]", "[INFO]", "[MINOR]", "[MAJOR]", "[CRITICAL]", "[DOWN]"};
  return level >= 0 && level <= 5 ? kText[level] : "";
}

// The counting of both watches for one check of one agent (ok: the agent looked alive);
// kind is "" or " ps" in the log lines. A failed check counts, and at the first failure of
// the record's life the save time is set; more than 1200 seconds after it the restart count
// is forgotten. When the failures reach the interval an action is due: one less than 300
// seconds after the previous raises the restart count, and the fourth such action takes the
// agent out of the watch (the action itself still happens). 1 when an action is due, else 0.
int fCheckCounts(_ST_PROC_CHECK_LIST* r, int ok, time_t now, const char* kind) {
  if (ok != 0) {
    r->m_nAliveCheckCount = 0;
  } else {
    ++r->m_nAliveCheckCount;
    if (r->m_nProcCheckFirstFlag == 0) {
      r->m_nProcCheckFirstFlag = 1;
      r->m_tSaveTime = now;
    }
  }
  if (now - r->m_tSaveTime > kRestartForgetSeconds) r->m_nReStart_Down_Cnt = 0;
  ORV_UNI_LOGE("%s%s checking count=%d, restart interval=%d, restart count =%d", r->m_strAgentName, kind,
               r->m_nAliveCheckCount, r->m_nEachCheckInterval, r->m_nReStart_Down_Cnt);
  if (r->m_nAliveCheckCount < r->m_nEachCheckInterval) return 0;
  if (now - r->m_tSaveTime < kQuickRestartSeconds) {
    ++r->m_nReStart_Down_Cnt;
    if (r->m_nReStart_Down_Cnt > kRestartLimit) r->m_nEachCheckInterval = -1;
    ORV_UNI_LOGE("%s%s process restart limit down count(max = 3) (restart time < 300) : [%d]", r->m_strAgentName, kind,
                 r->m_nReStart_Down_Cnt);
  }
  return 1;
}

}  // namespace

int CProcCheckList::fAddLinkedList(int aliveCount, int restartCount, int firstFlag, time_t saveTime, int interval,
                                   const char* id, const char* name, const char* startCmd, const char* file,
                                   const char* home) {
  _ST_PROC_CHECK_LIST r{};
  r.m_nAliveCheckCount = aliveCount;
  r.m_nReStart_Down_Cnt = restartCount;
  r.m_nProcCheckFirstFlag = firstFlag;
  r.m_tSaveTime = saveTime;
  r.m_nEachCheckInterval = interval;
  std::snprintf(r.m_strAgentID, sizeof(r.m_strAgentID), "%s", id != nullptr ? id : "");
  std::snprintf(r.m_strAgentName, sizeof(r.m_strAgentName), "%s", name != nullptr ? name : "");
  std::snprintf(r.m_strStartCmd, sizeof(r.m_strStartCmd), "%s", startCmd != nullptr ? startCmd : "");
  std::snprintf(r.m_strSaveFile, sizeof(r.m_strSaveFile), "%s", file != nullptr ? file : "");
  std::snprintf(r.m_strHomePath, sizeof(r.m_strHomePath), "%s", home != nullptr ? home : "");
  return fAddNode(&r);
}

int CAgentAliveList::fAddAliveAgent(int id, int status, int /*downCount*/) {
  ST_AGENT_ALIVE_LIST_ r{};
  r.m_nAgentId = id;
  r.m_nStatus = status;
  return fAddNode(&r);
}

namespace {

// Runs the start (start 1) or stop command of every agent whose auto-run mark lets it
// through, one at a time under g_nCmdSync; the number run.
int fRunAgentCommands(CDUnitManagerUnit* unit, int start) {
  const char* what = start != 0 ? "start" : "stop";
  int run = 0;
  for (const ST_MODULEAGENT_LNKLST_* r = unit->fGetAgentList()->fGetHeadNode(); r != nullptr; r = r->m_pstNext) {
    const int id = static_cast<int>(static_cast<signed char>(r->m_chAgentID));
    // "TRUE_NO" agents start only when the process began without a restart marker.
    const int qualifies = r->m_chAutoRun == 1 || (r->m_chAutoRun == 2 && (start == 0 || g_nRestartFlag == 1));
    if (qualifies == 0) {
      ORV_UNI_LOGN("Module agent(agent id : %d) %s(auto run flag : FALSE) skip", id, what);
      continue;
    }
    const char* command = start != 0 ? r->m_strStartCmd : r->m_strStopCmd;
    if (fEmptyCommand(command)) {
      ORV_UNI_LOGE("Module agent(agent id : %d) %s(command:NULL) failed", id, what);
      continue;
    }
    fgCmdSyncEnter(command);
    unit->fStartModProcess(command);
    fgCmdSyncLeave();
    ++run;
    ORV_UNI_LOGN("Module agent(agent id : %d) %s(command:%s) success", id, what, command);
  }
  return run;
}

}  // namespace

int CDUnitManagerUnit::fModuleAgentAutoStart() {
  fgUSleep(3000000);
  return fRunAgentCommands(this, 1);
}

int CDUnitManagerUnit::fModuleAgentAutoStop() { return fRunAgentCommands(this, 0); }

int CDUnitManagerUnit::fSaveProcCheckInfo() {
  CConfManager* conf = fConf("MasterAgent.conf");
  if (conf == nullptr) return 0;
  conf->fReFresh();
  // The module-agent list is left as it stands: every caller reloads it around this build.
  const ST_ORVANE_CONF& settings = g_stOrvaneConf;
  int added = 0;
  // The ids the file still has watched; an agent a manager set to "FALSE" (or removed) leaves
  // both watches at once, the others keep their records and counts.
  std::string kept;
  for (int slot = 1; slot <= D_TABLE_SLOTS; ++slot) {
    const char* idText = fOpt(conf, slot, "_AGENT_ID");
    if (idText == nullptr) continue;
    const char* autoRun = fOpt(conf, slot, "_AGENT_AUTO_RUN");
    if (autoRun != nullptr && std::strcmp(autoRun, "TRUE") != 0) continue;
    const ST_WATCHED_AGENT* watched = fWatched(fgConfNumber(idText));
    if (watched == nullptr) continue;
    // The record needs both: without a home there is no alive file, without a command no restart.
    const char* home = fOpt(conf, slot, "_AGENT_HOME_PATH");
    const char* start = fOpt(conf, slot, "_AGENT_START_CMD");
    if (home == nullptr || start == nullptr) {
      ORV_UNI_LOGE("SaveProcCheckInfo agent(%s) without home path or start command : not watched", idText);
      continue;
    }
    kept += "|" + std::to_string(watched->id) + "|";
    char name[32];
    std::snprintf(name, sizeof(name), "%s", watched->name);
    const std::string confPath = settings.m_strHomePath + watched->conf;
    fGetProcName(confPath.c_str(), name);
    char id[4];
    std::snprintf(id, sizeof(id), "%d", watched->id);
    char file[256];
    std::snprintf(file, sizeof(file), "%saproc/shell/%s_alive", fgDirPrefix(home).c_str(), id);
    ++added;
    ORV_UNI_LOGE("SaveProcCheckInfo agent list add(%d) : CheckInterval[%d], AgentID[%s], AgentName[%s].", added,
                 settings.m_nCheckInterval, id, name);
    ORV_UNI_LOGE("SaveProcCheckPSInfo agent list add(%d) : CheckInterval[%d], AgentID[%s], AgentName[%s].", added,
                 settings.m_nCheckPSInterval, id, name);
    m_pclProcCheckList->fAddLinkedList(0, 0, 0, 0, settings.m_nCheckInterval, id, name, start, file, home);
    m_pclProcCheckPSList->fAddLinkedList(0, 0, 0, 0, settings.m_nCheckPSInterval, id, name, start, file, home);
  }
  for (CProcCheckList* list : {m_pclProcCheckList.get(), m_pclProcCheckPSList.get()}) {
    for (_ST_PROC_CHECK_LIST* r = list->fGetHeadNode(); r != nullptr;) {
      _ST_PROC_CHECK_LIST* next = r->m_pstNext;
      if (kept.find("|" + std::string(r->m_strAgentID) + "|") == std::string::npos) {
        ORV_UNI_LOGE("SaveProcCheckInfo agent list remove : AgentID[%s], AgentName[%s].", r->m_strAgentID,
                     r->m_strAgentName);
        const std::string id = r->m_strAgentID;  // the key outlives the record it names
        list->fDelLinkedList(id.c_str());
      }
      r = next;
    }
  }
  return D_TABLE_SLOTS;
}

int CDUnitManagerUnit::fGetProcName(const char* confPath, char* name) {
  FILE* fp = std::fopen(confPath, "re");
  if (fp == nullptr) return -1;
  char line[1025];
  int found = -1;
  while (std::fgets(line, sizeof(line), fp) != nullptr) {
    const size_t len = std::strlen(line);
    // Only a whole line counts: the last line without its newline is not used.
    if (std::strstr(line, "PROCNAME") == nullptr || len == 0 || line[len - 1] != '\n') continue;
    line[len - 1] = '\0';
    char* save = nullptr;
    const char* key = strtok_r(line, "=", &save);
    const char* value = key != nullptr ? strtok_r(nullptr, "=", &save) : nullptr;
    if (value != nullptr && value[0] != '\0') {
      std::snprintf(name, 32, "%s", value);
      found = 1;
    }
    break;
  }
  std::fclose(fp);
  return found;
}

int CDUnitManagerUnit::fKillProcess(const char* name, const char* home, const char* statusPrefix) {
  if (name == nullptr || name[0] == '\0' || home == nullptr || home[0] == '\0' || statusPrefix == nullptr ||
      statusPrefix[0] == '\0') {
    return 0;
  }
  const std::string bin = fgDirPrefix(home) + "bin";
  char binReal[PATH_MAX];
  if (::realpath(bin.c_str(), binReal) == nullptr) {
    ORV_UNI_LOGE("[%s]process kill : no folder %s", name, bin.c_str());
    return 0;
  }
  const std::string prefix = statusPrefix;
  DIR* dir = ::opendir(binReal);
  if (dir == nullptr) return 0;
  std::vector<long> pids;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    const char* digits = e->d_name + prefix.size();
    if (*digits == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits) || std::strlen(digits) > 9) continue;
    pids.push_back(std::strtol(digits, nullptr, 10));
  }
  ::closedir(dir);
  int killed = 0;
  for (const long pid : pids) {
    if (pid <= 1 || pid == ::getpid()) continue;
    if (fOwnAgentProcess(static_cast<int>(pid), name, binReal) != 1) {
      ORV_UNI_LOGE("[%s]process kill : pid %ld is not this tree's agent, left alone", name, pid);
      continue;
    }
    if (::kill(static_cast<pid_t>(pid), SIGKILL) == 0) {
      ORV_UNI_LOGE("[%s]process kill : pid %ld", name, pid);
      ++killed;
    }
  }
  if (killed == 0) {
    // An agent that has not written its status file yet (just started) is found by its name
    // and its working folder, so that a restart never leaves two agents running.
    const std::string procDir = fgHostPath(m_strHostRoot, "/proc");
    if (DIR* proc = ::opendir(procDir.c_str())) {
      while (const dirent* e = ::readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        const long pid = std::strtol(e->d_name, nullptr, 10);
        if (pid <= 1 || pid == ::getpid() || fOwnAgentProcess(static_cast<int>(pid), name, binReal) != 1) continue;
        if (::kill(static_cast<pid_t>(pid), SIGKILL) == 0) {
          ORV_UNI_LOGE("[%s]process kill : pid %ld", name, pid);
          ++killed;
        }
      }
      ::closedir(proc);
    }
  }
  return killed > 0 ? 1 : 0;
}

int CDUnitManagerUnit::fOwnAgentProcess(int pid, const char* name, const char* binReal) {
  const std::string dir = fgHostPath(m_strHostRoot, "/proc") + "/" + std::to_string(pid);
  const int fd = ::open((dir + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char arg0[4096];
  const ssize_t n = ::read(fd, arg0, sizeof(arg0) - 1);
  ::close(fd);
  if (n <= 0) return 0;
  arg0[n] = '\0';  // argv[0] ends at its own NUL
  const char* slash = std::strrchr(arg0, '/');
  if (std::strcmp(slash != nullptr ? slash + 1 : arg0, name) != 0) return 0;
  char cwd[PATH_MAX];
  const ssize_t len = ::readlink((dir + "/cwd").c_str(), cwd, sizeof(cwd) - 1);
  if (len <= 0) return 0;
  cwd[len] = '\0';
  return std::strcmp(cwd, binReal) == 0 ? 1 : 0;
}

int CDUnitManagerUnit::fStartModProcess(const char* command) {
  // The command is the operator's own setting; it runs as configured.
  const int rc = std::system(command);
  (void)rc;
  return 1;
}

int CDUnitManagerUnit::fPSCheckScript(const char* name) {
  char line[128];
  if (fRunWithArgument("./shell/Tavagent_ps_check.sh", name, line, sizeof(line)) < 0) return -1;
  const long count = std::strtol(line, nullptr, 10);
  return count > 0 ? static_cast<int>(count) : 0;
}

int CDUnitManagerUnit::fCheckRunProcess(const char* name) {
  const std::string procDir = fgHostPath(m_strHostRoot, "/proc");
  DIR* dir = ::opendir(procDir.c_str());
  if (dir == nullptr) return -1;
  int found = 0;
  while (found == 0) {
    const dirent* e = ::readdir(dir);
    if (e == nullptr) break;
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const std::string path = procDir + "/" + e->d_name + "/cmdline";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char arg0[4096];
    const ssize_t n = ::read(fd, arg0, sizeof(arg0) - 1);
    ::close(fd);
    if (n <= 0) continue;
    arg0[n] = '\0';  // argv[0] ends at its own NUL
    const char* slash = std::strrchr(arg0, '/');
    if (std::strcmp(slash != nullptr ? slash + 1 : arg0, name) == 0) found = 1;
  }
  ::closedir(dir);
  return found;
}

int CDUnitManagerUnit::fEvsendSendResult(_ST_STATUS_EVSEND_INFO info) {
  return fgSendStatusEvent(fConf("ManagerInfo.conf"), fGetCode(), info.m_strEventID, info.m_nFaultLevel,
                           info.m_strEventMsg, [this](CQapData* msg, const char* key) { return fSendQapData(msg, key); });
}

int CDUnitManagerUnit::fSendQapData(CQapData* msg, const char* key) {
  return fgSendToManagerKey(m_pclDTCPManagerUnit, msg, key);
}

int CDUnitManagerUnit::fProcessCheck() {
  const time_t now = fgClockNow();
  const ST_ORVANE_CONF& settings = g_stOrvaneConf;
  for (_ST_PROC_CHECK_LIST* r = m_pclProcCheckList->fGetHeadNode(); r != nullptr; r = r->m_pstNext) {
    if (r->m_nEachCheckInterval == -1) {
      ORV_UNI_LOGE("%s no checking", r->m_strAgentName);
      continue;
    }
    struct stat st;
    const int fresh = ::lstat(r->m_strSaveFile, &st) == 0 && now - st.st_mtime <= kAliveFreshSeconds ? 1 : 0;
    if (fCheckCounts(r, fresh, now, "") == 0) continue;
    if (settings.m_nCheckAgentPsCmd == 0) {
      ORV_UNI_LOGE("[%s]process start by HealthCheck1", r->m_strAgentName);
      fKillProcess(r->m_strAgentName, r->m_strHomePath, fStatusPrefix(r->m_strAgentID).c_str());
      fStartModProcess(r->m_strStartCmd);
      ORV_UNI_LOGE("[%s]process start by HealthCheck2", r->m_strAgentName);
      r->m_nTrussFlag = 0;
    } else {
      _ST_STATUS_EVSEND_INFO info{};
      std::snprintf(info.m_strEventID, sizeof(info.m_strEventID), "%s", "GATHER_DELAY");
      info.m_nFaultLevel = settings.m_nCheckAgentEvsendLevel;
      std::snprintf(info.m_strEventMsg, sizeof(info.m_strEventMsg), "%s [%s]%s",
                    fLevelText(settings.m_nCheckAgentEvsendLevel), r->m_strAgentName,
                    settings.m_strCheckPsEvsendMessage.c_str());
      fEvsendSendResult(info);
      ORV_UNI_LOGE("[%s] ps_evsend_send", r->m_strAgentName);
    }
    r->m_nAliveCheckCount = 0;
    r->m_tSaveTime = now;
  }
  return 1;
}

int CDUnitManagerUnit::fPSProcessCheck() {
  const time_t now = fgClockNow();
  const ST_ORVANE_CONF& settings = g_stOrvaneConf;
  for (_ST_PROC_CHECK_LIST* r = m_pclProcCheckPSList->fGetHeadNode(); r != nullptr; r = r->m_pstNext) {
    if (r->m_nEachCheckInterval == -1) {
      ORV_UNI_LOGE("%s ps no checking", r->m_strAgentName);
      continue;
    }
    const int running = fPSCheckScript(r->m_strAgentName);
    if (running < 0) {
      ORV_UNI_LOGE("%s ps popen result error", r->m_strAgentName);
      continue;
    }
    if (fCheckCounts(r, running > 0 ? 1 : 0, now, " ps") == 0) continue;
    if (fCheckRunProcess(r->m_strAgentName) != 1) {
      fStartModProcess(r->m_strStartCmd);
      ORV_UNI_LOGE("[%s]ps process is not running. Start process(by HealthCheck)", r->m_strAgentName);
      for (_ST_PROC_CHECK_LIST* a = m_pclProcCheckList->fGetHeadNode(); a != nullptr; a = a->m_pstNext) {
        if (std::strcmp(a->m_strAgentName, r->m_strAgentName) != 0) continue;
        a->m_nAliveCheckCount = 0;
        a->m_tSaveTime = now;
        a->m_nEachCheckInterval = settings.m_nCheckInterval;
        break;
      }
    } else {
      ORV_UNI_LOGE("[%s]ps process is already running. Don't Start process(by HealthCheck)", r->m_strAgentName);
    }
    r->m_nAliveCheckCount = settings.m_nCheckPSInterval;
    r->m_tSaveTime = now;
  }
  return 1;
}
