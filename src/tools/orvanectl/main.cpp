// orvanectl: starts, stops, kills and tunes the master agent from its bin folder.
//   orvanectl -start | -stop | -kill | -r on | -r off | -log <MODE> | -re
#include "tools/orvanectl/COrvaneCtl.h"

int main(int argc, char** argv) {
  COrvaneCtl ctl;
  return fgAgentCtlMain(&ctl, argc, argv);
}
