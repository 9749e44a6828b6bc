// Helpers of the metric tests: fixture roots, a temporary run-time tree with a stand-in timed
// runner, and a scoped working directory.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/TempDir.h"

// The fixture tree of one case under tests/fixtures/host.
inline std::string FixtureRoot(const std::string& name) {
  return std::string(ORV_SOURCE_DIR) + "/tests/fixtures/host/" + name;
}

// Runs a shell command and returns its standard output.
inline std::string Capture(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The value of a /proc/meminfo label of this host in KB; 0 when it is not there.
inline unsigned long long MemInfoKb(const std::string& label) {
  const std::string text = Capture("cat /proc/meminfo");
  const std::string key = "\n" + label + ":";
  const size_t at = ("\n" + text).find(key);
  return at == std::string::npos ? 0 : std::stoull(text.substr(at + label.size() + 1));
}

// Runs the test from another working directory and returns to the old one at the end.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir) {
    char buf[4096];
    if (getcwd(buf, sizeof(buf)) != nullptr) m_old = buf;
    m_ok = chdir(dir.c_str()) == 0;
  }
  ~ScopedChdir() {
    if (!m_old.empty() && chdir(m_old.c_str()) != 0) {
    }
  }
  bool ok() const { return m_ok; }

 private:
  std::string m_old;
  bool m_ok = false;
};

// A run-time tree: utils/ETC/Runto (drops its limit and runs the command), TAVAgent/bin with
// shell/LINUX, and TAVAgent/aproc/shell. bin() is the agent's working directory.
class RunTree {
 public:
  RunTree() {
    m_dir.write("TAVAgent/aproc/shell/.keep", "");
    m_dir.write("TAVAgent/bin/.keep", "");
    script("utils/ETC/Runto", "#!/bin/sh\nshift\nexec \"$@\"\n");
  }
  std::string bin() const { return m_dir.file("TAVAgent/bin"); }
  // Writes an executable file under the tree.
  std::string script(const std::string& rel, const std::string& body) const {
    std::string path = m_dir.write(rel, body);
    chmod(path.c_str(), 0755);
    return path;
  }
  std::string aproc(const std::string& name) const { return m_dir.file("TAVAgent/aproc/shell/" + name); }
  const TempDir& dir() const { return m_dir; }

 private:
  TempDir m_dir;
};
