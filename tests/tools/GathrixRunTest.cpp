// The inventory collector gathrix as a program in a temporary run-time tree with stand-in
// gather scripts: usage, configuration faults, each kind's files byte for byte, a failed
// gather keeping the old files, unknown pairs, the crash status and runs of one kind in turn.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "GathrixTree.h"
#include "ToolTest.h"

namespace {

using gathrixtest::Bytes;
using gathrixtest::GathrixTree;
using tooltest::Exists;

const char kUsage[] =
    "Usage: ./gathrix [option select][gather type]\n"
    "option: 1-[cpu]\n"
    "      : 2-[disk]\n"
    "      : 3-[interface]\n"
    "      : 4-[hba]\n"
    "gather: 1-[name inv gather]\n"
    "      : 2-[all inv gather]\n"
    "      : 3-[name check gather]\n";

const char kCpuLine[] = "printf 'GenuineIntel|Xeon|x86_64|2400|1|2|2|no|yes\\n'\n";
const std::string kCpuFile =
    Bytes("ZARVCPU|NAME~VENDOR~MODEL~TYPE~SPEED~PHYSICALCPU~PHYSICALCORE~LOGICALCORE~HYPERTHREADING~FPU~"
          "^CPUS~GenuineIntel~Xeon~x86_64~2400~1~2~2~no~yes~^CPU1~-~-~-~-~-~-~-~-~-~^CPU2~-~-~-~-~-~-~-~-~-~\n");

TEST(GathrixRun, UsageWithoutBothArguments) {
  GathrixTree tree;
  for (const char* args : {"", "1"}) {
    std::string err;
    EXPECT_EQ(tree.Run(args, nullptr, &err), 0) << args;
    EXPECT_EQ(err, kUsage) << args;
  }
  std::string err;
  EXPECT_EQ(tree.Run("x 1", nullptr, &err), 0);
  EXPECT_EQ(err, std::string("gathrix: the option and the gather type are decimal numbers\n") + kUsage);
  EXPECT_EQ(tooltest::Names(tree.shell("")), std::vector<std::string>({".keep"}));
}

TEST(GathrixRun, NoLoggerEndsWithStatusOneAndGathersNothing) {
  struct Case {
    const char* name;
    std::string conf;
    bool withConf;
  } cases[] = {
      {"no configuration file", "", false},
      {"no LOG_PATH", "TAV_AGENT_HOME_PATH=/tmp/\n", true},
      {"no TAV_AGENT_HOME_PATH", "LOG_PATH=log/\n", true},
  };
  for (const Case& c : cases) {
    GathrixTree tree("", false);
    if (c.withConf) tree.dir().write("TAVAgent/conf/TAVAgent.conf", c.conf);
    tree.Script("cpuprobe.sh", kCpuLine);
    std::string err;
    EXPECT_EQ(tree.Run("1 1", nullptr, &err), 1) << c.name;
    // (The configuration reader says first when there is no file to read.)
    ASSERT_GE(err.size(), 20u) << c.name;
    EXPECT_EQ(err.substr(err.size() - 20), "fMakeVellLog failed\n") << c.name;
    EXPECT_FALSE(Exists(tree.shell("CpuINVStrInfo.dat"))) << c.name;
  }
}

TEST(GathrixRun, CpuTableFileAndLog) {
  GathrixTree tree;
  tree.Script("cpuprobe.sh", kCpuLine);
  for (int type : {1, 2, 3}) {
    ASSERT_EQ(tree.Run("1 " + std::to_string(type)), 0) << type;
    EXPECT_EQ(ReadFile(tree.shell("CpuINVStrInfo.dat")), kCpuFile) << type;
    EXPECT_FALSE(Exists(tree.shell("CpuINVStrInfo.dat_"))) << type;
  }
  EXPECT_NE(tree.Log().find("Gathrix start [cpu]"), std::string::npos) << tree.Log();
  EXPECT_NE(tree.Log().find("Gathrix end [cpu]"), std::string::npos) << tree.Log();
}

TEST(GathrixRun, DiskTableOfEachGatherType) {
  GathrixTree tree;
  // The stand-in answers its first argument as the shipped script does.
  tree.Script("DiskInfoGather.sh",
              "echo \"$*\" >> ../aproc/shell/disk_args\n"
              "if [ \"$1\" = 2 ]; then printf 'ZARVDSK|sdb|ATA X|disk|-|1000\\nZARVDSK|sda|ATA Y|disk|-|2000\\n'\n"
              "else printf 'ZARVDSK|sdb\\nsdb|8|16|1|disk\\nZARVDSK|sda\\nsda|8|0|2|disk\\n'; fi\n");
  struct Case {
    int type;
    std::string file;
  } cases[] = {
      {1, "ZARVDISK|INDEX~DISKNAME~VENDOR~TYPE~TOTALSIZE~^1~sdb~-~-~-~^2~sda~-~-~-~\n"},
      {2, "ZARVDISK|INDEX~DISKNAME~VENDORMODEL~TYPE~TOTALSIZE~^1~sdb~ATA X~disk~1000~^2~sda~ATA Y~disk~2000~\n"},
      {3, "ZARVDISK|INDEX~DISKNAME~VENDOR~TYPE~TOTALSIZE~sdasdb\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(tree.Run("2 " + std::to_string(c.type)), 0);
    EXPECT_EQ(ReadFile(tree.shell("DiskINVStrInfo.dat")), Bytes(c.file)) << c.type;
  }
  EXPECT_EQ(ReadFile(tree.shell("disk_args")), "1\n2\n1\n");
}

TEST(GathrixRun, HbaTablesAndMissingPortList) {
  GathrixTree tree;
  tree.Script("HBAInfoGather.sh",
              "printf 'ZARVCARD|host1|QLE|desc|1077|SN1|1|2100aa,2100bb\\n'\n"
              "[ -e ../aproc/shell/no_ports ] || printf 'ZARVPORT|host1|2000aa|2100aa|NPort|8 Gbit|8 Gbit\\n' > "
              "../aproc/shell/all_port_send.out\n");
  std::string out;
  ASSERT_EQ(tree.Run("4 2", &out), 0);
  const std::string card = "INDEX~NAME~MODEL~MODEL_DESC~VEN_ID~SERIALNO~PORT_CNT~PORT_WWN_LIST~"
                           "^1~host1~QLE~desc~1077~SN1~1~2100aa]2100bb~";
  const std::string port = "INDEX~PORT_WWN~NAME~NODE_WWN~TYPE~SPEED~SUPPORTED_SPEED~"
                           "^1~2100aa~host1~2000aa~NPort~8 Gbit~8 Gbit~";
  EXPECT_EQ(ReadFile(tree.shell("HBACardINVStrInfo.dat")), Bytes("ZARVHBACARD|" + card + "\n"));
  EXPECT_EQ(ReadFile(tree.shell("HBAPortINVStrInfo.dat")), Bytes("ZARVHBAPORT|" + port + "\n"));
  EXPECT_EQ(out, Bytes("ZARVCARD|" + card + "\nZARVPORT|" + port + "\n"));

  // Without the port list neither file changes, although the card data was read.
  tree.dir().write("TAVAgent/aproc/shell/no_ports", "");
  ::unlink(tree.shell("all_port_send.out").c_str());
  tree.Script("HBAInfoGather.sh", "printf 'ZARVCARD|host9|M|d|v|s|1\\n'\n");
  ASSERT_EQ(tree.Run("4 1"), 0);
  EXPECT_EQ(ReadFile(tree.shell("HBACardINVStrInfo.dat")), Bytes("ZARVHBACARD|" + card + "\n"));
  EXPECT_EQ(ReadFile(tree.shell("HBAPortINVStrInfo.dat")), Bytes("ZARVHBAPORT|" + port + "\n"));
  EXPECT_NE(tree.Log().find("fopen failed(2)"), std::string::npos) << tree.Log();
}

TEST(GathrixRun, FailedGatherKeepsTheOldFile) {
  struct Case {
    const char* name;
    const char* script;  // "" for no script at all
    const char* logged;
  } cases[] = {
      {"eight fields", "printf 'a|b|c|d|1|1|1|no\\n'\n", "token not match(9)"},
      {"no data file", "", "fopen failed(2)"},
  };
  for (const Case& c : cases) {
    GathrixTree tree;
    tree.dir().write("TAVAgent/aproc/shell/CpuINVStrInfo.dat", "old\n");
    if (*c.script != '\0') tree.Script("cpuprobe.sh", c.script);
    // Without the script the shell leaves an empty data file: it must not be there at all.
    if (*c.script == '\0') tree.Script("cpuprobe.sh", "rm -f ../aproc/shell/cpuprobe.dat; exit 1\n");
    EXPECT_EQ(tree.Run("1 1"), 0) << c.name;
    EXPECT_EQ(ReadFile(tree.shell("CpuINVStrInfo.dat")), "old\n") << c.name;
    EXPECT_NE(tree.Log().find(c.logged), std::string::npos) << c.name << ": " << tree.Log();
  }
}

TEST(GathrixRun, UnknownPairsGatherNothing) {
  for (const char* args : {"1 7", "5 1", "0 0", "-1 2"}) {
    GathrixTree tree;
    tree.Script("cpuprobe.sh", std::string("touch ../aproc/shell/ran\n") + kCpuLine);
    EXPECT_EQ(tree.Run(args), 0) << args;
    EXPECT_EQ(tooltest::Names(tree.shell("")), std::vector<std::string>({".keep"})) << args;
    EXPECT_NE(tree.Log().find("Gathrix end ["), std::string::npos) << args;
  }
}

// A crash during the gather ends the program with status 1 after its log line; the table
// stays as it was.
TEST(GathrixRun, CrashSignalEndsWithStatusOne) {
  for (const char* sig : {"SEGV", "BUS"}) {
    GathrixTree tree;
    tree.dir().write("TAVAgent/aproc/shell/CpuINVStrInfo.dat", "old\n");
    tree.Script("cpuprobe.sh",
                "p=$PPID\nwhile [ \"$(cat /proc/$p/comm)\" != gathrix ]; do\n"
                "  p=$(awk '/^PPid:/ {print $2}' /proc/$p/status)\n  [ \"$p\" -gt 1 ] || exit 1\ndone\n"
                "kill -" + std::string(sig) + " $p\n" + kCpuLine);
    EXPECT_EQ(tree.Run("1 1"), 1) << sig;
    EXPECT_EQ(ReadFile(tree.shell("CpuINVStrInfo.dat")), "old\n") << sig;
    EXPECT_NE(tree.Log().find(std::string("Catched SIG") + sig + " signal"), std::string::npos) << tree.Log();
  }
}

// True when /proc/locks shows pid waiting for a lock.
bool WaitsForLock(pid_t pid) {
  const std::string locks = ReadFile("/proc/locks");
  for (const std::string& line : tooltest::Lines(locks)) {
    if (line.find("->") != std::string::npos && line.find(" " + std::to_string(pid) + " ") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A second run of the same kind waits for the first from before its script to after its
// rename; a run of another kind does not.
TEST(GathrixRun, RunsOfOneKindTakeTurns) {
  GathrixTree tree;
  tree.Script("cpuprobe.sh",
              "echo start >> ../aproc/shell/order\n"
              "n=0; while [ ! -e ../aproc/shell/go ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done\n" +
                  std::string(kCpuLine) + "echo end >> ../aproc/shell/order\n");
  tree.Script("DiskInfoGather.sh", "printf 'ZARVDSK|sda\\n'\n");
  const pid_t first = tooltest::Start({gathrixtest::kProgram, "1", "2"}, tree.bin());
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(tree.shell("order")) == "start\n"; }, 20));
  const pid_t second = tooltest::Start({gathrixtest::kProgram, "1", "1"}, tree.bin());
  ASSERT_TRUE(WaitUntil([&] { return WaitsForLock(second); }, 20)) << ReadFile("/proc/locks");
  EXPECT_EQ(tree.Run("2 1"), 0);  // another kind goes on meanwhile
  EXPECT_TRUE(Exists(tree.shell("DiskINVStrInfo.dat")));
  EXPECT_EQ(ReadFile(tree.shell("order")), "start\n");
  tree.dir().write("TAVAgent/aproc/shell/go", "");
  int status = 0;
  ASSERT_TRUE(tooltest::WaitExit(first, 30, &status));
  EXPECT_EQ(tooltest::ExitCode(status), 0);
  ASSERT_TRUE(tooltest::WaitExit(second, 30, &status));
  EXPECT_EQ(tooltest::ExitCode(status), 0);
  EXPECT_EQ(ReadFile(tree.shell("order")), "start\nend\nstart\nend\n");
  EXPECT_EQ(ReadFile(tree.shell("CpuINVStrInfo.dat")), kCpuFile);
}

}  // namespace
