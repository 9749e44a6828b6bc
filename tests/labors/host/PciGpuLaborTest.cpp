// The PCI labor through its contract, in a run-time tree with a recording stand-in of the
// listing script (rows, empty fields, skipped lines, a missing file, the script's runs), and
// the GPU labor with its empty reader (known items, gathers that change nothing, the gather
// thread run directly).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "HostLaborTestUtil.h"
#include "UnitLogCapture.h"
#include "labors/host/CGpuLabor.h"
#include "labors/host/CPCILabor.h"
#include "metrics/MetricTestUtil.h"

namespace {

// A run-time tree with the agent's bin as working directory, a pcilist.sh stand-in that
// copies the list text given and notes each run in ../aproc/shell/runs, and a PCI labor.
struct PciTree {
  PciTree() {
    List("1::Ethernet controller::0::Example NIC\n2::VGA compatible controller::0::Example VGA\n");
    labor = std::make_unique<CPCILabor>();
  }
  void List(const std::string& text) const {
    tree.dir().write("list.txt", text);
    tree.script("TAVAgent/bin/shell/LINUX/pcilist.sh", "#!/bin/sh\necho pcilist >> ../aproc/shell/runs\ncp '" +
                                                           tree.dir().file("list.txt") +
                                                           "' ../aproc/shell/pcilist.dat\n");
  }
  std::string Runs() const { return ReadFile(tree.aproc("runs")); }

  SettingsReset settings;
  RunTree tree;
  ScopedChdir cwd{tree.bin()};
  std::unique_ptr<CPCILabor> labor;
};

TEST(PCILabor, RowsOfTheList) {
  PciTree t;
  EXPECT_EQ(t.labor->fGetGtrType(), 0);
  EXPECT_EQ(t.labor->fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(t.labor->fGetVBList()->fGetNodeCnt(), 0);
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  EXPECT_EQ(AllLines(*t.labor), "4.24.1.1.1 u32 1\n"
                                "4.24.1.1.2 u32 2\n"
                                "4.24.1.2.1 str \"\"\n"
                                "4.24.1.2.2 str \"\"\n"
                                "4.24.1.3.1 str \"Example NIC\"\n"
                                "4.24.1.3.2 str \"Example VGA\"\n"
                                "4.24.1.4.1 str \"Ethernet controller\"\n"
                                "4.24.1.4.2 str \"VGA compatible controller\"\n");
  EXPECT_EQ(t.labor->fGetVBList()->fGetNode("4.24.1.2.1")->m_nGtrFlag, 0);
  EXPECT_EQ(t.labor->fGetVBList()->fGetNode("4.24.1.3.2")->m_nGtrFlag, 1);
}

TEST(PCILabor, ScriptRunsOnceAndAgainOnlyAfterAMissingFile) {
  UnitLogCapture log;
  PciTree t;
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  t.List("1::Bridge::0::Other Bridge\n");
  ::unlink(t.tree.aproc("pcilist.dat").c_str());
  t.tree.dir().write("TAVAgent/aproc/shell/pcilist.dat", "1::Ethernet controller::0::Example NIC\n");
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);  // the same file read again, no run
  EXPECT_EQ(t.Runs(), "pcilist\n");
  EXPECT_EQ(Line(*t.labor, "4.24.1.3.1"), "4.24.1.3.1 str \"Example NIC\"");
  EXPECT_EQ(Line(*t.labor, "4.24.1.3.2"), "4.24.1.3.2 null");
  // The file is gone: the previous table stays, row 1's items are there (empty when new),
  // and the next gather runs the script again.
  ::unlink(t.tree.aproc("pcilist.dat").c_str());
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  EXPECT_TRUE(log.Has("fopen failed"));
  EXPECT_EQ(t.labor->m_nSystemFlag, 0);
  EXPECT_EQ(AllLines(*t.labor), "4.24.1.1.1 u32 1\n"
                                "4.24.1.2.1 str \"\"\n"
                                "4.24.1.3.1 str \"Example NIC\"\n"
                                "4.24.1.4.1 str \"Ethernet controller\"\n");
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  EXPECT_EQ(t.Runs(), "pcilist\npcilist\n");
  EXPECT_EQ(Line(*t.labor, "4.24.1.3.1"), "4.24.1.3.1 str \"Other Bridge\"");
}

TEST(PCILabor, MissingFileOnAnEmptyTableGivesRowOneEmpty) {
  PciTree t;
  t.tree.script("TAVAgent/bin/shell/LINUX/pcilist.sh", "#!/bin/sh\nexit 1\n");
  for (int i = 0; i < 2; ++i) ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  EXPECT_EQ(AllLines(*t.labor), "4.24.1.1.1 str \"\"\n"
                                "4.24.1.2.1 str \"\"\n"
                                "4.24.1.3.1 str \"\"\n"
                                "4.24.1.4.1 str \"\"\n");
}

TEST(PCILabor, BadLinesAreSkippedWholeAndLogged) {
  struct Case {
    const char* name;
    std::string list;
    std::string rows;  // the name items of the rows made
    const char* logged;
  } cases[] = {
      {"a line longer than a read piece", "1::A::0::" + std::string(250, 'n') + "\n2::B::0::Short\n",
       "4.24.1.3.2 str \"Short\"\n", "line 1 skipped: longer than 254 characters"},
      {"the longest line a piece holds", "1::A::0::" + std::string(245, 'n') + "\n",
       "4.24.1.3.1 str \"" + std::string(245, 'n') + "\"\n", nullptr},
      {"a last line cut off without newline", "1::A::0::First\n2::B::0::Sec", "4.24.1.3.1 str \"First\"\n",
       "line 2 skipped: no end of line"},
      {"three or five fields", "1::A::0\n2::B::0::Name::x\n3::C::0::Third\n", "4.24.1.3.3 str \"Third\"\n",
       "line 2 skipped: not a device line"},
      {"a number that is no arc", "-1::A::0::Neg\nx::B::0::X\n4::C::0::Four\n", "4.24.1.3.4 str \"Four\"\n",
       "line 1 skipped: not a device line"},
      {"a number listed twice keeps its first row", "5::A::0::First\n5::B::0::Second\n", "4.24.1.3.5 str \"First\"\n",
       "line 2 skipped: device 5 listed before"},
      {"lines without a colon", "\nno device here\n6::A::0::Six\n", "4.24.1.3.6 str \"Six\"\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnitLogCapture log;
    PciTree t;
    t.List(c.list);
    ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
    const std::string all = AllLines(*t.labor);
    std::string names;
    for (size_t at = 0; (at = all.find("4.24.1.3.", at)) != std::string::npos;) {
      const size_t end = all.find('\n', at);
      names += all.substr(at, end - at + 1);
      at = end;
    }
    EXPECT_EQ(names, c.rows);
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Has(c.logged)) << log.Text();
    }
  }
}

TEST(PCILabor, CheckOidAnswers) {
  PciTree t;
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  ExpectCheckOid(*t.labor, {
      {"", 0},           {"4.24", 0},          {"4.24.1", 0},        {"4.24.1.3", 0},      {"4.24.1.1", 0},
      {"4.24.1.4", 0},   {"4.24.1.2", -1},     {"4.24.1.2.1", 1},    {"4.24.1.3.2", 1},    {"4.24.1.3.9", -1},
      {"4.24.1.5", -1},  {"4.24.2", -1},       {"4.2", 0},           {"4.25.1.1", -1},
  });
  EXPECT_EQ(t.labor->fSetOID(nullptr, 0, nullptr, nullptr), 0);
}

TEST(GpuLabor, KnowsItsItemsAndGathersNothing) {
  SettingsReset settings;
  CGpuLabor labor;
  EXPECT_EQ(labor.fGetGtrType(), 1);
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(labor.fSyncINVGather(nullptr), 1);
  EXPECT_EQ(labor.fGetVBList()->fGetNodeCnt(), 0);
  EXPECT_EQ(labor.m_nThreadStart, 0);
  ExpectCheckOid(labor, {
      {"4.63.1.0", 0}, {"4.63.5.0", 0}, {"4.63.3", 0},     {"4.63", 0},       {"", 0},
      {"4.63.6.0", -1}, {"4.63.1.0.1", -1}, {"4.63.0.0", -1}, {"4.6.1.0", -1},
  });
  EXPECT_EQ(Line(labor, "4.63.1.0"), "4.63.1.0 str \"\"");
  EXPECT_EQ(labor.fSetOID(nullptr, 0, nullptr, nullptr), 0);
}

TEST(GpuLabor, GatherThreadRunsTheEmptyReader) {
  UnitLogCapture log;
  SettingsReset settings;
  CGpuLabor labor;
  labor.fSetGtrTimeTav(0);
  EXPECT_EQ(labor.fGetGtrTimeTav(), 0);
  std::thread gather(CGpuLabor::fGpuGatherTh, &labor);
  // A finished cycle waits for the performance gather, which ends the hand-over.
  const bool cycled = WaitFor([&] { return labor.fGetGatherEnd() == 1; }, 10);
  labor.fSetGtrTimeTav(3600);  // no further cycle while the test looks
  EXPECT_EQ(labor.fGetVBUpdateEnd(), 1);
  EXPECT_GT(labor.m_lRctGtrTimeTav, 0);
  EXPECT_EQ(labor.m_nApiStatus.load(), 0);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(labor.fGetGatherEnd(), 0);
  labor.fStopThreads();
  gather.join();
  ASSERT_TRUE(cycled);
  EXPECT_EQ(labor.m_pclGpu->fGetGpuTavInfo(), nullptr);
  EXPECT_EQ(labor.m_pclGpu->fGetGpuInvCardInfo(), nullptr);
  EXPECT_EQ(labor.fGetVBList()->fGetNodeCnt(), 0);
  EXPECT_TRUE(log.Has("TAV Thread Start(IntervalTime:0"));
  EXPECT_TRUE(log.Has("TAV Thread end"));
}

}  // namespace
