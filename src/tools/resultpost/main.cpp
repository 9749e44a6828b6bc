// Resultpost: the result report the master agent runs after applying a configuration answer.
#include "tools/resultpost/CResultpost.h"

int main(int argc, char** argv) { return fgResultpostMain(argc, argv); }
