// A temporary run-time tree of the monitoring agent for the inventory collector gathrix: its
// configuration, its aproc/shell and log folders, stand-in or shipped gather scripts, and the
// program run from the bin folder.
#pragma once

#include <sys/stat.h>

#include <string>

#include "ToolTest.h"
#include "support/TempDir.h"

namespace gathrixtest {

const std::string kProgram = ORV_GATHRIX;
const std::string kShipped = ORV_SOURCE_DIR "/dist/tree/TAVAgent/bin/shell/LINUX/";
const std::string kFixtures = ORV_SOURCE_DIR "/tests/fixtures/inventory/";

// The separators written readably: "^" row separator, "~" field separator, "]" list separator.
inline std::string Bytes(const std::string& readable) {
  std::string out;
  for (char c : readable) {
    if (c == '^') {
      out.append("\x03\x1f\x7c");
    } else if (c == '~') {
      out.append("\x03\x1f\x7e");
    } else if (c == ']') {
      out.append("\x03\x1f\x5d");
    } else {
      out.push_back(c);
    }
  }
  return out;
}

class GathrixTree {
 public:
  // extraConf: more "KEY=value\n" lines of TAVAgent.conf; withConf false: no configuration.
  explicit GathrixTree(const std::string& extraConf = "", bool withConf = true) {
    m_dir.write("TAVAgent/aproc/shell/.keep", "");
    m_dir.write("TAVAgent/log/.keep", "");
    m_dir.write("TAVAgent/bin/shell/LINUX/.keep", "");
    if (withConf) {
      m_dir.write("TAVAgent/conf/TAVAgent.conf", "TAV_AGENT_HOME_PATH=" + m_dir.file("TAVAgent/") +
                                                     "\nLOG_PATH=log/\nLOG_MODE=DEBUG\n" + extraConf);
    }
  }
  const TempDir& dir() const { return m_dir; }
  std::string bin() const { return m_dir.file("TAVAgent/bin"); }
  std::string shell(const std::string& name) const { return m_dir.file("TAVAgent/aproc/shell/" + name); }
  // A stand-in gather script of shell/LINUX.
  void Script(const std::string& name, const std::string& body) const {
    tooltest::Script(m_dir, "TAVAgent/bin/shell/LINUX/" + name, "#!/bin/sh\n" + body);
  }
  // The shipped script of that name, in place.
  void Shipped(const std::string& name) const {
    const std::string to = m_dir.file("TAVAgent/bin/shell/LINUX/" + name);
    tooltest::Sh("cp '" + kShipped + name + "' '" + to + "'");
  }
  // Runs "gathrix args" from bin (env: "NAME=value ..." put in front): the exit status; its
  // standard output and error in *out and *err.
  int Run(const std::string& args, std::string* out = nullptr, std::string* err = nullptr,
          const std::string& env = "") const {
    const int rc = tooltest::Sh("cd '" + bin() + "' && " + env + " timeout 60 '" + kProgram + "' " + args + " > '" +
                                m_dir.file("out") + "' 2> '" + m_dir.file("err") + "'");
    if (out != nullptr) *out = ReadFile(m_dir.file("out"));
    if (err != nullptr) *err = ReadFile(m_dir.file("err"));
    return rc;
  }
  // Everything logged so far.
  std::string Log() const { return FolderText(m_dir.file("TAVAgent/log")); }

 private:
  TempDir m_dir;
};

}  // namespace gathrixtest
