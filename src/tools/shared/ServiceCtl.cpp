// The commands of sievelogctl and ftpshipctl: detached start, kill by exact program name, usage.
#include "tools/shared/ServiceCtl.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/shared/CtlFiles.h"
#include "tools/shared/DetachedStart.h"
#include "tools/shared/ProcessWalk.h"

int fgServiceCtlStart(const ST_SERVICE_CTL_PROFILE& profile, const char* conf) {
  if (profile.m_pstrRemove != nullptr) fgRemoveMatching(".", profile.m_pstrRemove);
  const std::vector<std::string> argv{profile.m_pstrName, conf != nullptr ? conf : ""};
  std::fflush(nullptr);
  return fgStartDetached(profile.m_pstrProgram, argv, nullptr, nullptr) == 1 ? 1 : -1;
}

int fgServiceCtlKill(const ST_SERVICE_CTL_PROFILE& profile, const std::string& root) {
  return fgKillProcessesByName(root, profile.m_pstrName);
}

void fgServiceCtlUsage(const ST_SERVICE_CTL_PROFILE& profile) {
  std::fputs("\nInput Command Error!!\n######### Agent Usage ########\n", stderr);
  std::fputs(profile.m_pstrStartUsage, stderr);
  std::fputs(" -kill     : Agent stop\n\n", stderr);
}

int fgServiceCtlMain(const ST_SERVICE_CTL_PROFILE& profile, int argc, char** argv) {
  const char* command = argc >= 2 && argv[1] != nullptr ? argv[1] : "";
  if (std::strlen(command) > D_SERVICE_CTL_COMMAND_MAX) command = "";
  if (std::strcmp(command, "-start") == 0 && argc >= 3) {
    fgServiceCtlStart(profile, argv[2]);
  } else if (std::strcmp(command, "-kill") == 0) {
    fgServiceCtlKill(profile, "");
  } else {
    fgServiceCtlUsage(profile);
  }
  return 0;
}
