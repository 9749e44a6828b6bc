// pagelogctl's commands: detached start, stop through the status file, kill by program name.
#include "tools/pagelogctl/CPageLogCtl.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "common/StatusFile.h"
#include "tools/shared/CtlFiles.h"
#include "tools/shared/CtlStatus.h"
#include "tools/shared/DetachedStart.h"
#include "tools/shared/ProcessWalk.h"

namespace {
const char kProgram[] = "pagelog";
const char kStatusPattern[] = "pagelog_status*";
constexpr int kStopTries = 15;
}  // namespace

void CPageLogCtl::fPrintTitle() {
  std::fputs(
      "\n"
      "Input Command Error!!\n"
      "######### Agent Usage ########\n"
      " -start {1|2} {Install Path}   : Agent start\n"
      " -stop     : Agent stop\n"
      "\n",
      stderr);
}

int CPageLogCtl::fStart(const std::vector<std::string>& args) {
  fgRemoveMatching(".", kStatusPattern);
  std::vector<std::string> argv{kProgram};
  argv.insert(argv.end(), args.begin(), args.end());
  const bool runs = !args.empty() && args.size() <= D_PAGELOG_MAX_ARGS;
  std::fflush(stderr);
  return fgStartDetached(runs ? "./pagelog" : nullptr, argv, " pagelog START.\n", " pagelog END.\n") == 1 ? 1 : 0;
}

int CPageLogCtl::fStop() {
  std::string path;
  if (fgFindStatusFileByPattern(".", kStatusPattern, &path) != 1) {
    std::fputs("agent is already dead.\n", stderr);
    return 0;
  }
  int first = 0;
  int second = 0;
  char text[D_STATUS_TTY_SIZE + 1] = "";
  if (BFileRead(path.c_str(), &first, &second, text) != 1) {
    std::fputs("status check-get PID error\n", stderr);
    return 0;
  }
  text[D_STATUS_TTY_SIZE] = '\0';
  if (first == 0) {
    std::fputs("agent is already dead\n", stderr);
    return 0;
  }
  const ST_STOP_STEPS steps{kStopTries, "agent alive check. failure\n", "waiting response from agent..\n\n"};
  if (fgStopThroughStatusFile(path, text, steps, [](const char* say) { std::fputs(say, stderr); }) ==
      D_STOP_NO_ANSWER) {
    std::fputs("pagelog is already down or pagelog is not working !!, try again\n", stderr);
    return 0;
  }
  std::fputs("pagelog DOWN.\n", stderr);
  return 1;
}

int CPageLogCtl::fKill() { return fgKillProcessesByName(m_strHostRoot, kProgram); }
