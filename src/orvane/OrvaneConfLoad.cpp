// The master agent's configuration registry, paths and logger, built at the start of a run.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "common/CVellLog.h"
#include "common/CmdSync.h"
#include "common/CommonUtil.h"
#include "common/DebugDetail.h"
#include "common/ProcessFlags.h"
#include "messaging/SocketSettings.h"
#include "orvane/CDUnitManagerUnit.h"
#include "orvane/OrvaneGlobals.h"
#include "unit/UnitLog.h"

namespace {
// A MasterAgent.conf shorter than this is taken as damaged and ends the process.
constexpr off_t kMinConfSize = 15;
}  // namespace

CConfManager* CDUnitManagerUnit::fConf(const char* name) {
  return m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager(name) : nullptr;
}

// Loads dir/../conf/name and registers it. 1, or 0 (the object is deleted).
int CDUnitManagerUnit::fLoadConf(const char* dir, const char* name, int sizeCheck) {
  const std::string path = std::string(dir) + "/../conf/" + name;
  if (sizeCheck != 0) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || st.st_size < kMinConfSize) {
      std::fprintf(stderr, "%s not found or damaged\n", path.c_str());
      std::exit(1);
    }
  }
  auto* conf = new CConfManager();
  if (conf->fFileInfoSet(path.c_str(), nullptr) != 1 || m_pclPropManager->fAddConfManager(name, conf) <= 0) {
    std::fprintf(stderr, "%s load failed\n", path.c_str());
    delete conf;
    return 0;
  }
  return 1;
}

int CDUnitManagerUnit::fDMakeConfManager() {
  ORV_DEBUG_STEP(101, "OrvaneConfLoad.cpp", "fDMakeConfManager");
  delete m_pclPropManager;
  m_pclPropManager = new CPropManager();
  char cwd[1024];
  if (::getcwd(cwd, sizeof(cwd)) == nullptr ||
      fLoadConf(cwd, "MasterAgent.conf", 1) != 1 || fLoadConf(cwd, "ManagerInfo.conf", 0) != 1) {
    delete m_pclPropManager;
    m_pclPropManager = nullptr;
    return 0;
  }
  ORV_DEBUG_STEP(102, "OrvaneConfLoad.cpp", "fDMakeConfManager");
  if (fMakeVellLog() != 1) {
    delete m_pclPropManager;
    m_pclPropManager = nullptr;
    return 0;
  }
  ORV_DEBUG_STEP(103, "OrvaneConfLoad.cpp", "fDMakeConfManager");
  // The loads run whatever the log mode: a masked-off log line evaluates nothing.
  const int managers = fRefreshManagerList();
  ORV_UNI_LOGN("Loaded manager info success : %d count", managers);
  const int agents = fRefreshAgentList();
  ORV_UNI_LOGN("Loaded subagent info success : %d count", agents);
  const int watched = fSaveProcCheckInfo();
  ORV_UNI_LOGN("Loaded check agent info success : %d count", watched);
  return 1;
}

// Removes "<home>bin/orvane_status*", the status files of earlier master processes.
int CDUnitManagerUnit::fRemoveOldStatusFiles(const std::string& home) {
  const std::string dir = home + "bin";
  int removed = 0;
  fgCmdSyncEnter("remove old status files");
  if (DIR* d = ::opendir(dir.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      if (std::strncmp(e->d_name, "orvane_status", 13) != 0) continue;
      if (::unlink((dir + "/" + e->d_name).c_str()) == 0) ++removed;
    }
    ::closedir(d);
  }
  fgCmdSyncLeave();
  return removed;
}

int CDUnitManagerUnit::fMakeVellLog() {
  CConfManager* conf = fConf("MasterAgent.conf");
  if (conf == nullptr) return 0;
  ST_ORVANE_CONF settings;
  fgLoadOrvaneConf(conf, &settings);
  if (settings.m_nHasHomePath == 0) {
    std::fprintf(stderr, "MASTER_AGENT_HOME_PATH not found\n");
    return 0;
  }
  const std::string& home = settings.m_strHomePath;

  fRemoveOldStatusFiles(home);
  m_strStatus = home + "bin/orvane_status_" + std::to_string(::getpid());
  m_strConfFileName = home + "conf/MasterAgent.conf";
  m_strTAVAgentLogPath = home + "../TAVAgent/log";
  m_strOrvaneTouchPath = home + "aproc/shell/masalive";
  std::snprintf(m_strSystemA, sizeof(m_strSystemA), "%s../utils/ETC/Runto 600 %s../utils/RENEWER/Renewer %s",
                home.c_str(), home.c_str(), m_strConfFileName.c_str());
  m_vRenewerWords = {home + "../utils/ETC/Runto", "600", home + "../utils/RENEWER/Renewer", m_strConfFileName};

  // Without LOG_PATH the log goes to the home's own "log" directory.
  const std::string logPath = settings.m_nHasLogPath != 0 ? settings.m_strLogPath : std::string("log");
  m_strLogPath = (!logPath.empty() && logPath[0] == '/') ? logPath : home + logPath;
  struct stat st;
  if (::stat(m_strLogPath.c_str(), &st) != 0) fgMakeDirectory(m_strLogPath.c_str());

  std::snprintf(m_strOrvaneKey, sizeof(m_strOrvaneKey), "%s", settings.m_strAgentKey.c_str());
  std::snprintf(m_strRenewerTime, sizeof(m_strRenewerTime), "%s", settings.m_strAutoUpdateTime.c_str());
  m_nRenewerInterval = settings.m_nRenewerInterval;
  m_nCheckInterval = settings.m_nCheckInterval;

  delete g_pclVellLog;
  g_pclVellLog = nullptr;
  g_pclVellLog = settings.m_nLogWriteThread == 1 ? new CVellLog(1, fGetCode(), settings.m_nLogValidDay, 1)
                                                 : new CVellLog(1, fGetCode(), settings.m_nLogValidDay);
  const std::string prefix = m_strLogPath.back() == '/' ? m_strLogPath : m_strLogPath + "/";
  g_pclVellLog->fSetLogPath(prefix.c_str());
  CVellLog::fSetLogModeBit(settings.m_nHasLogMode != 0 ? settings.m_strLogMode.c_str() : nullptr);
  g_pclVellLog->fSetLogSize(settings.m_nLogSize, settings.m_nLogSizeType);
  g_pclVellLog->fSetLogCompress(settings.m_nLogCompress);
  g_pclVellLog->fSetThreadChk(settings.m_nLogThread);
  if (g_nPatchRefused == 1) {
    fgLogCode(LOG_ERROR, "UNI", "../../utils/INSTALL/patch.sh is writable by others: not run");
    g_nPatchRefused = 2;
  }

  g_stOrvaneConf = settings;
  fgApplyOrvaneConf(settings);
  if (::mkdir("../aproc/shell/socket", 0700) != 0 && errno != EEXIST) {
    ORV_UNI_LOGE("socket message directory create failed : %s", std::strerror(errno));
  }
  std::snprintf(g_pstrSocketMsgPath, sizeof(g_pstrSocketMsgPath), "%s", "../aproc/shell/socket");
  g_chSocketMode = 'r';
  return 1;
}
