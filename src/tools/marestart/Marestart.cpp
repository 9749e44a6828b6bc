// The master agent restart: a detached child that runs orvanectl -stop, then -start.
#include "tools/marestart/Marestart.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/StdDescriptors.h"
#include "tools/shared/ToolProcess.h"
#include "tools/shared/UpdateSignals.h"

namespace {

// Prints the folder and changes into it. 1, or -1.
int fChangeToBin(const char* root) {
  const std::string dir = std::string(root) + "Orvane/bin/";
  std::fprintf(stderr, "chdir : %s\n", dir.c_str());
  return ::chdir(dir.c_str()) == 0 ? 1 : -1;
}

}  // namespace

int gfStopAgentCmd(const char* root) {
  if (fChangeToBin(root) != 1) return -1;
  std::fprintf(stderr, "system : %s\n", "./orvanectl -stop");
  if (fgToolRunArgs("./orvanectl", {"-stop"}) < 0) return -1;
  ::close_range(3, 1023, 0);
  return 1;
}

int gfStartAgentCmd(const char* root) {
  if (fChangeToBin(root) != 1) return -1;
  const std::string ctl = std::string(root) + "Orvane/bin/orvanectl";
  std::fprintf(stderr, "system : %s -start\n", ctl.c_str());
  return fgToolRunArgs(ctl.c_str(), {"-start"}) < 0 ? -1 : 1;
}

int fgMarestartMain(int argc, char** argv) {
  fgKeepStdDescriptors();
  std::fputs("forking....\n", stderr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    return 0;
  }
  if (pid > 0) {
    std::fputs("parent ....\n", stderr);
    std::fputs("parent end.\n", stderr);
    return 0;
  }
  std::fputs("child ....\n", stderr);
  fgUpdateToolSignals();
  std::fprintf(stderr, "argc ....(%d)\n", argc);
  if (argc == 2) {
    std::fprintf(stderr, "argv ....(%s)\n", argv[1]);
    gfStopAgentCmd(argv[1]);
    std::fputs("agent stoped.\n", stderr);
    gfStartAgentCmd(argv[1]);
    std::fputs("agent started.\n", stderr);
  }
  std::fputs("child end.\n", stderr);
  return 1;
}
