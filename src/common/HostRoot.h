// The host-root seam: every absolute host path (/proc, /sys, /etc, /var) is built here by
// prefixing a root directory, empty in production. Objects keep their root and take it by a
// setter; tests point it at a fixture tree.
#pragma once

#include <string>

// root + path, for an absolute path ("/proc/stat"); the path alone when root is empty.
std::string fgHostPath(const std::string& root, const char* path);

// The same into a fixed buffer of size bytes; returns 1, or -1 (buffer cleared) when the
// result does not fit.
int fgHostPath(const char* root, const char* path, char* out, size_t size);
