// Looking at processes from tests.
#pragma once

#include <fstream>
#include <string>

// True while the process runs (a zombie counts as ended).
inline bool ProcessRunning(int pid) {
  if (pid <= 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}
