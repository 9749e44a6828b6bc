// Helpers of the VMware labor tests: a run-time tree whose hypervisor scripts are stand-ins
// that copy a case's files into place and note each run, a labor on it whose mode threads can
// be left out or made to fail, and the gather flag of an item.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include "HostLaborTestUtil.h"
#include "labors/host/virt/CVMWareLabor.h"
#include "metrics/MetricTestUtil.h"

// A VMware labor whose mode threads start for real, are left out (counted as started), or
// cannot be created (EAGAIN).
class TestVMWareLabor : public CVMWareLabor {
 public:
  enum Threads { kReal, kNone, kFail };
  explicit TestVMWareLabor(Threads threads) : m_eThreads(threads) {}
  std::atomic<int> m_nStarts{0};

 protected:
  int fStartModeThread(int slot, void (*fn)(CHostLabor*), int* err) override {
    ++m_nStarts;
    if (m_eThreads == kReal) return CVMWareLabor::fStartModeThread(slot, fn, err);
    if (m_eThreads == kNone) return 1;
    *err = EAGAIN;
    return 0;
  }

 private:
  Threads m_eThreads;
};

// A run-time tree with the agent's bin as working directory and stand-ins of the hypervisor
// scripts, of the NIC probe and of the memory-module script: each notes "<name> <arguments>" in
// ../aproc/shell/runs and copies its file from the case folder (case/) when the case has one.
// The labor's host root is the case folder, so the .vmx files of a case lie under case/vmfs.
struct VmTree {
  explicit VmTree(const std::string& fixture = "", int flag = 2, int esx = 1,
                  TestVMWareLabor::Threads threads = TestVMWareLabor::kNone) {
    tree.dir().write("case/.keep", "");
    if (!fixture.empty()) {
      std::filesystem::copy(std::string(ORV_SOURCE_DIR) + "/tests/fixtures/host/" + fixture, CaseDir(),
                            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    }
    const struct {
      const char* script;
      const char* file;  // in the case folder
      const char* to;    // in aproc/shell; "$1": the argument; "-": standard output
    } standIns[] = {
        {"EsxInfoLIN.sh", "EsxInfo.dat", "EsxInfo.dat"},
        {"EsxInfoInvLIN1.sh", "EsxInfoInv1.dat", "EsxInfoInv1.dat"},
        {"EsxInfoInvLIN2.sh", "EsxInfoInv2.dat", "EsxInfoInv2.dat"},
        {"EsxInfoInvLIN3.sh", "EsxInfoInv3.dat", "EsxInfoInv3.dat"},
        {"EsxInfoInvLIN4.sh", "EsxInfoInv4.dat", "EsxInfoInv4.dat"},
        {"EsxInfoInvLIN5.sh", "$1", "EsxInfoInv5.dat"},
        {"vmnicinfo", "vmnicinfo.dat", "-"},
        {"MemCntInfoLIN.sh", "MemCntInfo.dat", "MemCntInfo.dat"},
        {"VMEntry.sh", "VMEntry.dat", "VMEntry.dat"},
        {"EsxInfoPerf.sh", "EsxInfoPerf.dat", "EsxInfoPerf.dat_"},
        {"EsxInfoFSPerf.sh", "EsxInfoFSPerf.dat", "EsxInfoFSPerf.dat_"},
        {"EsxInfoNicPerf.sh", "EsxInfoNicPerf.dat", "EsxInfoNicPerf.dat_"},
        {"VMWare_esxtop.sh", "", ""},
        {"VMWare_Proc.sh", "vmware_proc.dat", "$1"},
        {"VMWare_FS.sh", "vmware_fs.dat", "$1"},
    };
    for (const auto& s : standIns) {
      std::string body = "#!/bin/sh\necho \"" + std::string(s.script) + " $*\" >> ../aproc/shell/runs\n";
      const std::string from = std::string(s.file) == "$1" ? "'" + CaseDir() + "'\"$1\""
                                                           : "'" + CaseDir() + "/" + s.file + "'";
      const std::string to = std::string(s.to) == "$1" ? "\"$1\"" : std::string("../aproc/shell/") + s.to;
      if (std::string(s.to) == "-") {
        body += "[ -f " + from + " ] && cat " + from + "\n";
      } else if (s.file[0] != '\0') {
        body += "[ -f " + from + " ] && cp " + from + " " + to + "\n";
      }
      body += "exit 0\n";
      tree.script(std::string("TAVAgent/bin/shell/LINUX/") + s.script, body);
    }
    labor = std::make_unique<TestVMWareLabor>(threads);
    labor->fSetHostRoot(CaseDir().c_str());
    labor->fSetVMWareSettings(flag, esx, 30, 10);
  }
  ~VmTree() { labor.reset(); }  // the threads end before the tree goes

  std::string CaseDir() const { return tree.dir().file("case"); }
  // Writes one file of the case (what its stand-in copies).
  void Case(const std::string& name, const std::string& text) const { tree.dir().write("case/" + name, text); }
  // The runs noted by the stand-ins so far, one a line.
  std::string Runs() const { return ReadFile(tree.aproc("runs")); }
  // A file the labor or its threads left in aproc/shell ("" when missing).
  std::string Aproc(const std::string& name) const { return ReadFile(tree.aproc(name)); }
  bool Exists(const std::string& name) const {
    struct stat st;
    return ::stat(tree.aproc(name).c_str(), &st) == 0;
  }
  // Lays the three performance files down as the full-mode thread copies them.
  void PerfFiles() const {
    for (const char* f : {"EsxInfoPerf.dat", "EsxInfoFSPerf.dat", "EsxInfoNicPerf.dat"}) {
      const std::string text = ReadFile(CaseDir() + "/" + f);
      if (!text.empty()) tree.dir().write(std::string("TAVAgent/aproc/shell/") + f, text);
    }
  }

  SettingsReset settings;
  RunTree tree;
  ScopedChdir cwd{tree.bin()};
  std::unique_ptr<TestVMWareLabor> labor;
};

// The gather flag of an item (-1 when the table holds none).
inline int Flag(CLaborAbstract& labor, const std::string& oid) {
  CVBList::Guard hold(*labor.fGetVBList());
  const ST_VB_LNKLST_* rec = labor.fGetVBList()->fGetNode(oid.c_str());
  return rec != nullptr ? rec->m_nGtrFlag : -1;
}

// How many times piece occurs in text.
inline int Count(const std::string& text, const std::string& piece) {
  int n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}
