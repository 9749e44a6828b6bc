// Renewer, the update tool the master agent starts.
#include "tools/renewer/CRenewer.h"

int main(int argc, char** argv) { return fgRenewerMain(argc, argv, g_stRenewer); }
