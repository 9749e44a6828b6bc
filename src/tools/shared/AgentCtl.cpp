// The control object of tavagentctl and orvanectl: program name, start, stop, kill, echo and
// log-mode commands through the agent's status file, and the control log.
#include "tools/shared/AgentCtl.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/Clock.h"
#include "common/StatusFile.h"
#include "tools/shared/CtlFiles.h"
#include "tools/shared/CtlStatus.h"
#include "tools/shared/DetachedStart.h"
#include "tools/shared/ProcessWalk.h"

char g_strARG2[D_CTL_MODE_MAX + 1] = "";

namespace {

constexpr long kSecondUs = 1000000;
constexpr int kCommandTries = 3;
constexpr size_t kNameMax = 127;
// Grace time of a stopped agent before the kill: 40 steps of 50 ms.
constexpr int kKillGraceSteps = 40;
constexpr long kKillGraceStepUs = 50000;

// 1 when text is one plain word a program file may be named: letters, digits, "_", "." and
// "-", not "." or "..", at most 127 characters. The name becomes "./<name>", so anything
// else could move the agent's program out of its folder.
int fIsPlainName(const std::string& text) {
  if (text.empty() || text.size() > kNameMax || text == "." || text == "..") return 0;
  for (const char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '.' || c == '-';
    if (!ok) return 0;
  }
  return 1;
}

// The value of the first line of path that holds "PROCNAME=" and ends with a newline: the
// text after the line's first "=". Empty when there is no such line or file.
std::string fReadProcName(const char* path) {
  std::string value;
  FILE* fp = std::fopen(path, "re");
  if (fp == nullptr) return value;
  char* line = nullptr;
  size_t cap = 0;
  ssize_t len;
  while ((len = ::getline(&line, &cap, fp)) > 0) {
    if (std::strstr(line, "PROCNAME=") == nullptr) continue;
    if (line[len - 1] == '\n') {
      line[len - 1] = '\0';
      value = std::strchr(line, '=') + 1;
    }
    break;
  }
  std::free(line);
  std::fclose(fp);
  return value;
}

}  // namespace

CAgentCtl::CAgentCtl(const ST_AGENT_CTL_PROFILE& profile) : m_pstProfile(&profile) {
  std::snprintf(m_strProcName, sizeof(m_strProcName), "%s", profile.m_pstrDefaultName);
}

void CAgentCtl::fWrite_Msg(const char* format, ...) {
  const time_t now = fgClockNow();
  struct tm tm {};
  ::localtime_r(&now, &tm);
  char path[256];
  std::snprintf(path, sizeof(path), m_pstProfile->m_pstrLogFormat, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  char line[2048];
  int n = std::snprintf(line, sizeof(line), "[%02d:%02d:%02d]-", tm.tm_hour, tm.tm_min, tm.tm_sec);
  va_list ap;
  va_start(ap, format);
  const int m = std::vsnprintf(line + n, sizeof(line) - static_cast<size_t>(n), format, ap);
  va_end(ap);
  if (m < 0) return;
  n = n + m < static_cast<int>(sizeof(line)) ? n + m : static_cast<int>(sizeof(line)) - 1;
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)!::write(fd, line, static_cast<size_t>(n));
  ::close(fd);
}

void CAgentCtl::fPrintTitle() {
  std::fputs(
      "\n"
      "Input Command Error!!\n"
      "######### Agent Usage ########\n"
      " -start    : Agent start\n"
      " -stop     : Agent stop\n"
      " -r on     : Debugging message console print ON\n"
      " -r off    : Debugging message console print OFF\n"
      " -log <MODE> : Logging mode set\n"
      "\n",
      stderr);
}

int CAgentCtl::fGetProcName() {
  const ST_AGENT_CTL_PROFILE& p = *m_pstProfile;
  const std::string value = fReadProcName(p.m_pstrConfPath);
  int configured = 0;
  if (fIsPlainName(value) == 1) {
    std::snprintf(m_strProcName, sizeof(m_strProcName), "%s", value.c_str());
    configured = 1;
  } else {
    std::snprintf(m_strProcName, sizeof(m_strProcName), "%s", p.m_pstrDefaultName);
    if (!value.empty()) {
      fWrite_Msg("PROCNAME is not one plain word ([A-Za-z0-9_.-], at most 127 characters): %s used\n",
                 p.m_pstrDefaultName);
    }
  }
  if (std::strcmp(m_strProcName, p.m_pstrDefaultName) != 0) {
    const std::string from = std::string("./") + p.m_pstrDefaultName;
    const std::string to = std::string("./") + m_strProcName;
    if (::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) {
      fWrite_Msg("rename %s %s failed: %s\n", from.c_str(), to.c_str(), std::strerror(errno));
    }
  }
  return configured;
}

int CAgentCtl::fKillProc(const char* pid) {
  // An agent that answered a stop ends by itself a moment later, its last log lines still to
  // be written: it gets a grace time before the kill.
  char* end = nullptr;
  const long id = pid != nullptr && pid[0] >= '0' && pid[0] <= '9' ? std::strtol(pid, &end, 10) : 0;
  if (id > 1 && end != nullptr && *end == '\0') {
    char name[sizeof(m_strProcName) + 1];
    for (int i = 0; i < kKillGraceSteps; ++i) {
      if (fgProcessName(m_strHostRoot, id, name, sizeof(name)) != 1 || std::strcmp(name, m_strProcName) != 0) break;
      fgUSleep(kKillGraceStepUs);
    }
  }
  std::string why;
  const int rc = fgKillIfNamed(m_strHostRoot, pid, m_strProcName, &why);
  if (rc == 0) fWrite_Msg("pid[%s] not killed: %s\n", pid, why.c_str());
  if (rc < 0) fWrite_Msg("kill pid[%s] failed: %s\n", pid, std::strerror(errno));
  return rc;
}

void CAgentCtl::fRunKillList() {
  for (int i = 0; i < m_pstProfile->m_nKillList; ++i) fgRunScript(m_pstProfile->m_ppstrKillList[i], nullptr, 1);
}

int CAgentCtl::fStart() {
  const ST_AGENT_CTL_PROFILE& p = *m_pstProfile;
  for (int i = 0; i < p.m_nCleanUp; ++i) {
    const ST_CTL_STEP& s = p.m_pstCleanUp[i];
    switch (s.m_nKind) {
      case D_STEP_REMOVE:
        fgRemoveMatching(s.m_pstrPath, s.m_pstrPattern);
        break;
      case D_STEP_CLEAR:
        fgClearDirectory(s.m_pstrPath);
        break;
      case D_STEP_SCRIPT:
      case D_STEP_QUIET_SCRIPT:
        fgRunScript(s.m_pstrPath, nullptr, s.m_nKind == D_STEP_QUIET_SCRIPT ? 1 : 0);
        break;
      default:
        break;
    }
  }
  for (int i = 0; i < p.m_nRestore; ++i) {
    const int rc = fgRestoreFromBackup(p.m_ppstrRestore[i]);
    if (rc == 1) fWrite_Msg("%s restored from its backup\n", p.m_ppstrRestore[i]);
    if (rc < 0) fWrite_Msg("%s restore from its backup failed: %s\n", p.m_ppstrRestore[i], std::strerror(errno));
  }
  const std::string program = std::string("./") + m_strProcName;
  if (::access(program.c_str(), X_OK) != 0) {
    fWrite_Msg("agent program %s can't be executed: %s\n", program.c_str(), std::strerror(errno));
  }
  if (fgStartDetached(program.c_str(), {m_strProcName, " "}, nullptr, nullptr) != 1) {
    fWrite_Msg("agent start failed: %s\n", std::strerror(errno));
    return 0;
  }
  return 1;
}

int CAgentCtl::fStop() {
  const ST_AGENT_CTL_PROFILE& p = *m_pstProfile;
  const bool reports = p.m_nStopReports == 1;
  fRunKillList();
  std::string path;
  std::string pid;
  const int found = fgFindStatusFile(".", p.m_pstrStatusPrefix, &path, &pid);
  if (reports) fWrite_Msg("current tavagent pid[%s]\n", pid.c_str());
  if (found != 1) {
    if (reports) fWrite_Msg("agent is already dead.\n");
    return 0;
  }
  int first = 0;
  int second = 0;
  char text[D_STATUS_TTY_SIZE + 1] = "";
  if (BFileRead(path.c_str(), &first, &second, text) != 1) {
    fWrite_Msg("status check-get PID error\n");
    return 0;
  }
  text[D_STATUS_TTY_SIZE] = '\0';
  if (first == 0) {
    if (reports) fWrite_Msg("agent is already dead\n");
    return 0;
  }
  ST_STOP_STEPS steps{p.m_nStopTries, nullptr, "\n"};
  if (reports) steps = {p.m_nStopTries, "agent alive check. failure\n", "waiting response from agent\n"};
  const int rc = fgStopThroughStatusFile(path, text, steps, [&](const char* say) {
    if (reports) {
      fWrite_Msg("%s", say);
    } else {
      std::fputs(say, stderr);
    }
  });
  if (rc == D_STOP_NO_ANSWER) {
    if (reports) fWrite_Msg("no answer from the agent after %d tries\n", p.m_nStopTries);
    return 0;
  }
  if (reports) {
    fWrite_Msg("%s", rc == D_STOP_FILE_GONE ? "fStopProc2\n" : "fStopProc1\n");
    fKillProc(pid.c_str());
  }
  return 1;
}

int CAgentCtl::fKill() {
  fRunKillList();
  fgRunScript(m_pstProfile->m_pstrKillScript, m_strProcName, 0);
  return 1;
}

int CAgentCtl::fWriteCommand(int command, const char* text) {
  for (int i = 0; i < kCommandTries; ++i) {
    std::string path;
    if (fgFindStatusFile(".", m_pstProfile->m_pstrStatusPrefix, &path, nullptr) != 1) return 0;
    if (BFileWrite(path.c_str(), command, 1, text) == 1) return 1;
    fgUSleep(kSecondUs);
  }
  return -1;
}

int CAgentCtl::fStartCtl(int command) {
  switch (command) {
    case D_CTL_START:
      return fStart();
    case D_CTL_STOP:
      return fStop();
    case D_CTL_KILL:
      return fKill();
    case D_CTL_PRINT_ON: {
      // The text is the terminal of standard error; without one there is nothing to echo to.
      const char* tty = ::isatty(2) == 1 ? ::ttyname(2) : nullptr;
      if (tty == nullptr || std::strlen(tty) >= D_STATUS_TTY_SIZE) {
        std::fputs("-r on needs a terminal\n", stderr);
        return 0;
      }
      if (fWriteCommand(-1, tty) != 1) return 0;
      std::fputs("debugging message console print -> on\n", stderr);
      return 1;
    }
    case D_CTL_PRINT_OFF:
      if (fWriteCommand(-1, "OFF") != 1) return 0;
      std::fputs("debugging message console print -> off\n", stderr);
      return 1;
    case D_CTL_LOGMODE: {
      if (g_strARG2[0] == '\0') {
        std::fputs("-log <MODE> input failed.(log mode not found)\n", stderr);
        return 0;
      }
      // The record's text holds 255 characters: a longer mode would be cut and set another mode.
      char text[D_STATUS_TTY_SIZE];
      if (std::snprintf(text, sizeof(text), "LOGMODE %s", g_strARG2) >= static_cast<int>(sizeof(text))) {
        std::fprintf(stderr, "-log <MODE> input failed.(log mode over %d characters)\n", D_STATUS_TTY_SIZE - 9);
        return 0;
      }
      if (fWriteCommand(-2, text) != 1) return 0;
      std::fprintf(stderr, "logging mode setting -> %s\n", g_strARG2);
      return 1;
    }
    case D_CTL_RE:
      return 1;
    default:
      return -1;
  }
}
