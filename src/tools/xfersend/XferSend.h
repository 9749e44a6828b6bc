// xfersend: sends one local file to a manager's file server.
#pragma once

#include <string>

// Runs one send with the command line argv (argc entries, argv[0] the program) and dir as
// working directory of its relative files. Returns the exit status: 1 after a transfer that
// got as far as its outcome (the check file "SendChkFile<id>" tells success), 0 when it ended
// early (logged), 1 on a usage error.
int fgXferSendRun(const std::string& dir, int argc, char** argv);
