// Restartall: the agent set restart the monitoring agent runs.
#include "tools/restartall/CRestartall.h"

int main(int argc, char** argv) { return fgRestartallMain(argc, argv); }
