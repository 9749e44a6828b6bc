// Confpull: the configuration download the master agent runs in its virtual-agent mode.
#include "tools/confpull/CConfpull.h"

int main(int argc, char** argv) { return fgConfpullMain(argc, argv); }
