// Marestart: the master agent's restart of itself.
#include "tools/marestart/Marestart.h"

int main(int argc, char** argv) { return fgMarestartMain(argc, argv); }
