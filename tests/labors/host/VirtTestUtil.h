// Helpers of the hypervisor labor tests: a run-time tree whose agent bin folder is the working
// directory for the test's lifetime (the labors and their scripts use paths relative to it),
// output files replaced whole with a chosen modification time, stand-in scripts and commands,
// and the dist scripts and fixtures.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "support/TempDir.h"

inline std::string VirtFixture(const std::string& rel) {
  return std::string(ORV_SOURCE_DIR) + "/tests/fixtures/virt/" + rel;
}
inline std::string DistShell(const std::string& name) {
  return std::string(ORV_SOURCE_DIR) + "/dist/tree/TAVAgent/bin/shell/LINUX/" + name;
}

// <tmp>/TAVAgent/bin (the working directory while the tree lives), <tmp>/TAVAgent/aproc/shell,
// <tmp>/utils/ETC/Runto (the shipped timed runner) and <tmp>/path, a folder of stand-in
// commands for the scripts' PATH.
class VirtTree {
 public:
  VirtTree() {
    m_dir.write("TAVAgent/aproc/shell/.keep", "");
    m_dir.write("path/.keep", "");
    Exec("utils/ETC/Runto", ReadFile(std::string(ORV_SOURCE_DIR) + "/dist/tree/utils/ETC/Runto"));
    m_dir.write("TAVAgent/bin/shell/LINUX/.keep", "");
    char buf[4096];
    if (::getcwd(buf, sizeof(buf)) != nullptr) m_old = buf;
    EXPECT_EQ(::chdir(m_dir.file("TAVAgent/bin").c_str()), 0);
  }
  ~VirtTree() {
    if (!m_old.empty() && ::chdir(m_old.c_str()) != 0) ADD_FAILURE() << "chdir back failed";
  }
  VirtTree(const VirtTree&) = delete;
  VirtTree& operator=(const VirtTree&) = delete;

  // An executable file under the tree.
  std::string Exec(const std::string& rel, const std::string& body) const {
    const std::string path = m_dir.write(rel, body);
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // A script of the agent's shell/LINUX folder.
  std::string Script(const std::string& name, const std::string& body) const {
    return Exec("TAVAgent/bin/shell/LINUX/" + name, body);
  }
  // The shipped script of that name, copied into the tree with the part the scripts share.
  void ShipScript(const std::string& name) const {
    Script(name, ReadFile(DistShell(name)));
    Script("virt_gather.sh", ReadFile(DistShell("virt_gather.sh")));
  }
  // A stand-in command on the scripts' PATH.
  void Command(const std::string& name, const std::string& body) const { Exec("path/" + name, body); }

  std::string Shell(const std::string& name) const { return m_dir.file("TAVAgent/aproc/shell/" + name); }
  std::string Text(const std::string& name) const { return ReadFile(Shell(name)); }
  bool Exists(const std::string& name) const {
    struct stat st;
    return ::stat(Shell(name).c_str(), &st) == 0;
  }
  // Replaces aproc/shell/<name> whole; a modification time of 0 keeps the one the write gave.
  void Put(const std::string& name, const std::string& text, time_t mtime = 0) const {
    const std::string tmp = m_dir.write("TAVAgent/aproc/shell/." + name + ".new", text);
    if (mtime != 0) Touch(tmp, mtime);
    std::rename(tmp.c_str(), Shell(name).c_str());
  }
  void Remove(const std::string& name) const { std::remove(Shell(name).c_str()); }
  void SetMtime(const std::string& name, time_t mtime) const { Touch(Shell(name), mtime); }

  // Runs a shell script from the bin folder with the stand-in folder first on PATH (or PATH
  // alone set to it, when only is true), extra environment assignments before it. Its status.
  int Run(const std::string& script, bool only = false, const std::string& env = "") const {
    const std::string path = only ? m_dir.file("path") : m_dir.file("path") + ":" + std::getenv("PATH");
    const std::string cmd = env + " PATH='" + path + "' /bin/sh '" + script + "' > '" + m_dir.file("run.out") + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  std::string RunOutput() const { return ReadFile(m_dir.file("run.out")); }
  // Links the named system commands into the stand-in folder, for a PATH that holds only it.
  void LinkCommands(std::initializer_list<const char*> names) const {
    for (const char* n : names) {
      for (const char* d : {"/usr/bin/", "/bin/"}) {
        const std::string from = std::string(d) + n;
        if (::access(from.c_str(), X_OK) == 0) {
          if (::symlink(from.c_str(), m_dir.file(std::string("path/") + n).c_str()) != 0) ADD_FAILURE() << n;
          break;
        }
      }
    }
  }
  const TempDir& dir() const { return m_dir; }

 private:
  static void Touch(const std::string& path, time_t mtime) {
    struct timespec times[2];
    times[0].tv_sec = mtime;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }

  TempDir m_dir;
  std::string m_old;
};

// The separators of a table string shown as "<|>" and "<~>" (Visible of HostLaborTestUtil.h).
inline std::string Row(std::initializer_list<const char*> fields, bool header = false) {
  std::string out = header ? "" : "<|>";
  for (const char* f : fields) out += std::string(f) + "<~>";
  return out;
}
