// Helpers of the network interface labor tests: the test process moved into a network and
// mount namespace of its own (with its own /sys and the loopback up) for its lifetime, shell
// commands run there, and an interface labor in a run-time tree.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "HostLaborTestUtil.h"
#include "labors/host/CInterfaceInfoLabor.h"
#include "metrics/MetricGlobals.h"
#include "metrics/MetricTestUtil.h"
#include "support/NetNamespace.h"

namespace iflabor {

inline int Quiet(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// The calling (main) thread, so the whole process as /proc/self sees it, in new network and
// mount namespaces until the end of the scope; /sys is mounted anew there. Call before any
// thread starts. ok() false when the process may not (not root, no ip command).
class OwnNetns {
 public:
  OwnNetns()
      : m_nNet(open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC)), m_nMnt(open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC)) {
    m_bOk = m_nNet >= 0 && m_nMnt >= 0 && Quiet("command -v ip") == 0 && unshare(CLONE_NEWNET | CLONE_NEWNS) == 0 &&
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount("sysfs", "/sys", "sysfs", 0, nullptr) == 0 && LoopbackUp();
  }
  ~OwnNetns() {
    if (m_nNet >= 0 && setns(m_nNet, CLONE_NEWNET) != 0) std::abort();
    if (m_nMnt >= 0 && setns(m_nMnt, CLONE_NEWNS) != 0) std::abort();
    if (m_nNet >= 0) close(m_nNet);
    if (m_nMnt >= 0) close(m_nMnt);
  }
  OwnNetns(const OwnNetns&) = delete;
  OwnNetns& operator=(const OwnNetns&) = delete;
  bool ok() const { return m_bOk; }
  // Runs the commands (one per line) with sh; true when all succeeded.
  static bool Run(const std::string& script) { return Quiet("set -e\n" + script) == 0; }

 private:
  int m_nNet;
  int m_nMnt;
  bool m_bOk = false;
};

// An interface labor in a run-time tree that holds the bandwidth script (of dist, or a stand-in
// body) and a Runto that runs its command as it is.
struct IfLabor {
  SettingsReset settings;
  RunTree tree;
  ScopedChdir cwd{tree.bin()};
  std::unique_ptr<CInterfaceInfoLabor> labor;

  explicit IfLabor(int strType = 0, const std::string& bandwidthScript = "") {
    g_nInterfaceStrType = strType;
    tree.script("TAVAgent/bin/shell/LINUX/ifname_bandwidth_duplex.sh",
                bandwidthScript.empty()
                    ? ReadFile(std::string(ORV_SOURCE_DIR) + "/dist/tree/TAVAgent/bin/shell/LINUX/ifname_bandwidth_duplex.sh")
                    : bandwidthScript);
  }
  ~IfLabor() {
    labor.reset();
    g_nInterfaceStrType = 0;
  }
  CInterfaceInfoLabor& Make() {
    labor = std::make_unique<CInterfaceInfoLabor>();
    return *labor;
  }
};

}  // namespace iflabor
