// The gathrix driver: configuration, logger, filter settings, dispatch and signals.
#include "tools/gathrix/Gathrix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/CVellLog.h"
#include "common/CaughtSignals.h"
#include "common/CrashLog.h"
#include "common/DebugDetail.h"
#include "common/LogCall.h"
#include "tools/gathrix/InvInterface.h"
#include "tools/gathrix/InvScriptInfo.h"

namespace gathrix {

namespace {
constexpr const char* kSource = fgLogBaseName(__FILE__);

// A decimal setting, or def when the key is absent; text that is not a number reads as 0.
long Num(CConfManager* conf, const char* key, long def) {
  const char* v = conf->fGetOpt(key);
  return v != nullptr ? std::strtol(v, nullptr, 10) : def;
}

// Holds an exclusive flock on a file for its lifetime.
class KindLock {
 public:
  explicit KindLock(const std::string& path) {
    m_nFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_nFd < 0) return;
    int rc;
    do {
      rc = ::flock(m_nFd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      ::close(m_nFd);
      m_nFd = -1;
    }
  }
  ~KindLock() {
    if (m_nFd >= 0) ::close(m_nFd);
  }
  KindLock(const KindLock&) = delete;
  KindLock& operator=(const KindLock&) = delete;
  bool held() const { return m_nFd >= 0; }

 private:
  int m_nFd = -1;
};
}  // namespace

const char* fgKindName(int option) {
  switch (option) {
    case 1: return "cpu";
    case 2: return "disk";
    case 3: return "interface";
    case 4: return "hba";
    default: return "";
  }
}

int fgLogValidDays(long value) {
  if (value > 1000) return 5;
  if (value <= 0) return 3;
  return static_cast<int>(value);
}

int fgSetIncludeNames(const char* value) {
  std::memset(g_strIncludeNetInterface, 0, sizeof g_strIncludeNetInterface);
  g_nIncludeNetInterfaceCnt = 0;
  if (value == nullptr) return 0;
  std::vector<std::string_view> names;
  fgSplitRuns(value, ',', &names);
  int over = 0;
  for (std::string_view n : names) {
    if (g_nIncludeNetInterfaceCnt >= 100) {
      ++over;
      continue;
    }
    // Interface names have at most 15 bytes; a longer include name is cut to its slot.
    char* slot = g_strIncludeNetInterface[g_nIncludeNetInterfaceCnt++];
    if (!n.empty()) std::memcpy(slot, n.data(), n.size() < 31 ? n.size() : 31);
  }
  return over;
}

int CGathrix::fSetConfManager(const char* path) {
  m_pclConfManager.reset(new CConfManager());
  const int rc = m_pclConfManager->fFileInfoSet(path, nullptr);
  if (rc != 1) m_pclConfManager.reset();
  return rc == 1 ? 1 : 0;
}

int CGathrix::fMakeVellLog(CConfManager* conf, const char* module) {
  if (conf == nullptr) return 1;
  const char* logPath = conf->fGetOpt("LOG_PATH");
  const char* home = conf->fGetOpt("TAV_AGENT_HOME_PATH");
  if (logPath == nullptr || home == nullptr) return 1;
  const std::string path = std::string(home) + logPath;
  const int days = fgLogValidDays(Num(conf, "LOG_VALIDDAY", 3));
  const long size = Num(conf, "LOG_SIZE", 100);
  const long unit = Num(conf, "LOG_SIZETYPE", 1);
  const long compress = Num(conf, "LOG_COMPRESS", 1);
  delete g_pclVellLog;
  g_pclVellLog = new CVellLog(1, module, days);
  g_pclVellLog->fSetLogPath(path.c_str());
  CVellLog::fSetLogModeBit(conf->fGetOpt("LOG_MODE"));
  g_pclVellLog->fSetLogSize(static_cast<int>(size), static_cast<int>(unit));
  g_pclVellLog->fSetLogCompress(static_cast<int>(compress));
  g_nNetworkExtGather = static_cast<int>(Num(conf, "NETWORK_EXT_GATHER", 1));
  if (fgSetIncludeNames(conf->fGetOpt("INCLUDE_NETWORK_NAME")) > 0) {
    ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_NONE, "nic include type list count > 100");
  }
  return 0;
}

int CGathrix::fStartInvGather(int option, int gatherType) {
  if (option < 1 || option > 4 || gatherType < 1 || gatherType > 3) return 0;
  KindLock lock(std::string("../aproc/shell/.gathrix_") + fgKindName(option) + ".lock");
  if (!lock.held()) {
    ORV_LOGE(LOG_MOD_LAB, LOG_ITEM_NONE, "gather lock failed[%d]", errno);
    return -1;
  }
  CInvDiskInfo disk;
  CInvInterfaceInfo net;
  CInvCpuInfo cpu;
  CInvHBAInfo hba;
  switch (option) {
    case 1:
      cpu.fGetINVCpu();
      cpu.fRename();
      break;
    case 2:
      if (gatherType == 1) disk.fGetINVDiskName();
      if (gatherType == 2) disk.fGetINVDisk();
      if (gatherType == 3) disk.fGetDiskName();
      disk.fRename();
      break;
    case 3:
      if (gatherType == 1) {
        net.fGetINVInterfaceName();
      } else {
        net.fGetINVInterface();
      }
      net.fRename();
      break;
    default:
      hba.fGetINVHBA();
      hba.fRename();
      break;
  }
  return 1;
}

// ---- signals ----

void fgSignal_Setup() {
  fgSignalInstall(fgSignal_Catch);
}

void fgSignal_Catch(int signo) {
  if (signo != SIGSEGV && signo != SIGBUS) {
    fgSignalRecord(signo);
    return;
  }
  // A crash is not a finished gather: the line, then status 1 (the tables stay as they were).
  fgCrashEnter();
  if (fgLogOn(LOG_ERROR, LOG_MOD_UNI, LOG_ITEM_NONE) == 1) {
    CCrashText text;
    text.Add("Catched ").Add(fgSignalName(signo)).Add(" signal").Add(fgDebugDetail());
    fgCrashLogAt(kSource, __LINE__, text);
  }
  fgCrashExit();
}

int fgSignalLogPending() {
  return fgSignalForEachPending([](const char* name, int signo) {
    if (name != nullptr) {
      ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_NONE, "Catched %s signal%s", name, fgDebugDetail());
    } else {
      ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_NONE, "Catched UNKNOWN:%d signal%s", signo, fgDebugDetail());
    }
  });
}

}  // namespace gathrix
