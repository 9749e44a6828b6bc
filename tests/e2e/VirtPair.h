// What the hypervisor labors' pair tests share: the pair with its stand-in scripts and fixture
// paths, table strings built from rows, and the whole values of an answer's bindings.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AgentPair.h"

namespace e2e {

inline std::string VirtFixture(const std::string& rel) {
  return std::string(ORV_SOURCE_DIR) + "/tests/fixtures/virt/" + rel;
}

// A table string from rows of fields (the first row the header).
inline std::string Table(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) out += "\x03\x1f|";
    for (const std::string& f : rows[r]) out += f + "\x03\x1f~";
  }
  return out;
}

// The column names of the XenServer table.
inline std::vector<std::string> XenHeader() {
  return {"INDEX",   "VM_NAME",    "VMID",       "VM_STATUS", "VCPU_CNT", "VCPU_USED", "ALLOC_MEM",
          "MEM_USED", "NWT_CNT",   "MAC",        "TX_TRAFFIC", "RX_TRAFFIC", "VBD_CNT", "VBD_OO",
          "VBD_RD",  "VBD_WR",     "START_TIME", "LAST_SHUTDOWN_TIME"};
}

// The XenServer table of the fixture's vm-perf.dat (times as UTC, the tests' zone).
inline std::string XenFixtureTable() {
  return Table({XenHeader(),
                {"1", "Domain-0", "0a1b2c3d-0000-4000-8000-000000000000", "running", "8", "3.2", "4194304", "25.0",
                 "0", "-", "0", "0", "0", "0", "0", "0", "1672527600", "0"},
                {"2", "web 01", "9f1e0c6a-52c4-4b6e-9d1e-0c3a1b2d4e5f", "blocked", "2", "0.5", "2097152", "12.5",
                 "1", "5a:11:22:33:44:55/5a:11:22:33:44:66", "111", "222", "2", "0", "33", "44", "1672914030",
                 "1672560000"}});
}

// The bindings of an answer line as (identifier, whole value in hex).
typedef std::vector<std::pair<std::string, std::string>> HexValues;
inline HexValues Values(const std::string& line) {
  HexValues out;
  for (size_t at = line.find(" oid="); at != std::string::npos; at = line.find(" oid=", at + 1)) {
    const std::string rest = line.substr(at);
    const std::string own = rest.substr(0, rest.find(" oid=", 1));
    const std::string whole = Field(own, "val");
    out.emplace_back(Field(own, "oid"), whole.empty() ? Field(own, "key") : whole);
  }
  return out;
}

// The pair with the hypervisor labors' stand-ins: LIBVIRT_DEFAULT_URI names the fixture node
// for the agent's environment; the RHEV script serves the fixture's four texts; the XenServer
// script serves the fixture's vm-perf.dat and notes each run in aproc/shell/xen_runs.
class VirtPair : public AgentPair {
 protected:
  void TearDown() override {
    AgentPair::TearDown();
    ::unsetenv("LIBVIRT_DEFAULT_URI");
  }

  std::string Shell(const std::string& name) const { return Home("TAVAgent") + "aproc/shell/" + name; }
  void Script(const std::string& name, const std::string& body) {
    const std::string path = m_dir.write("tree/TAVAgent/bin/shell/LINUX/" + name, body);
    ::chmod(path.c_str(), 0755);
  }

  // Writes the stand-ins and the configuration, starts the pair and waits for the agent.
  void StartWithStandIns() {
    ::setenv("LIBVIRT_DEFAULT_URI", ("test://" + VirtFixture("libvirt-node/node.xml")).c_str(), 1);
    Script("vminfo_start.sh", "#!/bin/sh\nfor f in vm vdisk vnwt vdrv; do\n  cp '" + VirtFixture("rhev-vdsm/") +
                                  "'$f.dat ../aproc/shell/.$f.tmp && mv -f ../aproc/shell/.$f.tmp "
                                  "../aproc/shell/$f.dat\ndone\n: > ../aproc/shell/RHEV_Gather_err\n");
    Script("xenserver_info_gather.sh", "#!/bin/sh\ncp '" + VirtFixture("xen-host/vm-perf.dat") +
                                           "' ../aproc/shell/.vm-perf.tmp && mv -f ../aproc/shell/.vm-perf.tmp "
                                           "../aproc/shell/vm-perf.dat\n: > ../aproc/shell/xe_host-cpu-list.err\n"
                                           "echo ran >> ../aproc/shell/xen_runs\n");
    WriteConfs("CHECK_INTERVAL=-1\n", "");
    StartMaster();
    std::string answer;
    m_manager = Manager(kManagerKey, &answer);
    ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();
    ASSERT_EQ(Field(GetWhenConnected(*m_manager), "err"), "0") << MasterLog() << AgentLog();
  }

  // The agent's start removed every .dat file of aproc/shell, so the XenServer labor's first
  // gather queued its script; true once the scheduler has run it and the log shows the key.
  bool XenScriptRan() {
    return WaitUntil([&] { return ReadFile(Shell("xen_runs")) == "ran\n"; }, 40) &&
           AgentLog().find("command_key[4_50_xenserver_info_gather_") != std::string::npos;
  }

  std::unique_ptr<PeerProcess> m_manager;
};

}  // namespace e2e
