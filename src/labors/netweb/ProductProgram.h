// Running a product's own program for a detector. The program lies in a folder that the
// product's account may control, so it never runs as root on that account's say: it runs as
// the owner of its file, and as root only when root owns the file and every folder above it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The time a product program may take, in seconds; then its process group is killed.
constexpr int kProductProgramLimit = 10;

// Who a program runs as: the agent's own credentials (keep) or an account's.
struct ProductAccount {
  bool keep = true;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

// Decides whether the program at path may run and as whom. The path is resolved (symbolic
// links followed) into *real. The file must be a regular file that group and others cannot
// write. Owned by root: it runs with the agent's credentials only when no folder from "/" down
// to it belongs to another user or is writable by group or others (sticky folders aside).
// Owned by another account: a root agent runs it as that account (its uid, primary group and
// groups from the account files), an agent of that same uid runs it as itself, any other agent
// does not run it; an owner without an account entry does not run. 1 with *account set, -1
// refused (the reason in *why).
int fgProductProgramAccount(const char* path, std::string* real, ProductAccount* account, std::string* why);

// Runs the program at path with one argument (null: none) without a shell: standard input on
// /dev/null, standard output and error into outFile (created or emptied, never through a
// symbolic link), in a process group of its own, as fgProductProgramAccount decides. Waits at
// most limitSeconds on the monotonic clock seam, then kills the group and empties outFile, so a
// stopped program leaves no line to read. 1 ended; 0 stopped at the limit; -1 not started
// (refused, outFile not made, or the program could not be executed).
int fgRunProductProgram(const char* path, const char* arg, const char* outFile, int limitSeconds = kProductProgramLimit);
