// The control programs of the column logger and the FTP sender (sievelogctl, ftpshipctl): one
// design, driven by a profile that holds the few differences. Each run does one command in the
// current folder, which is the controlled program's, and ends with status 0.
#pragma once

#include <string>

// Everything in which the two control programs differ.
struct ST_SERVICE_CTL_PROFILE {
  const char* m_pstrProgram;     // the program started, in the current folder ("./sievelog")
  const char* m_pstrName;        // its argv[0] and the exact program name -kill ends ("sievelog")
  const char* m_pstrRemove;      // left-overs removed before a start ("sievelog_status*"), or null
  const char* m_pstrStartUsage;  // the usage line of -start
};

// Longest first argument taken as a command.
constexpr size_t D_SERVICE_CTL_COMMAND_MAX = 31;

// Removes the profile's left-overs (files and links matching the pattern, by unlink) and starts
// the program detached (its own session, descriptors 0 to 2 kept, every other one closed) with
// the configuration path as its only argument. 1 once the program's process exists, -1 when a
// process could not be made. A program that cannot be executed ends its process unnoticed.
int fgServiceCtlStart(const ST_SERVICE_CTL_PROFILE& profile, const char* conf);

// SIGKILL to every process whose program name is exactly the profile's name, found by a walk
// over root/proc (root empty in production); never the calling process. Returns the number
// killed, -1 when /proc can't be read.
int fgServiceCtlKill(const ST_SERVICE_CTL_PROFILE& profile, const std::string& root);

// The usage text on standard error.
void fgServiceCtlUsage(const ST_SERVICE_CTL_PROFILE& profile);

// The whole program: "-start <conf>" or "-kill"; anything else (no argument, another word, a
// first argument over 31 characters, -start without a path) prints the usage. Returns 0.
int fgServiceCtlMain(const ST_SERVICE_CTL_PROFILE& profile, int argc, char** argv);
