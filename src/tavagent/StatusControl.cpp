// The status look of the module agent's main loop and the commands of its control program.
#include "tavagent/StatusControl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/CVellLog.h"
#include "common/LogCall.h"
#include "common/ProcessFlags.h"
#include "common/StatusFile.h"

time_t g_tmtime = 0;

#define STATUS_LOGN(...) ORV_LOGN(LOG_MOD_UNI, LOG_ITEM_NONE, __VA_ARGS__)
#define STATUS_LOGE(...) ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_NONE, __VA_ARGS__)

namespace {
constexpr int kCmdEcho = -1;
constexpr int kCmdLogMode = -2;

// Puts fd on standard error (closing fd when it is not 2).
void OntoStderr(int fd) {
  if (fd != 2) {
    ::dup2(fd, 2);
    ::close(fd);
  }
}
}  // namespace

int fgIsTerminalPath(const char* l_pstrPath) {
  if (l_pstrPath == nullptr) return 0;
  if (std::strncmp(l_pstrPath, "/dev/pts/", 9) != 0 && std::strncmp(l_pstrPath, "/dev/tty", 8) != 0) return 0;
  // No ".." component anywhere.
  for (const char* p = l_pstrPath; (p = std::strstr(p, "..")) != nullptr; p += 2) {
    const bool startsPart = p == l_pstrPath || p[-1] == '/';
    const bool endsPart = p[2] == '\0' || p[2] == '/';
    if (startsPart && endsPart) return 0;
  }
  return 1;
}

void CStatusControl::fSetStatusPath(const std::string& l_strPath, int l_nPid) {
  m_strPath = l_strPath;
  m_nPid = l_nPid;
}

int CStatusControl::fWriteIdle() {
  if (BFileWrite(m_strPath.c_str(), m_nPid, 1, "") != 1) {
    STATUS_LOGN("BFileWrite init failed");
    return -1;
  }
  return 1;
}

void CStatusControl::fEchoCommand() {
  if (std::strcmp(m_strLastText, "OFF") == 0) {
    g_nPrint = 0;
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) OntoStderr(fd);
  } else if (m_strLastText[0] != '\0') {
    // The text comes from a file anyone with write access to bin may change: only an existing
    // terminal is taken, never a file that would be created, truncated or followed.
    int fd = -1;
    if (fgIsTerminalPath(m_strLastText) == 1) {
      fd = ::open(m_strLastText, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0 && ::isatty(fd) != 1) {
        ::close(fd);
        fd = -1;
        errno = ENOTTY;
      }
    } else {
      errno = EINVAL;
    }
    if (fd < 0) {
      STATUS_LOGE("status echo terminal refused[%s]: %s", m_strLastText, std::strerror(errno));
    } else {
      g_nPrint = 1;
      OntoStderr(fd);
    }
  }
  fWriteIdle();
}

int CStatusControl::fStatusLook() {
  struct stat st {};
  if (::stat(m_strPath.c_str(), &st) != 0) {
    STATUS_LOGN("status file failed ,l_nStatus[%d]", m_nLastState);
    return 0;
  }
  if (st.st_mtime == g_tmtime) {
    if (g_nPrint == 1) std::fprintf(stderr, " %s file mtime : %d\n", m_strPath.c_str(), static_cast<int>(st.st_mtime));
    return m_nLastState == 1 ? 2 : 0;
  }
  g_tmtime = st.st_mtime;
  char text[D_STATUS_TTY_SIZE + 1] = "";
  if (BFileRead(m_strPath.c_str(), &m_nLastCommand, &m_nLastState, text) != 1) {
    STATUS_LOGN("BFileRead =-1 [%d]", m_nLastState);
    if (g_nPrint == 1) std::fprintf(stderr, "BFileRead failed for stop\n");
    return 0;
  }
  std::snprintf(m_strLastText, sizeof(m_strLastText), "%.*s", D_STATUS_TTY_SIZE - 1, text);
  if (m_nLastState != 1) return 0;
  if (m_nLastCommand == 0) {
    if (BFileWrite(m_strPath.c_str(), m_nPid, 1, m_strLastText) != 1) STATUS_LOGN("BFileWrite init failed");
  } else if (m_nLastCommand == kCmdEcho) {
    fEchoCommand();
  } else if (m_nLastCommand == kCmdLogMode) {
    const char* blank = std::strchr(m_strLastText, ' ');
    if (std::strncmp(m_strLastText, "LOGMODE", 7) == 0 && blank != nullptr) CVellLog::fSetLogModeBit(blank + 1);
  }
  return 1;
}
