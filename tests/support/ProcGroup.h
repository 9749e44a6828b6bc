// The processes of a process group, from a walk over /proc: what a runner's group still holds.
#pragma once

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// The live processes (zombies left out) whose process group is pgid.
inline std::vector<int> PidsInGroup(int pgid) {
  std::vector<int> pids;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return pids;
  while (const dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid pgrp ...": the name may hold blanks and parentheses.
    const size_t paren = line.rfind(')');
    if (paren == std::string::npos || paren + 2 >= line.size()) continue;
    const char state = line[paren + 2];
    char* end = nullptr;
    std::strtol(line.c_str() + paren + 3, &end, 10);  // ppid
    const long group = std::strtol(end, nullptr, 10);
    if (state != 'Z' && state != 'X' && group == pgid) pids.push_back(std::atoi(e->d_name));
  }
  ::closedir(proc);
  return pids;
}
