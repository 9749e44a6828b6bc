// Temporary directories for tests.
#include "support/TempDir.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace {
int RemoveOne(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void MakeParents(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
  }
}
}  // namespace

TempDir::TempDir() : TempDir(std::string()) {}

TempDir::TempDir(const std::string& base) {
  const char* env = std::getenv("TMPDIR");
  const std::string folder = !base.empty() ? base : env != nullptr && *env != '\0' ? env : "/tmp";
  std::string tmpl = folder + "/orv-test-XXXXXX";
  if (::mkdtemp(&tmpl[0]) == nullptr) ADD_FAILURE() << "mkdtemp failed for " << tmpl;
  m_path = tmpl;
}

TempDir::~TempDir() {
  if (!m_path.empty()) ::nftw(m_path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
  std::string full = file(relative);
  MakeParents(full);
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << content;
  return full;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string FolderText(const std::string& dir) {
  std::string all;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') all += ReadFile(dir + "/" + e->d_name);
    }
    ::closedir(d);
  }
  return all;
}
