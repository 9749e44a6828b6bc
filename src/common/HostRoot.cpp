// Host paths under a root directory.
#include "common/HostRoot.h"

#include <cstdio>

std::string fgHostPath(const std::string& root, const char* path) {
  std::string out(root);
  if (!out.empty() && out.back() == '/') out.pop_back();
  out += path != nullptr ? path : "";
  return out;
}

int fgHostPath(const char* root, const char* path, char* out, size_t size) {
  if (out == nullptr || size == 0) return -1;
  std::string full = fgHostPath(std::string(root != nullptr ? root : ""), path);
  if (full.size() + 1 > size) {
    out[0] = '\0';
    return -1;
  }
  std::snprintf(out, size, "%s", full.c_str());
  return 1;
}
