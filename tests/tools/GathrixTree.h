// A temporary run-time tree of the monitoring agent for the inventory collector gathrix: its
// configuration, its aproc/shell and log folders, stand-in or shipped gather scripts, and the
// program run from the bin folder.
#pragma once

#include <unistd.h>

#include <cstdio>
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

// The standard output of a shell command line of the test.
inline std::string ShOut(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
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

namespace gathrixtest {

// A unique scratch folder for big generated trees, on /dev/shm (tmpfs) when there is one:
// removing thousands of files from a loaded disk takes longer than the test itself. Removed
// with everything in it at the end.
class ScratchDir : public TempDir {
 public:
  ScratchDir() : TempDir(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "") {}
};

// Lays a /proc/cpuinfo and a /sys CPU topology of packages x cores x threads logical CPUs
// under root (core ids repeat in every package, as the kernel numbers them).
inline void MakeCpuTree(const ScratchDir& dir, const std::string& root, int packages, int cores, int threads) {
  std::string info;
  int cpu = 0;
  for (int t = 0; t < threads; ++t) {
    for (int p = 0; p < packages; ++p) {
      for (int c = 0; c < cores; ++c, ++cpu) {
        info += "processor\t: " + std::to_string(cpu) +
                "\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R) Platinum 8380 CPU @ 2.30GHz\n"
                "cpu MHz\t\t: 2300.000\nphysical id\t: " + std::to_string(p) + "\ncore id\t\t: " +
                std::to_string(c) + "\nfpu\t\t: yes\n\n";
        const std::string topo = root + "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        dir.write(topo + "physical_package_id", std::to_string(p) + "\n");
        dir.write(topo + "core_id", std::to_string(c) + "\n");
      }
    }
  }
  dir.write(root + "/proc/cpuinfo", info);
  dir.write(root + "/proc/sys/kernel/arch", "x86_64\n");
}

// The name of disk i as the kernel counts them: sda ... sdz, sdaa ... sdzz, sdaaa ...
inline std::string DiskName(int i) {
  std::string s;
  for (int n = i + 1; n > 0; n = (n - 1) / 26) s.insert(s.begin(), static_cast<char>('a' + (n - 1) % 26));
  return "sd" + s;
}

// Lays n SCSI disks under root/sys/block: sectors 1000 + i, vendor "ATA", model "Disk <i>".
inline void MakeDiskTree(const ScratchDir& dir, const std::string& root, int n) {
  for (int i = 0; i < n; ++i) {
    const std::string d = root + "/sys/block/" + DiskName(i) + "/";
    dir.write(d + "size", std::to_string(1000 + i) + "\n");
    dir.write(d + "dev", "8:" + std::to_string(16 * i) + "\n");
    dir.write(d + "device/type", "0\n");
    dir.write(d + "device/vendor", "ATA     \n");
    dir.write(d + "device/model", "Disk " + std::to_string(i) + "   \n");
  }
}

}  // namespace gathrixtest
