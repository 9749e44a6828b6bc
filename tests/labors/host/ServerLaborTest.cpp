// The server labor through its contract, in a run-time tree with recording stand-ins: the
// hardware record of dmidecode's table, uname's machine type and node name, the hostname
// command, the uptime from /proc/uptime or the uptime script with its smoothing after a
// reboot, the minimum-time rule and the answers of fCheckOID.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <memory>
#include <string>

#include "HostLaborTestUtil.h"
#include "UnitLogCapture.h"
#include "labors/host/CServerLabor.h"
#include "IdentityTestUtil.h"
#include "support/ManualClock.h"

namespace {

constexpr long long kNow = 1700000000;

int FailUname(struct utsname*) { return -1; }
int FixedUname(struct utsname* un) {
  std::memset(un, 0, sizeof(*un));
  std::strcpy(un->machine, "x86_64");
  std::strcpy(un->nodename, "node-a");
  return 0;
}

// A run-time tree with the agent's bin as working directory, a dmidecode.sh stand-in that
// copies the table text given and notes each run in ../aproc/shell/runs, an uptime script
// stand-in, a fixed uname and a clock at kNow.
struct ServerTree {
  ServerTree() {
    Table("");
    Uptime("echo '1|0|0'\n");
    labor = std::make_unique<CServerLabor>();
    labor->m_pfnUname = FixedUname;
    labor->fSetHostRoot(root.path().c_str());
  }
  // The table text the next dmidecode.sh run writes.
  void Table(const std::string& text) const {
    tree.dir().write("table.txt", text);
    tree.script("TAVAgent/bin/shell/LINUX/dmidecode.sh", "#!/bin/sh\ncat '" + tree.dir().file("table.txt") +
                                                             "' > ../aproc/shell/dmidecode.dat\n"
                                                             "echo dmidecode >> ../aproc/shell/runs\n");
  }
  void Uptime(const std::string& body) const {
    tree.script("TAVAgent/bin/shell/LINUX/Uptime.sh", "#!/bin/sh\n" + body);
  }
  std::string Runs() const { return ReadFile(tree.aproc("runs")); }

  SettingsReset settings;
  ScopedManualClock clock{kNow};
  RunTree tree;
  ScopedChdir cwd{tree.bin()};
  TempDir root;
  std::unique_ptr<CServerLabor> labor;
};

TEST(ServerLabor, TableIsBuiltOnceWithEmptyItems) {
  ServerTree t;
  EXPECT_EQ(t.labor->m_nIsLnkList, 1);
  EXPECT_EQ(t.labor->fGetVBList()->fGetNodeCnt(), 5);
  EXPECT_EQ(t.labor->fGetVBList()->fGetNode("4.1.1.0")->m_nGtrFlag, 0);
  EXPECT_EQ(t.labor->fGetVBList()->fGetNode("4.1.4.0")->m_nGtrFlag, 2);
  EXPECT_EQ(t.labor->fGetGtrType(), 1);
  EXPECT_EQ(t.labor->m_nWevChkFlag, 0);
}

TEST(ServerLabor, InventoryFromTheHardwareTable) {
  struct Case {
    const char* name;
    std::string table;
    int uname;  // 0 fixed, 1 failing
    const char* expected;
    int vendorFlag;
  } cases[] = {
      {"a rack server", ReadFile(CaseFile("dmi-system", "dmidecode.dat")), 0,
       "4.1.1.0 str \"Example Systems Inc.\"\n4.1.2.0 str \"Rackline R740\"\n4.1.3.0 str \"node-a\"\n", 1},
      {"a record cut by the next Handle line: no vendor, the machine type as model",
       ReadFile(CaseFile("dmi-handle-reset", "dmidecode.dat")), 0,
       "4.1.1.0 str \"\"\n4.1.2.0 str \"x86_64\"\n4.1.3.0 str \"node-a\"\n", 0},
      {"no firmware table", ReadFile(CaseFile("dmi-absent", "dmidecode.dat")), 0,
       "4.1.1.0 str \"\"\n4.1.2.0 str \"x86_64\"\n4.1.3.0 str \"node-a\"\n", 0},
      {"a vendor without product name", "System Information\n\tManufacturer: V\n", 0,
       "4.1.1.0 str \"V\"\n4.1.2.0 str \"N/S\"\n4.1.3.0 str \"node-a\"\n", 1},
      {"no uname: the host name and, without vendor, the model are unknown", "", 1,
       "4.1.1.0 str \"\"\n4.1.2.0 str \"\"\n4.1.3.0 str \"\"\n", 0},
      {"no uname with a vendor", ReadFile(CaseFile("dmi-system", "dmidecode.dat")), 1,
       "4.1.1.0 str \"Example Systems Inc.\"\n4.1.2.0 str \"Rackline R740\"\n4.1.3.0 str \"\"\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnitLogCapture log;
    ServerTree t;
    t.Table(c.table);
    if (c.uname == 1) t.labor->m_pfnUname = FailUname;
    EXPECT_EQ(t.labor->fINVGatherStart(nullptr), 1);
    ExpectLines(*t.labor, c.expected);
    EXPECT_EQ(t.labor->fGetVBList()->fGetNode("4.1.1.0")->m_nGtrFlag, c.vendorFlag);
    if (c.uname == 1) {
      EXPECT_TRUE(log.Has("model,hostname gather failed[uname() return -1]"));
    }
    // The serial number is never published.
    EXPECT_EQ(Line(*t.labor, "4.1.6.0"), "4.1.6.0 null");
  }
}

TEST(ServerLabor, TableScriptRunsInFrontFirstThenBehindForTheNextGather) {
  ServerTree t;
  t.Table(ReadFile(CaseFile("dmi-system", "dmidecode.dat")));
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  EXPECT_EQ(t.Runs(), "dmidecode\n");
  // The next gather reads what is there, then refreshes it in the background.
  t.Table("System Information\n\tManufacturer: Next\n\tProduct Name: Model 2\n");
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  EXPECT_EQ(Line(*t.labor, "4.1.1.0"), "4.1.1.0 str \"Example Systems Inc.\"");
  ASSERT_TRUE(WaitFor([&] { return t.Runs() == "dmidecode\ndmidecode\n"; }, 10)) << t.Runs();
  ASSERT_TRUE(WaitFor([&] { return ReadFile(t.tree.aproc("dmidecode.dat")).find("Next") != std::string::npos; }, 10));
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  ExpectLines(*t.labor, "4.1.1.0 str \"Next\"\n"
                        "4.1.2.0 str \"Model 2\"\n");
  ASSERT_TRUE(WaitFor([&] { return t.Runs() == "dmidecode\ndmidecode\ndmidecode\n"; }, 10)) << t.Runs();
}

TEST(ServerLabor, HostNameFromTheHostnameCommand) {
  struct Case {
    const char* name;
    int flag;
    const char* output;  // what the hostname stand-in prints
    const char* host;
  } cases[] = {
      {"HOSTNAME_CONFIG 0 keeps uname's node name", 0, "other\n", "node-a"},
      {"HOSTNAME_CONFIG 1 takes the command's line", 1, "web01.example\n", "web01.example"},
      {"a line without newline keeps its last character", 1, "web02", "web02"},
      {"one character keeps uname's node name", 1, "\n", "node-a"},
      {"no output keeps uname's node name", 1, "", "node-a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerTree t;
    const std::string dir = t.tree.dir().file("path");
    t.tree.script("path/hostname", std::string("#!/bin/sh\nprintf '") + c.output + "'\n");
    ScopedPathFront path(dir);
    g_nHostNameConfigFlag = c.flag;
    ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
    EXPECT_EQ(Line(*t.labor, "4.1.3.0"), std::string("4.1.3.0 str \"") + c.host + "\"");
  }
}

TEST(ServerLabor, UptimeFromTheScript) {
  struct Case {
    const char* name;
    const char* body;
    const char* expected;
  } cases[] = {
      {"one day", "echo '1|0|0'\n", "4.1.4.0 u32 86400\n4.1.5.0 u32 1699913600\n"},
      {"five minutes", "echo '0|0|5'\n", "4.1.4.0 u32 300\n4.1.5.0 u32 1699999700\n"},
      {"a line without newline keeps its minutes", "printf '1|0|5'\n", "4.1.4.0 u32 86700\n4.1.5.0 u32 1699913300\n"},
      {"letters", "echo 'up 3 days'\n", "4.1.4.0 str \"\"\n4.1.5.0 str \"\"\n"},
      {"no output", "exit 1\n", "4.1.4.0 str \"\"\n4.1.5.0 str \"\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerTree t;
    t.Uptime(c.body);
    ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
    ExpectLines(*t.labor, c.expected);
    EXPECT_EQ(t.labor->m_lRctGtrTimeTav, kNow);
  }
}

TEST(ServerLabor, UptimeFromProcUptime) {
  struct Case {
    const char* name;
    const char* file;  // null: no /proc/uptime
    const char* expected;
  } cases[] = {
      {"whole seconds of the first number", "4620.85 3588.15\n", "4.1.4.0 u32 4620\n4.1.5.0 u32 1699995380\n"},
      {"not a number", "up\n", "4.1.4.0 str \"\"\n4.1.5.0 str \"\"\n"},
      {"no file", nullptr, "4.1.4.0 str \"\"\n4.1.5.0 str \"\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnitLogCapture log;
    ServerTree t;
    g_nUptimeGatherFlag = 1;
    t.Uptime("echo ran >> ../aproc/shell/runs\n");
    if (c.file != nullptr) t.root.write("proc/uptime", c.file);
    ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
    ExpectLines(*t.labor, c.expected);
    EXPECT_EQ(t.Runs(), "");  // no process started
    EXPECT_TRUE(log.Has("uptime api gathering"));
  }
}

TEST(ServerLabor, FallingUptimeIsReportedOnceMore) {
  ServerTree t;
  g_nUptimeGatherFlag = 1;
  struct Step {
    const char* file;
    const char* expected;
  } steps[] = {
      {"5000.0 1.0\n", "4.1.4.0 u32 5000\n4.1.5.0 u32 1699995000\n"},
      {"100.0 1.0\n", "4.1.4.0 u32 5000\n4.1.5.0 u32 1699999900\n"},  // after a reboot: the old uptime, the new boot
      {"160.0 1.0\n", "4.1.4.0 u32 160\n4.1.5.0 u32 1699999840\n"},
  };
  for (const Step& s : steps) {
    t.root.write("proc/uptime", s.file);
    g_nRealFlag = 1;
    ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
    ExpectLines(*t.labor, s.expected);
  }
}

TEST(ServerLabor, UptimeLinesWithLettersEmptyTheItemsAfterOneRepeat) {
  ServerTree t;
  g_nRealFlag = 1;
  ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(Line(*t.labor, "4.1.4.0"), "4.1.4.0 u32 86400");
  t.Uptime("echo 'up 1 day'\n");
  ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
  ExpectLines(*t.labor, "4.1.4.0 u32 86400\n"
                        "4.1.5.0 str \"\"\n");
  ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
  ExpectLines(*t.labor, "4.1.4.0 str \"\"\n"
                        "4.1.5.0 str \"\"\n");
}

TEST(ServerLabor, PerformanceGatherFollowsTheMinimumTime) {
  ServerTree t;
  t.labor->fSetTAVMinimumTime(60);
  ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);  // never gathered: at once
  t.Uptime("echo '2|0|0'\n");
  t.clock.clock.advance(30);
  EXPECT_EQ(t.labor->fTAVGatherStart(nullptr), 0);
  EXPECT_EQ(Line(*t.labor, "4.1.4.0"), "4.1.4.0 u32 86400");
  // An inventory gather makes the next performance gather run at once.
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  EXPECT_EQ(t.labor->m_lRctGtrTimeTav, 0);
  ASSERT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(Line(*t.labor, "4.1.4.0"), "4.1.4.0 u32 172800");
  t.clock.clock.advance(59);
  EXPECT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
  // The inventory values stay across performance gathers.
  EXPECT_EQ(Line(*t.labor, "4.1.3.0"), "4.1.3.0 str \"node-a\"");
}

TEST(ServerLabor, CheckOidAnswers) {
  ServerTree t;
  ExpectCheckOid(*t.labor, {
      {"", 0},         {"4.1", 0},       {"4.1.4", 0},     {"4.1.1.0", 1},  {"4.1.5.0", 1},
      {"4.1.6.0", -1}, {"4.1.4.0.0", -1}, {"4.10.1.0", -1}, {"4.2.1.0", -1},
  });
  // Without records: the four listed items answer 0; the vendor item is not listed.
  t.labor->fGetVBList()->fClearLinkedList();
  ExpectCheckOid(*t.labor,
                 {{"4.1.2.0", 0}, {"4.1.3.0", 0}, {"4.1.4.0", 0}, {"4.1.5.0", 0}, {"4.1", 0}, {"4.1.1.0", -1}});
  EXPECT_EQ(t.labor->fSetOID(nullptr, 0, nullptr, nullptr), 0);
}

}  // namespace
