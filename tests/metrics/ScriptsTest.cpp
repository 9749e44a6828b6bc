// The helper scripts the readers run (dist/), on fixture trees, on this host and through the
// readers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "MetricTestUtil.h"
#include "metrics/CMM_CPU_Info.h"
#include "metrics/CMM_MEM_Info.h"
#include "metrics/CMM_PROC_Info.h"
#include "metrics/MetricGlobals.h"

namespace {
std::string DistScript(const std::string& name) {
  return std::string(ORV_SOURCE_DIR) + "/dist/tree/TAVAgent/bin/shell/LINUX/" + name;
}

// cpuinfo lines of processors spread over the given number of packages.
std::string CpuInfo(int packages, int perPackage) {
  std::string text;
  int n = 0;
  for (int p = 0; p < packages; ++p) {
    for (int c = 0; c < perPackage; ++c) {
      text += "processor\t: " + std::to_string(n++) + "\nphysical id\t: " + std::to_string(p) + "\ncore id\t\t: " +
              std::to_string(c) + "\n\n";
    }
  }
  return text;
}

// An SMBIOS memory-device record (type 17) with the size word and the extended size.
std::string Dmi17(unsigned size, unsigned long extended) {
  std::string raw(40, '\0');
  raw[0] = 17;
  raw[1] = 40;
  raw[12] = static_cast<char>(size & 0xff);
  raw[13] = static_cast<char>((size >> 8) & 0xff);
  for (int i = 0; i < 4; ++i) raw[28 + i] = static_cast<char>((extended >> (8 * i)) & 0xff);
  return raw;
}
}  // namespace

TEST(HelperScripts, PhysicalCpuCount) {
  struct Case {
    const char* name;
    std::string cpuinfo;                  // empty: no file
    std::string packageIds;               // ids of /sys topology files, one char each
    const char* count;
  } cases[] = {
      {"one package of eight", CpuInfo(1, 8), "", "1\n"},
      {"two packages", CpuInfo(2, 4), "", "2\n"},
      {"twelve packages", CpuInfo(12, 2), "", "12\n"},
      {"no physical id: the sysfs package ids", "processor\t: 0\n", "0011", "2\n"},
      {"nothing known", "", "", "1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    if (!c.cpuinfo.empty()) root.write("proc/cpuinfo", c.cpuinfo);
    for (size_t i = 0; i < c.packageIds.size(); ++i) {
      root.write("sys/devices/system/cpu/cpu" + std::to_string(i) + "/topology/physical_package_id",
                 std::string(1, c.packageIds[i]) + "\n");
    }
    EXPECT_EQ(Capture("ORV_HOST_ROOT='" + root.path() + "' sh '" + DistScript("cpu_info") + "'"), c.count);
  }
}

TEST(HelperScripts, MemoryModuleSizes) {
  RunTree tree;
  TempDir root;
  root.write("sys/firmware/dmi/entries/17-0/raw", Dmi17(8192, 0));          // 8 GB
  root.write("sys/firmware/dmi/entries/17-1/raw", Dmi17(0, 0));             // empty slot
  root.write("sys/firmware/dmi/entries/17-2/raw", Dmi17(0x7fff, 65536));    // 64 GB, extended
  root.write("sys/firmware/dmi/entries/17-3/raw", Dmi17(0x8000 | 16384, 0));  // 16384 KB
  root.write("sys/firmware/dmi/entries/17-4/raw", Dmi17(0xffff, 0));        // unknown
  root.write("sys/firmware/dmi/entries/16-0/raw", Dmi17(4096, 0));          // not a module
  const std::string run = "cd '" + tree.bin() + "' && ORV_HOST_ROOT='" + root.path() + "' sh '" +
                          DistScript("MemCntInfoLIN.sh") + "'";
  ASSERT_EQ(std::system(run.c_str()), 0);
  EXPECT_EQ(ReadFile(tree.aproc("MemCntInfo.dat")), "8192\n65536\n16\n");

  // Without firmware records: the memory controllers' DIMM sizes.
  TempDir edac;
  edac.write("sys/devices/system/edac/mc/mc0/dimm0/size", "16384\n");
  edac.write("sys/devices/system/edac/mc/mc0/dimm1/size", "0\n");
  edac.write("sys/devices/system/edac/mc/mc1/dimm0/size", "32768\n");
  const std::string run2 = "cd '" + tree.bin() + "' && ORV_HOST_ROOT='" + edac.path() + "' sh '" +
                           DistScript("MemCntInfoLIN.sh") + "'";
  ASSERT_EQ(std::system(run2.c_str()), 0);
  EXPECT_EQ(ReadFile(tree.aproc("MemCntInfo.dat")), "16384\n32768\n");
}

TEST(HelperScripts, ReadersRunTheShippedScriptsOnThisHost) {
  RunTree tree;
  tree.script("TAVAgent/bin/shell/LINUX/cpu_info", ReadFile(DistScript("cpu_info")));
  tree.script("TAVAgent/bin/shell/LINUX/MemCntInfoLIN.sh", ReadFile(DistScript("MemCntInfoLIN.sh")));
  ScopedChdir cd(tree.bin());
  ASSERT_TRUE(cd.ok());
  CMM_CPU_Info cpu;
  int packages = cpu.fMGetPhyCpuCnt();
  EXPECT_GE(packages, 1);
  CMM_MEM_Info mem;
  ASSERT_NE(mem.fMGetMemCnt(), nullptr);  // the output file exists, modules or not
  std::printf("physical CPUs: %d, memory modules: %d\n", packages, mem.fMGetMemTotCnt());
}

namespace {
// The first word of every line, each between blanks: " 1 2 77 ".
std::string FirstWords(const std::string& text) {
  std::string out = " ";
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    size_t a = text.find_first_not_of(" \t", pos);
    if (a < nl) out += text.substr(a, text.find_first_of(" \t\n", a) - a) + " ";
    pos = nl + 1;
  }
  return out;
}
}  // namespace

TEST(HelperScripts, ProcessListAndCpuShareScripts) {
  RunTree tree;
  for (const char* name : {"PSInfoLIN.sh", "top_info", "ProcCpuUseTop.sh"}) {
    tree.script(std::string("TAVAgent/bin/shell/LINUX/") + name, ReadFile(DistScript(name)));
  }
  const std::string self = std::to_string(getpid());
  const std::string in = "cd '" + tree.bin() + "' && ";
  // One process id a line, this test's among them.
  std::string ids = Capture(in + "./shell/LINUX/PSInfoLIN.sh");
  EXPECT_NE(FirstWords(ids).find(" " + self + " "), std::string::npos) << ids;
  // The share comes from top_info's snapshot when it lists the process, else from ps.
  tree.dir().write("TAVAgent/aproc/shell/top_info.dat", "    1  0.5\n  " + self + " 12.5\n");
  EXPECT_EQ(Capture(in + "./shell/LINUX/ProcCpuUseTop.sh " + self), "12.5\n");
  EXPECT_EQ(Capture(in + "./shell/LINUX/ProcCpuUseTop.sh 1"), "0.5\n");
  std::string snapshot = Capture(in + "./shell/LINUX/top_info");
  EXPECT_NE(FirstWords(snapshot).find(" " + self + " "), std::string::npos) << snapshot;
  std::remove(tree.aproc("top_info.dat").c_str());
  std::string own = Capture(in + "./shell/LINUX/ProcCpuUseTop.sh " + self);
  char* end = nullptr;
  std::strtod(own.c_str(), &end);
  EXPECT_EQ(std::string(end), "\n") << own;
  // No such process, or no process id at all.
  EXPECT_EQ(Capture(in + "./shell/LINUX/ProcCpuUseTop.sh 1073741823"), "0\n");
  EXPECT_EQ(Capture(in + "./shell/LINUX/ProcCpuUseTop.sh '1;touch x'"), "0\n");
  EXPECT_EQ(Capture(in + "./shell/LINUX/ProcCpuUseTop.sh"), "0\n");
}

TEST(HelperScripts, ProcessReaderRunsTheShippedPsScript) {
  RunTree tree;
  tree.script("TAVAgent/bin/shell/LINUX/PSInfoLIN.sh", ReadFile(DistScript("PSInfoLIN.sh")));
  ScopedChdir cd(tree.bin());
  ASSERT_TRUE(cd.ok());
  g_nGetProcessType = 1;
  CMM_PROC_Info proc;
  proc.fSetOsVersion(2, 4, 21);  // the ps path is a 2.4 kernel's
  char* text = proc.fMGetProc(-1);
  g_nGetProcessType = 0;
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("\x03\x1f~" + std::to_string(getpid()) + "\x03\x1f~"), std::string::npos);
  EXPECT_GT(proc.fMGetNProcs(), 1);
}
