// macscan: prints the MAC address of the host's first interface, every interface's MAC or IPv4
// address, or one IPv4 address chosen by preferred network prefixes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The command line: -net=<prefix,...>, -all, -netdeny=<prefix,...>, in any order, each known by
// its leading text; other words are passed over.
struct MacscanOptions {
  bool ipMode = false;              // -net= or -netdeny= given
  bool all = false;                 // -all
  std::vector<std::string> net;     // preferred prefixes, in order (a later -net= replaces)
  std::vector<std::string> deny;    // refused prefixes (a later -netdeny= writes from slot 1 on)
};

void fgMacscanOptions(int argc, char** argv, MacscanOptions* options);

// The address chosen among addrs (in interface order): the first one that begins with the
// earliest -net= prefix, leaving out those that begin with a -netdeny= prefix; empty when none
// qualifies.
std::string fgMacscanChoose(const std::vector<std::string>& addrs, const MacscanOptions& options);

// Reads the kernel's interface list and prints what the options ask for to out. 0 after the
// list was read; -1 when the socket cannot be opened or the list cannot be read (nothing
// printed).
int fMacscan(const MacscanOptions& options, FILE* out);
