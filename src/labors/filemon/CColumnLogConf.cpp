// CColumnLogServiceLabor: the paths of the column logger and the FTP sender, their settings
// files servicelog.conf and ftpinfo.conf, running their control programs, the logger's alive
// check and the sender's status.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "common/Clock.h"
#include "common/FileIo.h"
#include "labors/filemon/CColumnLogServiceLabor.h"
#include "labors/filemon/ColumnLogLog.h"
#include "labors/filemon/ColumnLogSettings.h"

namespace {

const char kLoggerConf[] = "servicelog.conf";
const char kFtpConf[] = "ftpinfo.conf";
// The nine settings of a log, in the order they are written; item n of a partial change is
// entry n - 1.
const char* const kLogKeys[] = {"NAME",    "TYPE",           "CHECK_TYPE",   "PATTERN",          "DELIMITOR",
                                "NUMBER_PATTERN", "CHAR_PATTERN", "DATE_PATTERN", "SECLOG_LEVEL_CNT"};
constexpr int kLogKeyCount = 9;
// Seconds after which a silent logger is restarted.
constexpr long kAliveLimit = 60;

// dst = home + tail; an empty dst when it does not fit (a cut path would name another file).
void fgPath(char* dst, size_t size, const char* home, const char* tail) {
  const int n = std::snprintf(dst, size, "%s%s", home, tail);
  if (n < 0 || static_cast<size_t>(n) >= size) dst[0] = '\0';
}

std::string fgKey(int index, const char* name) {
  char key[64];
  std::snprintf(key, sizeof(key), "LOG%02d_%s", index, name);
  return key;
}

// The value of setting k (0 to 8) of a log record as written to the file.
std::string fgLogValue(const _ST_LOG_INFO& info, int k) {
  switch (k) {
    case 0: return info.m_strLogFileName;
    case 1: return std::to_string(info.m_nLogType);
    case 2: return std::to_string(static_cast<int>(info.m_chCreateType));
    case 3: return info.m_strLogPattern;
    case 4: return info.m_strColumnPattern;
    case 5: return info.m_strNumPattern;
    case 6: return info.m_strCharPattern;
    case 7: return info.m_strDatePattern;
    default: return info.m_strSecLineFault;
  }
}

}  // namespace

int CColumnLogServiceLabor::fSetOutputDir() {
  const char* home = nullptr;
  CConfManager* conf = m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager("TAVAgent.conf") : nullptr;
  if (conf != nullptr) home = conf->fGetOpt("TAV_AGENT_HOME_PATH");
  if (home == nullptr) home = "../";
  fgPath(m_strColumnDir, sizeof(m_strColumnDir), home, "bin/shell/SERVICE_LOG/logger");
  fgPath(m_strColumnConfName, sizeof(m_strColumnConfName), home, "bin/shell/SERVICE_LOG/logger/servicelog.conf");
  fgPath(m_strColumnLogDir, sizeof(m_strColumnLogDir), home, "bin/shell/SERVICE_LOG/logger/log/");
  fgPath(m_strColumnResultPath, sizeof(m_strColumnResultPath), home, "bin/shell/SERVICE_LOG/logger/result/");
  fgPath(m_strLogAliveFile, sizeof(m_strLogAliveFile), home, "bin/shell/SERVICE_LOG/logger/LoggerAlive");
  fgPath(m_strFtpDir, sizeof(m_strFtpDir), home, "bin/shell/SERVICE_LOG/ftp");
  fgPath(m_strFtpConfigName, sizeof(m_strFtpConfigName), home, "bin/shell/SERVICE_LOG/ftp/ftpinfo.conf");
  fgPath(m_strFtpLogDir, sizeof(m_strFtpLogDir), home, "bin/shell/SERVICE_LOG/ftp/log/");
  fgPath(m_strFtpStatusFile, sizeof(m_strFtpStatusFile), home, "bin/shell/SERVICE_LOG/ftp/ftpstatus");
  // The command texts are what the log lines show; the programs run without a shell.
  std::snprintf(m_strLoggerStartCmd, sizeof(m_strLoggerStartCmd), "cd %s;./sievelogctl -start %s", m_strColumnDir,
                kLoggerConf);
  std::snprintf(m_strLoggerStopCmd, sizeof(m_strLoggerStopCmd), "cd %s;./sievelogctl -kill", m_strColumnDir);
  std::snprintf(m_strFtpStartCmd, sizeof(m_strFtpStartCmd), "cd %s;./ftpshipctl -start %s", m_strFtpDir, kFtpConf);
  std::snprintf(m_strFtpStopCmd, sizeof(m_strFtpStopCmd), "cd %s;./ftpshipctl -kill", m_strFtpDir);
  return 1;
}

void CColumnLogServiceLabor::fSetError(int code, const char* text) {
  m_nErrorCode = code;
  std::snprintf(m_strErrorMsg, sizeof(m_strErrorMsg), "%s", text);
  COLLOG_LOGE("%s", m_strErrorMsg);
}

int CColumnLogServiceLabor::fLoadLoggerConf(CConfManager* conf, bool create) {
  struct stat st;
  bool exists = m_strColumnConfName[0] != '\0' && ::lstat(m_strColumnConfName, &st) == 0;
  if (!exists) {
    if (!create || m_strColumnConfName[0] == '\0') {
      fSetError(-1, "servicelog.conf not found");
      return -1;
    }
    const int fd = ::open(m_strColumnConfName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      char text[512];
      std::snprintf(text, sizeof(text), "[%d] %s create failed : %s", errno, m_strColumnConfName, std::strerror(errno));
      fSetError(errno, text);
      return -1;
    }
    ::close(fd);
  }
  if (conf->fFileInfoSet(m_strColumnConfName, nullptr) != 1) {
    char text[512];
    std::snprintf(text, sizeof(text), "%s load failed", m_strColumnConfName);
    fSetError(-1, text);
    return -1;
  }
  return exists ? 1 : 0;
}

int CColumnLogServiceLabor::fLogConfigSet(const _ST_LOG_INFO* info) {
  CConfManager conf;
  const int loaded = fLoadLoggerConf(&conf, true);
  if (loaded < 0) return -1;
  if (loaded == 0) {  // created: the header first
    conf.fAddOpt("LOG_MODE", "ERROR");
    conf.fAddOpt("LOG_PATH", m_strColumnLogDir);
    conf.fAddOpt("LOG_VALIDDAY", "2");
    conf.fAddOpt("OUTPUT_PATH", m_strColumnResultPath);
    conf.fAddOpt("LINE_WAIT_CNT", g_strServiceLogWaitTime);
    conf.fAddOpt("PRINT", "OFF");
  }
  const bool present = conf.fGetOpt(fgKey(info->m_nIdx, kLogKeys[0]).c_str()) != nullptr;
  for (int k = 0; k < kLogKeyCount; ++k) {
    const std::string key = fgKey(info->m_nIdx, kLogKeys[k]);
    const std::string value = fgLogValue(*info, k);
    if (present) {
      conf.fUpdateOpt(key.c_str(), value.c_str());  // a key that is missing stays missing
    } else {
      conf.fAddOpt(key.c_str(), value.c_str());
    }
  }
  if (conf.fFileWrite() != 1) {
    fSetError(-1, "servicelog.conf write failed");
    return -1;
  }
  return 1;
}

int CColumnLogServiceLabor::fLogConfigSet(const _ST_LOG_INFO* info, int item, int index) {
  CConfManager conf;
  if (fLoadLoggerConf(&conf, false) != 1) return -1;
  if (item >= 1 && item <= kLogKeyCount) {
    conf.fUpdateOpt(fgKey(index, kLogKeys[item - 1]).c_str(), fgLogValue(*info, item - 1).c_str());
  }
  if (conf.fFileWrite() != 1) {
    fSetError(-1, "servicelog.conf write failed");
    return -1;
  }
  return 1;
}

int CColumnLogServiceLabor::fLogConfigDel(const _ST_LOG_INFO* info) {
  CConfManager conf;
  if (fLoadLoggerConf(&conf, false) != 1) return -1;
  if (conf.fGetOpt(fgKey(info->m_nIdx, kLogKeys[0]).c_str()) != nullptr) {
    for (const char* name : kLogKeys) conf.fDeleteOpt(fgKey(info->m_nIdx, name).c_str());
  }
  if (conf.fFileWrite() != 1) {
    fSetError(-1, "servicelog.conf write failed");
    return -1;
  }
  return 1;
}

int CColumnLogServiceLabor::fFtpConfigSet(const _ST_FTP_INFO* info) {
  if (m_strFtpConfigName[0] == '\0') {
    fSetError(-1, "ftpinfo.conf path not set");
    return -1;
  }
  std::string content;
  const auto put = [&content](const char* key, const std::string& value) {
    content.append(key).append("=").append(value).append("\n");
  };
  put("LOG_MODE", "ERROR");
  put("LOG_PATH", m_strFtpLogDir);
  put("LOG_VALIDDAY", "3");
  put("PRINT", "OFF");
  put("ID", info->m_strFtpId);
  put("PASSWD", info->m_strFtpPwd);
  put("IP_PORT", info->m_strIpPort);
  put("GZIP_ON", std::to_string(info->m_nGzipOn));
  put("ORIGINAL_FILENAME", info->m_strLogFileName);
  put("DESTINATION_DIR", info->m_strDesDirName);
  // The file holds a password: the previous content goes to the backup only once the file
  // is private, so the backup (which takes the file's mode) is private too.
  const int old = ::open(m_strFtpConfigName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (old >= 0) {
    struct stat st;
    const bool regular = ::fstat(old, &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(old, 0600) == 0;
    ::close(old);
    const std::string backup = std::string(m_strFtpConfigName) + "_b";
    if (regular && fgCopyFile(m_strFtpConfigName, backup.c_str()) != 1) {
      COLLOG_LOGE("%s backup failed : %s", backup.c_str(), std::strerror(errno));
    }
  }
  if (fgReplaceFile(m_strFtpConfigName, "_", content.data(), content.size(), 0600, false, true) != 1) {
    char text[512];
    std::snprintf(text, sizeof(text), "[%d] %s write failed : %s", errno, m_strFtpConfigName, std::strerror(errno));
    fSetError(errno, text);
    return -1;
  }
  return 1;
}

int CColumnLogServiceLabor::fRunControl(const char* dir, const char* program, const char* word, const char* conf) {
  // Everything the child needs is made before the fork: the child only changes directory
  // and execs.
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(word), const_cast<char*>(conf), nullptr};
  sigset_t none;
  sigemptyset(&none);
  const pid_t pid = ::fork();
  if (pid < 0) {
    COLLOG_LOGE("control program %s%s fork failed : %s", program, word, std::strerror(errno));
    return -1;
  }
  if (pid == 0) {
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (dir[0] == '\0' || ::chdir(dir) != 0) ::_exit(127);
    ::execv(program, argv);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    COLLOG_LOGE("control program %s/%s %s could not be run", dir, program + 2, word);
  }
  return 1;
}

int CColumnLogServiceLabor::fRestartLogger() {
  fRunControl(m_strColumnDir, "./sievelogctl", "-kill", nullptr);
  fRunControl(m_strColumnDir, "./sievelogctl", "-start", kLoggerConf);
  return 1;
}

int CColumnLogServiceLabor::fCheckProcess() {
  struct stat st;
  if (m_strLogAliveFile[0] == '\0' || ::lstat(m_strLogAliveFile, &st) != 0) return 1;
  if (fgClockNow() - st.st_mtime > kAliveLimit) {
    COLLOG_LOGN("timeout Restart");
    fRestartLogger();
  } else {
    COLLOG_LOGN("status normal");
  }
  return 1;
}

int CColumnLogServiceLabor::fCheckFtpStatus(char* out, size_t size) {
  std::snprintf(out, size, "11");
  const int fd = m_strFtpStatusFile[0] != '\0' ? ::open(m_strFtpStatusFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
  if (fd < 0) return 1;
  char line[8] = {};
  const ssize_t n = fgReadFull(fd, line, sizeof(line) - 1);
  ::close(fd);
  if (n < 0) return 1;
  line[n] = '\0';
  char* end = std::strchr(line, '\n');
  if (end != nullptr) end[1] = '\0';  // the first line, its line end kept
  std::snprintf(out, size, "%s", line);
  return 1;
}
