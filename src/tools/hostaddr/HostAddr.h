// The address probe: the local IPv4 address with which this host reaches a server, found by
// connecting to it.
#pragma once

// One run of hostaddr with its arguments (argv[0] the program, then the server's address and
// port). Prints "LOCALIP=<address>" (no newline) to standard output after a connect within 5
// seconds, the failure to standard error. Returns the exit status: 1 on argument and signal
// set-up errors, else 0.
int fgHostAddrRun(int argc, char** argv);
