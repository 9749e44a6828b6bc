// The terminal runner: runs a shell command with its standard output and error on a
// pseudo-terminal and passes on what the terminal shows, as it comes.
#pragma once

#include <string>

// The command text: every word followed by one blank, each word whole.
std::string fgPtyRunCommand(int count, char* const* words);

// Runs command with /bin/sh -c, its standard output and error on the slave side of a new
// pseudo-terminal (standard input as the caller's). What the master side gives is written to
// outFd at once, in order, while the command runs; after the command has ended the master is
// read on until it reports the end (EIO, every holder of the slave gone) or 50 ms pass without
// data, so a background process that keeps the terminal open cannot hold the run. Returns 1
// when the command ran (whatever its status), -1 when the terminal or the child could not be
// made (the reason on standard error).
int fgPtyRun(const std::string& command, int outFd);
