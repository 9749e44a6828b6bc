// Renewer3, the update tool that writes renewer.end (HTTP/1.0).
#include "tools/renewer/CRenewer.h"

int main(int argc, char** argv) { return fgRenewerMain(argc, argv, g_stRenewer3); }
