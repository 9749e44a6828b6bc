// tavagentctl: starts, stops, kills and tunes the monitoring agent from its bin folder.
//   tavagentctl -start | -stop | -kill | -r on | -r off | -log <MODE>
#include "tools/tavagentctl/CTAVAgentCtl.h"

int main(int argc, char** argv) {
  CTAVAgentCtl ctl;
  return fgAgentCtlMain(&ctl, argc, argv);
}
