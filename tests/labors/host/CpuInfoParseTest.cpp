// /proc/cpuinfo parsing: topology (packages, cores, hyper-threading) across SMT-2, SMT-4,
// hybrid and id-less hosts, and the inventory texts on x86, ppc64 and ia64 layouts.
#include <gtest/gtest.h>

#include <string>

#include "labors/host/CpuInfo.h"

namespace {

// One processor entry of an x86 /proc/cpuinfo; pkg or core -1 leaves that line out.
std::string X86(int n, int pkg, int core, const char* extra = "") {
  std::string s = "processor\t: " + std::to_string(n) + "\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD EPYC 7302\n"
                  "cpu MHz\t\t: 3000.118\n";
  if (pkg >= 0) s += "physical id\t: " + std::to_string(pkg) + "\n";
  if (core >= 0) s += "core id\t\t: " + std::to_string(core) + "\n";
  return s + "fpu\t\t: yes\n" + extra + "\n";
}

struct TopologyCase {
  const char* name;
  std::string text;
  unsigned count, packages, cores;
  int hyper;
};

TEST(CpuInfoParse, TopologyCountsDistinctPackageCorePairs) {
  std::string twoPkg, smt2, smt4, hybrid, noIds, partial;
  for (int n = 0; n < 8; ++n) twoPkg += X86(n, n / 4, n % 4);
  // Two processors per core: 2 packages x 4 cores x 2 threads.
  for (int n = 0; n < 16; ++n) smt2 += X86(n, n / 8, (n % 8) / 2);
  // Four threads per core: 1 package x 4 cores.
  for (int n = 0; n < 16; ++n) smt4 += X86(n, 0, n / 4);
  // 4 performance cores with 2 threads (core ids 0, 4, 8, 12) and 8 efficiency cores with 1.
  for (int n = 0; n < 8; ++n) hybrid += X86(n, 0, (n / 2) * 4);
  for (int n = 8; n < 16; ++n) hybrid += X86(n, 0, 16 + n - 8);
  for (int n = 0; n < 4; ++n) noIds += X86(n, -1, -1);
  // Ids on only some processors: the count stands, halved when two share a pair.
  partial = X86(0, 0, 0) + X86(1, 0, 0) + X86(2, -1, -1) + X86(3, -1, -1);

  const TopologyCase cases[] = {
      {"two packages", twoPkg, 8, 2, 8, 0},
      {"smt-2 gives the halving answer", smt2, 16, 2, 8, 1},
      {"smt-4", smt4, 16, 1, 4, 1},
      {"hybrid", hybrid, 16, 1, 12, 1},
      {"no ids", noIds, 4, 0, 4, 0},
      {"ids on some processors", partial, 4, 1, 2, 1},
      {"empty file", "", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    ST_CPUINFO info;
    ASSERT_EQ(fgParseCpuInfo(c.text.c_str(), CPUINFO_OTHER, &info), 1) << c.name;
    EXPECT_EQ(info.m_uCount, c.count) << c.name;
    EXPECT_EQ(info.m_uPackages, c.packages) << c.name;
    EXPECT_EQ(info.m_uCores, c.cores) << c.name;
    EXPECT_EQ(info.m_nHyperThread, c.hyper) << c.name;
  }
}

struct TextCase {
  const char* name;
  const char* text;
  int machine;
  const char* vendor;
  const char* shortName;
  const char* model;
  unsigned mhz;
  int fpu;
  unsigned packages;
};

TEST(CpuInfoParse, InventoryTextsByMachine) {
  const TextCase cases[] = {
      {"intel", "processor : 0\nvendor_id : GenuineIntel\nmodel name : Xeon\ncpu MHz : 2893.202\nfpu : yes\n",
       CPUINFO_OTHER, "GenuineIntel", "Intel", "Xeon", 2893, 1, 0},
      {"fpu saying no still has a value", "processor : 0\nvendor_id : AuthenticAMD\nfpu : no\n", CPUINFO_OTHER,
       "AuthenticAMD", "AMD", "UNKNOWN", 0, 1, 0},
      {"no fpu line, unknown vendor, empty values", "processor : 0\nvendor_id :\nmodel name :   \ncpu MHz :\n",
       CPUINFO_OTHER, "UNKNOWN", "UNKNOWN", "UNKNOWN", 0, 0, 0},
      {"arch stands in for the model", "processor : 0\nvendor : Other\narchrev : 0\narch : IA-64\n", CPUINFO_OTHER,
       "Other", "UNKNOWN", "IA-64", 0, 0, 0},
      {"model name wins over arch", "processor : 0\narch : IA-64\nmodel name : Itanium 2\n", CPUINFO_OTHER,
       "UNKNOWN", "UNKNOWN", "Itanium 2", 0, 0, 0},
      {"only the first processor counts",
       "processor : 0\nvendor_id : GenuineIntel\nmodel name : A\ncpu MHz : 100\nprocessor : 1\n"
       "vendor_id : AuthenticAMD\nmodel name : B\ncpu MHz : 200\nfpu : yes\n",
       CPUINFO_OTHER, "GenuineIntel", "Intel", "A", 100, 0, 0},
      {"ppc64", "processor : 0\ncpu : POWER9 (raw), altivec supported\nclock : 2750.000000MHz\n"
                "physical id : 0\nprocessor : 1\ncpu : POWER9\nclock : 1MHz\n",
       CPUINFO_PPC64, "IBM", "PowerPC_POWER9 (raw), altivec supported", "POWER9 (raw), altivec supported", 2750, 0, 0},
      {"ia64", "processor : 0\nvendor : GenuineIntel\narch : IA-64\ncpu MHz : 1595.237\nphysical id : 3\n",
       CPUINFO_IA64, "HP", "Intel", "IA-64", 1595, 0, 1},
      {"crlf and no final newline", "processor\t: 0\r\nvendor_id\t: GenuineIntel\r\ncpu MHz\t: 800", CPUINFO_OTHER,
       "GenuineIntel", "Intel", "UNKNOWN", 800, 0, 0},
  };
  for (const auto& c : cases) {
    ST_CPUINFO info;
    ASSERT_EQ(fgParseCpuInfo(c.text, c.machine, &info), 1) << c.name;
    EXPECT_EQ(info.m_strVendor, c.vendor) << c.name;
    EXPECT_EQ(info.m_strShort, c.shortName) << c.name;
    EXPECT_EQ(info.m_strModel, c.model) << c.name;
    EXPECT_EQ(info.m_uMhz, c.mhz) << c.name;
    EXPECT_EQ(info.m_nFpu, c.fpu) << c.name;
    EXPECT_EQ(info.m_uPackages, c.packages) << c.name;
  }
}

TEST(CpuInfoParse, MachineFamilyAndNullArguments) {
  EXPECT_EQ(fgCpuInfoMachine("ppc64le"), CPUINFO_PPC64);
  EXPECT_EQ(fgCpuInfoMachine("ia64"), CPUINFO_IA64);
  EXPECT_EQ(fgCpuInfoMachine("x86_64"), CPUINFO_OTHER);
  EXPECT_EQ(fgCpuInfoMachine(nullptr), CPUINFO_OTHER);
  ST_CPUINFO info;
  EXPECT_EQ(fgParseCpuInfo(nullptr, CPUINFO_OTHER, &info), -1);
  EXPECT_EQ(fgParseCpuInfo("", CPUINFO_OTHER, nullptr), -1);
}

}  // namespace
