// The logger's files: start-up, naming, the date and size checks, resuming the newest file of
// the day, compression of finished files through the timed runner, and the purge.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/CVellLog.h"
#include "common/CrashLog.h"

namespace {

// The compressors, in the order they are looked for.
const char* const kCompressors[] = {"/usr/sbin/compress", "/usr/bin/compress", "/bin/compress", "/sbin/compress",
                                    "/usr/sbin/gzip",     "/usr/bin/gzip",     "/bin/gzip",     "/sbin/gzip"};
// Paths of the tree, relative to the program's bin folder.
const char kRunto[] = "../../utils/ETC/Runto";
const char kRecentScript[] = "../../utils/INSTALL/recentlogfile.sh";
const char kRecentResult[] = "../aproc/shell/recentlogfile.dat";

// Runs argv[0] with its arguments, without a shell. With wait, returns its exit status, or -1
// when it could not be started or did not exit normally. Without wait, returns 0 once it was
// started (-1 otherwise): it runs on as a grandchild that is nobody's child here, so nothing is
// left for this process to reap.
int RunProgram(const char* const argv[], bool wait) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!wait) {
      const pid_t grandchild = fork();
      if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    }
    execv(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status)) return -1;
  if (!wait) return WEXITSTATUS(status) == 0 ? 0 : -1;
  return WEXITSTATUS(status);
}

bool EndsWith(const char* name, size_t length, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return length >= n && std::memcmp(name + length - n, suffix, n) == 0;
}

}  // namespace

void CVellLog::fInit(int logMode, const char* name, int validDay) {
  fSetLogMode(logMode);
  fSetValidDay(validDay);
  std::snprintf(m_strMCName, sizeof(m_strMCName), "%s", name != nullptr ? name : "");
  m_pstrLogPath = "./";
  std::snprintf(m_strCurrentDate, sizeof(m_strCurrentDate), "EMPTY");
  m_strTimeHms[0] = m_strTimeDate[0] = '\0';
  // Agents resume the newest file of the day at their first open.
  m_nLivInvLogFlag = (std::strstr(m_strMCName, "AGENT") != nullptr || std::strstr(m_strMCName, "agent") != nullptr) ? 0 : 1;
  m_strCompressPath[0] = '\0';
  for (const char* path : kCompressors) {
    if (access(path, X_OK) == 0) {
      std::snprintf(m_strCompressPath, sizeof(m_strCompressPath), "%s", path);
      m_nCompressChk = 1;
      break;
    }
  }
}

// 1 when the date changed and the day's file was opened (or tried), 0 when it is the same day.
int CVellLog::fDateChangeChk(time_t now) {
  if (std::strcmp(m_strTimeDate, m_strCurrentDate) == 0) return 0;
  fCloseLogFile();
  if (m_nLogCompress == 1 && std::strcmp(m_strCurrentDate, "EMPTY") != 0) fLogCompress();
  m_nLogCnt = 0;
  fLogNameChange(1, now);
  std::memcpy(m_strCurrentDate, m_strTimeDate, sizeof(m_strCurrentDate) - 1);  // YYYYMMDD
  m_strCurrentDate[sizeof(m_strCurrentDate) - 1] = '\0';
  fOpenLogFile();
  return 1;
}

// 1: the open file is usable. 2: the file was missing or full and a file was (re)opened, so
// the line in hand goes to the new one. The disk is looked at only when the counted size
// reaches the rotation size, when no file is open, or once per wall-clock second (now).
int CVellLog::fLogSizeChk(time_t now) {
  const bool full = m_ulLogSize != 0 && m_ulFileSize >= m_ulLogSize;
  if (!full && m_nFileFd > 0 && now == m_tFileLook) return 1;
  m_tFileLook = now;
  struct stat st;
  if (lstat(m_pstrLogFile.c_str(), &st) != 0) {
    fCloseLogFile();
    fOpenLogFile();
    return 2;
  }
  // What is on disk holds: another writer may have appended, an operator truncated.
  m_ulFileSize = static_cast<unsigned long long>(st.st_size);
  if (m_ulLogSize == 0 || m_ulFileSize < m_ulLogSize) return 1;
  fLogCompress();
  fCloseLogFile();
  fLogNameChange(0, 0);
  fOpenLogFile();
  return 2;
}

// Flag 1: purge, then the day's base name (or, at the first open of an agent, the newest file
// of the day). Flag 0: the next numbered name of the day. Returns 1.
int CVellLog::fLogNameChange(int flag, time_t now) {
  if (flag == 1) fOldLogFileCheck(now);
  m_pstrLogFile.clear();
  if (m_nLivInvLogFlag == 0 && std::strcmp(m_strCurrentDate, "EMPTY") == 0 && fGetRecentLogFile(m_strTimeDate) == 1) {
    return 1;
  }
  char name[128];
  if (flag == 1) {
    std::snprintf(name, sizeof(name), "%s_%s.log", m_strTimeDate, m_strMCName);
  } else {
    ++m_nLogCnt;
    std::snprintf(name, sizeof(name), "%s_%s_%d.log", m_strTimeDate, m_strMCName, m_nLogCnt);
  }
  m_pstrLogFile = m_pstrLogPath + name;
  return 1;
}

// Hands the current file to the compressor under the timed runner, in the background, with
// every value a separate argument. 1 when started, 0 when there is nothing to do, -1 on failure.
int CVellLog::fLogCompress() {
  if (m_pstrLogFile.empty() || m_nCompressChk != 1) return 0;
  const char* const argv[] = {kRunto, "60", m_strCompressPath, m_pstrLogFile.c_str(), nullptr};
  return RunProgram(argv, false) == 0 ? 1 : -1;
}

// Deletes the log files (names of 11 characters or more ending in ".log", ".log.gz" or
// ".log.Z") whose date prefix is older than now minus the days to keep. Returns the number
// deleted, -1 when the folder can't be read.
int CVellLog::fOldLogFileCheck(time_t now) {
  const time_t cut = now - static_cast<time_t>(m_nValidDay) * 86400;
  struct tm tm;
  if (localtime_r(&cut, &tm) == nullptr) return -1;
  char cutoff[48];
  std::snprintf(cutoff, sizeof(cutoff), "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  DIR* dir = opendir(m_pstrLogPath.empty() ? "." : m_pstrLogPath.c_str());
  if (dir == nullptr) return -1;
  int deleted = 0;
  std::string path;
  while (struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    const size_t length = std::strlen(name);
    if (length < 11) continue;
    if (!EndsWith(name, length, ".log") && !EndsWith(name, length, ".log.gz") && !EndsWith(name, length, ".log.Z")) {
      continue;
    }
    if (std::strncmp(name, cutoff, 8) >= 0) continue;
    path = m_pstrLogPath + name;
    if (unlink(path.c_str()) == 0) ++deleted;
  }
  closedir(dir);
  return deleted;
}

// Asks the outside script for the newest log file of the day and adopts it when its bare name
// holds the date. A name with "/" or ".." does not qualify: the file must stay in the log
// folder. 1 adopted, -1 otherwise.
int CVellLog::fGetRecentLogFile(const char* date) {
  const char* const argv[] = {kRecentScript, date, nullptr};
  RunProgram(argv, true);
  FILE* in = std::fopen(kRecentResult, "re");
  if (in == nullptr) return -1;
  char line[256];
  const bool got = std::fgets(line, sizeof(line), in) != nullptr;
  std::fclose(in);
  if (!got) return -1;
  size_t length = std::strlen(line);
  if (length <= 8) return -1;
  if (line[length - 1] == '\n') line[--length] = '\0';  // only a line end is cut
  if (std::strchr(line, '/') != nullptr || std::strstr(line, "..") != nullptr) return -1;
  if (std::strstr(line, date) == nullptr) return -1;
  m_pstrLogFile = m_pstrLogPath + line;
  return 1;
}

// Opens the current file for appending (created 0644, close-on-exec, a link not followed).
// 1, or 0 with the failure told on standard error and no file open.
int CVellLog::fOpenLogFile() {
  if (m_pstrLogFile.empty()) return 0;
  const int fd = open(m_pstrLogFile.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "%s log file open failed : %s\n", m_pstrLogFile.c_str(), std::strerror(errno));
    m_nFileFd = 0;
    return 0;
  }
  m_nFileFd = fd;
  struct stat st;
  m_ulFileSize = fstat(fd, &st) == 0 ? static_cast<unsigned long long>(st.st_size) : 0;
  m_tFileLook = m_tTimeCached;
  // The crash path writes to this file too, through a descriptor of its own.
  fgCrashLogFollow(fd, this);
  return 1;
}

int CVellLog::fCloseLogFile() {
  if (m_nFileFd > 0) close(m_nFileFd);
  m_nFileFd = 0;
  return 1;
}
