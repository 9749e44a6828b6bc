// xferrecv: receives one file from a manager's file server and puts it in place.
#pragma once

#include <string>

// Creates path and its missing parents with mode 0770. Returns 0 when it exists (or was made),
// else the error number after the log line ("mkdir failed[%s]\n" or "open failed[%s]\n").
class CXferSession;
int fMakeDirectory(CXferSession& session, const std::string& path);

// Runs one reception with the command line argv (argc entries, argv[0] the program) and dir as
// working directory of its relative files. Returns the exit status: 1 after a transfer that got
// as far as its outcome (success or not: the check file "RecvChkFile<id>" tells), 0 when it
// ended early (logged), 1 on a usage error.
int fgXferRecvRun(const std::string& dir, int argc, char** argv);
