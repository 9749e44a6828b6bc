// pagelogctl: starts, stops and kills the web logger pagelog from the current folder.
//   pagelogctl -start [ARG [ARG [ARG]]] | -stop | -kill
#include <cstring>
#include <string>
#include <vector>

#include "common/StdDescriptors.h"
#include "tools/pagelogctl/CPageLogCtl.h"

namespace {
constexpr size_t kCommandMax = 31;
}

int main(int argc, char** argv) {
  fgKeepStdDescriptors();
  CPageLogCtl ctl;
  const char* command = argc >= 2 ? argv[1] : "";
  if (std::strlen(command) > kCommandMax) command = "";
  if (std::strcmp(command, "-start") == 0) {
    ctl.fStart(std::vector<std::string>(argv + 2, argv + argc));
  } else if (std::strcmp(command, "-stop") == 0) {
    ctl.fStop();
  } else if (std::strcmp(command, "-kill") == 0) {
    ctl.fKill();
  } else {
    ctl.fPrintTitle();
  }
  return 0;
}
