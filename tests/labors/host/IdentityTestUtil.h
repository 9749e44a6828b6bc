// Helpers of the OS, server and PCI labor tests: a run-time tree holding copies of the
// shipped scripts and a folder of command stand-ins that those scripts find first, and the
// facts of this host as its own tools give them.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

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
                          "shell/LINUX/Uptime.sh", "shell/LINUX/pcilist.sh", "shell/LINUX/NICInfoLinux.sh",
                          "shell/NFSCall.sh"}) {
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

// Facts of this host as its own tools give them.

// The text without its trailing newlines.
inline std::string Chomp(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// PRETTY_NAME of this host's os-release, unquoted; empty without one.
inline std::string PrettyName() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    const std::string text = ReadFile(path);
    if (text.empty()) continue;
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? text.size() : end + 1;
      if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
      line = line.substr(12);
      if (line.size() >= 2 && (line[0] == '"' || line[0] == '\'') && line.back() == line[0]) {
        line = line.substr(1, line.size() - 2);
      }
      std::string out;
      for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        out += line[i];
      }
      return out;
    }
  }
  return "";
}

// Boot time as `uptime -s` gives it, in seconds since the epoch; -1 when it can't be read.
inline long long BootTimeOfUptimeS() {
  const std::string text = Chomp(Capture("uptime -s"));
  struct tm tm {};
  if (strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm) == nullptr) return -1;
  tm.tm_isdst = -1;
  return static_cast<long long>(std::mktime(&tm));
}

// One device of `lspci -mm`: its class and its vendor and device names.
struct LspciDevice {
  std::string type, name;
};

inline std::vector<LspciDevice> Lspci() {
  std::vector<LspciDevice> out;
  const std::string text = Capture("lspci -mm 2>/dev/null");
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    std::vector<std::string> quoted;
    for (size_t q = line.find('"'); q != std::string::npos; q = line.find('"', q + 1)) {
      const size_t close = line.find('"', q + 1);
      if (close == std::string::npos) break;
      quoted.push_back(line.substr(q + 1, close - q - 1));
      q = close;
    }
    if (quoted.size() >= 3) out.push_back({quoted[0], quoted[1] + " " + quoted[2]});
  }
  return out;
}

// A listing text as the PCI labor stores it: "::" is written ":" by the listing script, and a
// text of one character or none is the empty item.
inline std::string PciItemText(std::string text) {
  for (size_t at; (at = text.find("::")) != std::string::npos;) text.erase(at, 1);
  return text.size() <= 1 ? std::string() : text;
}
