// The agent set restart: stop, kill what is left, start.
#include "tools/restartall/CRestartall.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/StdDescriptors.h"
#include "tools/shared/ProcessWalk.h"
#include "tools/shared/ToolProcess.h"
#include "tools/shared/UpdateSignals.h"

namespace {

constexpr long kSecond = 1000000L;
// The waits after the stop and after the kill.
constexpr long kStopWaitUs = 10 * kSecond;
constexpr long kKillWaitUs = 2 * kSecond;

// The names fKillProcess goes through, in order.
const char* const kAgentNames[] = {"ORVANE", "TAVAGENT", "TRENAGENT", "WEVAGENT"};

}  // namespace

CRestartall::CRestartall() : CAgentSetStop(256, "Restartall.log", D_READ_WHOLE), m_nCloseInherited(0) {
  // Nothing of the restart goes to the update server.
  m_nSendTexts = 0;
}

int CRestartall::fMakeConf(const char* home) { return fMakeConfFile(std::string(home) + "../Orvane/conf/MasterAgent.conf"); }

int CRestartall::fRunCtl(const char* home, const char* option) {
  // The child changes folder before the program is looked up, so "./orvanectl" is the one there.
  const std::string dir = std::string(home) + "../Orvane/bin";
  return fgToolRunArgs("./orvanectl", {option}, nullptr, false, dir.c_str());
}

int CRestartall::fKill(pid_t pid) { return ::kill(pid, SIGKILL) == 0 ? 1 : -1; }

int CRestartall::fKillProcess(const char* file) {
  if (m_nCloseInherited != 0) ::close_range(3, 1023, 0);
  std::vector<pid_t> pids;
  int rc = 1;
  for (const char* name : kAgentNames) {
    pids.clear();
    if (fgFindProcessesByName(m_strHostRoot, name, &pids) < 0) {
      rc = -1;
      break;
    }
    for (pid_t pid : pids) {
      pid_t checked = 0;
      if (fgKillablePid(std::to_string(pid), &checked)) fKill(checked);
    }
  }
  if (file != nullptr) ::unlink(file);
  return rc;
}

int CRestartall::fCheckProc(const char* file) {
  std::vector<pid_t> pids;
  const int found = fgFindProcessesByName(m_strHostRoot, kAgentNames[0], &pids);
  if (file != nullptr) ::unlink(file);
  return found;
}

int CRestartall::fStartRestart(const char* home) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid > 0) return 0;
  // A crash ends the child with its line in the log and a status other than 0.
  fgUpdateToolSignals();
  fRunRestart(home);
  return 1;
}

int CRestartall::fRunRestart(const char* home) {
  const std::string bin = std::string(home) + "bin/";
  if (bin.size() >= sizeof(m_strToolHome)) return 0;
  std::snprintf(m_strToolHome, sizeof(m_strToolHome), "%s", bin.c_str());
  m_nFileOpenFlag = 0;
  if (fMakeConf(home) != 1) {
    fLog("fMakeConf failed(%s)", home);
    return 0;
  }
  if (fSaveProcName() != 1) {
    fLog("fSaveProcName failed");
    return 0;
  }
  fRunCtl(home, "-stop");
  fgUSleep(kStopWaitUs);
  fLog("fStopAgentCmd");
  fStopAgentCmdPS();
  fgUSleep(kKillWaitUs);
  fRunCtl(home, "-start");
  fLog("OV_START[cd %s../Orvane/bin;./orvanectl -start]", home);
  return 1;
}

int fgRestartallMain(int argc, char** argv) {
  fgKeepStdDescriptors();
  if (argc != 2) {
    std::fputs("usage error\n", stderr);
    return 0;
  }
  CRestartall restart;
  restart.m_nCloseInherited = 1;
  restart.fStartRestart(argv[1]);
  return 0;
}
