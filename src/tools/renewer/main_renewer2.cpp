// Renewer2, the update tool for the older platform keys (HTTP/1.1).
#include "tools/renewer/CRenewer.h"

int main(int argc, char** argv) { return fgRenewerMain(argc, argv, g_stRenewer2); }
