// A run-time tree for logger tests: <tmp>/AG/bin as working directory, <tmp>/AG/log for the
// files, stand-ins of the timed runner and the recent-file script that record their calls.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "Poll.h"

// 14 December 2026 10:11:12 UTC (tests run with TZ=UTC).
constexpr long long kDec14At101112 = 1797243072LL;
// 14 December 2026 23:59:58 UTC.
constexpr long long kDec14At235958 = 1797292798LL;

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

class LogTree : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"utils/ETC", "utils/INSTALL", "AG/bin", "AG/log", "AG/aproc/shell"}) {
      tmp.write(std::string(d) + "/.keep", "");
    }
    // The timed runner's stand-in records its arguments, one call a line.
    Script("utils/ETC/Runto", "#!/bin/sh\necho \"$*\" >> '" + tmp.file("runto.rec") + "'\n");
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    saved = cwd;
    ASSERT_EQ(::chdir(tmp.file("AG/bin").c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(::chdir(saved.c_str()), 0); }

  void Script(const std::string& relative, const std::string& body) {
    ::chmod(tmp.write(relative, body).c_str(), 0755);
  }
  std::string Log(const std::string& name) const { return ReadFile(tmp.file("AG/log/" + name)); }
  bool HasLog(const std::string& name) const { return Exists(tmp.file("AG/log/" + name)); }
  std::vector<std::string> RuntoCalls() const { return Lines(ReadFile(tmp.file("runto.rec"))); }
  // Waits until the runner was called n times (its stand-in runs in the background).
  bool WaitForRunto(size_t n) const { return WaitUntil([&] { return RuntoCalls().size() >= n; }); }

  TempDir tmp;
  std::string saved;
};
