// What the master's benchmarks share: a run-time tree with the master's top unit and TCP unit
// on given configuration files (the table labor and the reply sink come from EventUnitBench.h).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "messaging/CQapData.h"
#include "messaging/CVorMsg.h"
#include "orvane/CDTCPManagerUnit.h"
#include "orvane/CDUnitManagerUnit.h"
#include "EventUnitBench.h"

namespace bench {

inline void Write(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return;
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// A temporary tree with the master's folders and the extra ones (relative, e.g. "/TAVAgent"),
// and, once Start is called, the master's units on the files written into it: the top unit's
// registry loaded and the TCP unit initialised on it. From Start on the working directory is the
// master's bin folder; the tree goes with this object.
class MasterTree {
 public:
  explicit MasterTree(const std::vector<std::string>& folders = {}) {
    char tmpl[] = "/tmp/orv-bench-XXXXXX";
    m_dir = ::mkdtemp(tmpl);
    for (const char* d : {"/Orvane", "/Orvane/bin", "/Orvane/conf", "/Orvane/log", "/Orvane/aproc"}) {
      ::mkdir((m_dir + d).c_str(), 0755);
    }
    for (const std::string& d : folders) ::mkdir((m_dir + d).c_str(), 0755);
  }
  ~MasterTree() {
    m_tmu.reset();
    m_top.reset();
    if (!m_oldCwd.empty() && ::chdir(m_oldCwd.c_str()) != 0) std::abort();
    std::system(("rm -rf '" + m_dir + "'").c_str());
  }
  // Starts the units once the tree holds every file they read.
  void Start() {
    char cwd[PATH_MAX];
    m_oldCwd = ::getcwd(cwd, sizeof(cwd)) != nullptr ? cwd : ".";
    if (::chdir((m_dir + "/Orvane/bin").c_str()) != 0) std::abort();
    m_top = std::make_unique<CDUnitManagerUnit>();
    if (m_top->fDMakeConfManager() != 1) std::abort();
    m_tmu = std::make_unique<CDTCPManagerUnit>();
    m_tmu->fAddUnit("ORVANE", m_top.get());
    if (m_tmu->fInitUnit(m_top->fGetPropManager()) != 1) std::abort();
  }
  const std::string& Dir() const { return m_dir; }
  CDTCPManagerUnit* Tmu() { return m_tmu.get(); }
  CPropManager* Registry() { return m_top->fGetPropManager(); }

 private:
  std::string m_dir;
  std::string m_oldCwd;
  std::unique_ptr<CDUnitManagerUnit> m_top;
  std::unique_ptr<CDTCPManagerUnit> m_tmu;
};

}  // namespace bench
