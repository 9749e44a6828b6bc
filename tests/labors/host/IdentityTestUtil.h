// Helpers of the OS, server and PCI labor tests: a run-time tree holding copies of the
// shipped scripts and a folder of command stand-ins that those scripts find first.
#pragma once

#include <cstdlib>
#include <string>

#include "metrics/MetricTestUtil.h"
#include "support/TempDir.h"

// Puts a directory in front of PATH for the test's lifetime.
class ScopedPathFront {
 public:
  explicit ScopedPathFront(const std::string& dir) : m_old(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "") {
    ::setenv("PATH", (dir + ":" + m_old).c_str(), 1);
  }
  ~ScopedPathFront() { ::setenv("PATH", m_old.c_str(), 1); }

 private:
  std::string m_old;
};

// The shipped scripts copied into a run-time tree, the agent's bin as working directory, and
// a folder of command stand-ins (cmd/).
struct ScriptTree {
  ScriptTree() {
    for (const char* s : {"shell/ntpq.sh", "shell/ntpq_chronyc.sh", "shell/ntpq_chronyc_exe.sh",
                          "shell/LINUX/OSVersion.sh", "shell/LINUX/OSInfoLIN.sh", "shell/LINUX/dmidecode.sh",
                          "shell/LINUX/Uptime.sh", "shell/LINUX/pcilist.sh"}) {
      tree.script(std::string("TAVAgent/bin/") + s,
                  ReadFile(std::string(ORV_SOURCE_DIR) + "/dist/tree/TAVAgent/bin/" + s));
    }
    tree.dir().write("cmd/.keep", "");
  }
  // Writes the stand-in cmd/<name> with a shell body.
  void Command(const std::string& name, const std::string& body) const {
    tree.script("cmd/" + name, "#!/bin/sh\n" + body);
  }
  std::string CommandDir() const { return tree.dir().file("cmd"); }
  // Runs a script of the tree from bin with the stand-ins first on the PATH (and a host root);
  // its standard output and error.
  std::string Run(const std::string& script, const std::string& root = "") const {
    return Capture("PATH='" + CommandDir() + "':/usr/bin:/bin ORV_HOST_ROOT='" + root + "' " + script + " 2>&1");
  }

  RunTree tree;
  ScopedChdir cwd{tree.bin()};
};
