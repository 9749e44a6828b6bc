// The CPU probe over `kstat -p` dumps: two instances, a missing clock, no instance, an
// instance that cannot be read, long texts, and no dump at all.
#include <string>

#include <gtest/gtest.h>

#include "ToolTest.h"

namespace {

using tooltest::Sh;

const std::string kFixtures = ORV_SOURCE_DIR "/tests/fixtures/host/";
const std::string kProgram = ORV_CPUPROBE_PROGRAM;

TEST(CpuProbeTable, KstatDumps) {
  struct Case {
    const char* dump;  // fixture folder, "" for no CPUPROBE_KSTAT_DUMP
    int rc;
    std::string out;
  } cases[] = {
      {"kstat-two-cpus", 1,
       "ZARVCPU|x86 (chipid 0x1 GenuineIntel 206D7 family 6 model 45 step 7 clock 1995 MHz)|i386|1995|3\n"},
      {"kstat-no-clock", 1, "ZARVCPU|x86 (AuthenticAMD 100F42 family 16 model 4 step 2)|i386|-|2\n"},
      {"kstat-none", 1, "ZARVCPU|-|-|-|1\n"},
      {"kstat-unreadable", 255, "kstat_lookup failed[Input/output error]\n"},
      {"kstat-long-texts", 1,
       "ZARVCPU|x86 " + std::string(507, 'A') + "|" + std::string(31, 'T') + "|3600|2\n"},
      {"", 255, "kstat_open failed[No such file or directory]\n"},
      {"kstat-missing-folder", 255, "kstat_open failed[No such file or directory]\n"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    const std::string env =
        *c.dump == '\0' ? "unset CPUPROBE_KSTAT_DUMP; " : "CPUPROBE_KSTAT_DUMP='" + kFixtures + c.dump + "/kstat.txt' ";
    EXPECT_EQ(Sh(env + "'" + kProgram + "' > '" + tmp.file("out") + "'"), c.rc) << c.dump;
    EXPECT_EQ(ReadFile(tmp.file("out")), c.out) << c.dump;
  }
}

}  // namespace
