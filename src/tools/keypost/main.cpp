// Keypost: the master agent key told to the update server.
#include "tools/keypost/Keypost.h"

int main(int argc, char** argv) { return fgKeypostMain(argc, argv); }
