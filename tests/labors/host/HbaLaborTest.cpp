// The HBA labor "4.62": the inventory tool's cycle (the first run waited for, the later ones in
// the background and read by a performance gather once both files exist), the gather thread's
// statistics table copied by the main thread, a host without Fibre Channel ports, and the
// inventory read on the main thread while the gather thread runs passes on the same reader.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HostLaborTestUtil.h"
#include "UnitLogCapture.h"
#include "labors/host/CHBALabor.h"
#include "metrics/MetricTestUtil.h"

namespace {

const std::string F = "\x03\x1f~";
const std::string R = "\x03\x1f|";

std::string Hex(unsigned long long v) {
  char b[32];
  std::snprintf(b, sizeof(b), "0x%llx\n", v);
  return b;
}

// One port's files under root's fc_host; state empty: no port_state file.
void WritePort(const TempDir& root, const std::string& host, const std::string& wwn, const std::string& state) {
  const std::string d = "sys/class/fc_host/" + host + "/";
  root.write(d + "port_name", wwn + "\n");
  if (!state.empty()) root.write(d + "port_state", state + "\n");
  for (const char* f : {"fcp_input_requests", "fcp_output_requests", "fcp_input_megabytes", "fcp_output_megabytes"}) {
    root.write(d + "statistics/" + f, Hex(0x10));
  }
}

// A labor in a run-time tree whose stand-in inventory tool writes the fixture's two files (each
// through a temporary file renamed into place) unless ./tool.off exists, on a host root of its
// own.
struct HbaLabor {
  SettingsReset settings;
  RunTree tree;
  ScopedChdir cwd{tree.bin()};
  TempDir root;
  std::unique_ptr<CHBALabor> labor;

  HbaLabor() {
    const std::string inv = std::string(ORV_SOURCE_DIR) + "/tests/fixtures/host/hba-inv/";
    tree.script("TAVAgent/bin/gathrix",
                "#!/bin/sh\necho \"$*\" >> ./gathrix.rec\n[ -e ./tool.off ] && exit 1\nd=../aproc/shell\n"
                "for f in HBACardINVStrInfo.dat HBAPortINVStrInfo.dat; do cp '" +
                    inv + "'$f $d/.$f && mv $d/.$f $d/$f; done\n");
    g_pfnCmdSave = RunJob;
    {
      std::lock_guard<std::mutex> hold(g_jobsLock);
      g_jobs.clear();
    }
    labor = std::make_unique<CHBALabor>();
    labor->fSetRoot(root.path().c_str());
  }
  ~HbaLabor() { labor.reset(); }
  std::string Card() const { return tree.aproc("HBACardINVStrInfo.dat"); }
  std::string Port() const { return tree.aproc("HBAPortINVStrInfo.dat"); }
  void ToolOff() const { tree.dir().write("TAVAgent/bin/tool.off", ""); }
};

std::string Table(const std::string& file) {
  const std::string text = ReadFile(std::string(ORV_SOURCE_DIR) + "/tests/fixtures/host/hba-inv/" + file);
  return text.substr(12, text.size() - 13);  // after the marker and its '|', without the newline
}

TEST(HbaLabor, InventoryToolCycleForegroundThenBackground) {
  UnitLogCapture log;
  HbaLabor t;
  CHBALabor& labor = *t.labor;
  ExpectCheckOid(labor, {{"4.62.1.0", 0}, {"4.62", 0}, {"4.62.4.0", -1}, {"4.6.1.1", -1}});
  // The first gather waits for the tool and publishes both texts; the files go.
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(labor.m_nINVShellExecute, 2);
  EXPECT_EQ(Line(labor, "4.62.1.0"), "4.62.1.0 str \"" + Visible(Table("HBACardINVStrInfo.dat").c_str(),
                                                                   static_cast<int>(Table("HBACardINVStrInfo.dat").size())) +
                                          "\"");
  EXPECT_EQ(labor.fGetVBList()->fGetNode("4.62.2.0")->m_nGtrFlag, 1);
  EXPECT_EQ(labor.fGetVBList()->fGetNode("4.62.3.0")->m_nGtrFlag, 2);
  EXPECT_NE(access(t.Card().c_str(), F_OK), 0);
  EXPECT_NE(access(t.Port().c_str(), F_OK), 0);
  ExpectCheckOid(labor, {{"4.62.1.0", 1}, {"4.62.2.0", 1}, {"4.62.3.0", 1}, {"4.62.3", 0}});
  // Later gathers hand the tool to the scheduler and publish nothing themselves.
  ASSERT_EQ(remove(t.tree.dir().file("TAVAgent/bin/gathrix.rec").c_str()), 0);
  labor.fUpdateVBList(const_cast<char*>("4.62.2.0"), D_VB_OCTETSTRING, 3, const_cast<char*>("old"), 1);
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(Line(labor, "4.62.2.0"), "4.62.2.0 str \"old\"");
  {
    std::lock_guard<std::mutex> hold(g_jobsLock);
    EXPECT_EQ(g_jobs, std::vector<std::string>{"hba_inv_1 ../../utils/ETC/Runto 600 ./gathrix 4 1&"});
  }
  ASSERT_TRUE(WaitFor([&] { return access(t.Port().c_str(), F_OK) == 0 && access(t.Card().c_str(), F_OK) == 0; }, 20));
  // Only the card file: nothing is read.
  const std::string port = ReadFile(t.Port());
  remove(t.Port().c_str());
  labor.fTAVGatherStart(nullptr);
  EXPECT_EQ(Line(labor, "4.62.2.0"), "4.62.2.0 str \"old\"");
  EXPECT_EQ(access(t.Card().c_str(), F_OK), 0);
  // Both files: the next performance gather reads them.
  t.tree.dir().write("TAVAgent/aproc/shell/HBAPortINVStrInfo.dat", port);
  labor.fTAVGatherStart(nullptr);
  EXPECT_EQ(labor.m_nINVExecuteCheck, 0);
  EXPECT_NE(access(t.Card().c_str(), F_OK), 0);
  const std::string portTable = Table("HBAPortINVStrInfo.dat");
  EXPECT_EQ(Line(labor, "4.62.2.0"),
            "4.62.2.0 str \"" + Visible(portTable.c_str(), static_cast<int>(portTable.size())) + "\"");
  EXPECT_EQ(ReadFile(t.tree.dir().file("TAVAgent/bin/gathrix.rec")), "4 1\n");
  EXPECT_TRUE(log.Has("HBA inv gather script execute(foreground)"));
  EXPECT_TRUE(log.Has("HBA inv gather script execute(background)"));
}

TEST(HbaLabor, MissingInventoryTextKeepsTheItemAndFails) {
  UnitLogCapture log;
  HbaLabor t;
  CHBALabor& labor = *t.labor;
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  const std::string card = Line(labor, "4.62.1.0");
  // A port file without its marker, and a card file that is whole.
  t.tree.dir().write("TAVAgent/aproc/shell/HBACardINVStrInfo.dat",
                     ReadFile(std::string(ORV_SOURCE_DIR) + "/tests/fixtures/host/hba-inv/HBACardINVStrInfo.dat"));
  t.tree.dir().write("TAVAgent/aproc/shell/HBAPortINVStrInfo.dat", "NO TABLE\n");
  labor.m_nINVExecuteCheck = 1;
  EXPECT_EQ(labor.fINVGatherStart(nullptr), -1);
  EXPECT_TRUE(log.Has("HBA_INV_PORT Data Null"));
  EXPECT_EQ(Line(labor, "4.62.1.0"), card);
  EXPECT_EQ(Line(labor, "4.62.2.0").rfind("4.62.2.0 str \"INDEX<~>PORT_WWN<~>", 0), 0u);
  EXPECT_NE(access(t.Port().c_str(), F_OK), 0);  // the bad files go too
}

// The thread's table holds the port that has all its files, whichever of the two lacks its
// state and whatever order the directory lists them in.
TEST(HbaLabor, StatisticsTableFromTheGatherThread) {
  struct Case {
    const char* stateless;
    const char* kept;
    const char* wwn;
  } cases[] = {{"host3", "host4", "20-00-00-25-B5-AA-00-0E"}, {"host4", "host3", "20-00-00-25-B5-AA-00-0D"}};
  for (const Case& c : cases) {
    UnitLogCapture log;
    HbaLabor t;
    WritePort(t.root, "host3", "0x20000025b5aa000d", std::string(c.stateless) == "host3" ? "" : "Online");
    WritePort(t.root, "host4", "0x20000025b5aa000e", std::string(c.stateless) == "host4" ? "" : "Online");
    CHBALabor& labor = *t.labor;
    labor.fSetGtrTime(0);
    ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
    EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);  // starts the thread; no pass finished yet
    const std::string row = R + "1" + F + c.wwn + F + c.kept + F + "Online" + F + "0.00" + F + "0.00" + F + "0.00" +
                            F + "0.00" + F + "0.00" + F + "0.00" + F;
    const std::string head = "INDEX" + F + "PORT_WWN" + F + "NAME" + F + "PORT_STATUS" + F + "INPUT_REQUESTS" + F +
                             "OUTPUT_REQUESTS" + F + "INPUT_MEGABYTES" + F + "OUTPUT_MEGABYTES" + F + "IO_MEGABYTES" +
                             F + "IOPS" + F;
    const std::string want = head + row;
    EXPECT_TRUE(CopyUntil(labor, "4.62.3.0 str \"" + Visible(want.c_str(), static_cast<int>(want.size())) + "\""))
        << c.stateless << ": " << Line(labor, "4.62.3.0");
    EXPECT_EQ(labor.fGetVBList()->fGetNode("4.62.3.0")->m_nGtrFlag, 3);
    EXPECT_TRUE(log.Has(std::string("HBA port ") + c.stateless + " skipped: port_state can't be read")) << c.stateless;
  }
}

// No /sys/class/fc_host (as on this machine): every finished pass gives -1 and the table item
// stays empty; with the tool writing nothing, each inventory gather gives -1.
TEST(HbaLabor, HostWithoutFibreChannel) {
  UnitLogCapture log;
  HbaLabor t;
  t.ToolOff();
  CHBALabor& labor = *t.labor;
  labor.fSetGtrTime(0);
  EXPECT_EQ(labor.fINVGatherStart(nullptr), -1);
  EXPECT_TRUE(log.Has("HBA_INV_CARD Data Null"));
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 1);  // the background run, which publishes nothing
  int finished = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        const int r = labor.fTAVGatherStart(nullptr);
        EXPECT_NE(r, 1);
        if (r == -1) ++finished;
        return finished >= 2;
      },
      20));
  ExpectLines(labor, "4.62.1.0 str \"\"\n4.62.2.0 str \"\"\n4.62.3.0 str \"\"\n");
  EXPECT_TRUE(log.Has("TAV GATHER Failed(fGetStrHBATAV is NULL)"));
  EXPECT_TRUE(log.Has("l_pstrHBAList is null."));
}

// The main thread reads and publishes the inventory again and again while the gather thread
// runs statistics passes on the same reader as fast as its naps allow: both sides' results stay
// whole and ThreadSanitizer sees no race.
TEST(HbaLabor, InventoryReadsConcurrentWithStatisticsPasses) {
  HbaLabor t;
  WritePort(t.root, "host3", "0x20000025b5aa000d", "");
  WritePort(t.root, "host4", "0x20000025b5aa000e", "Online");
  CHBALabor& labor = *t.labor;
  labor.fSetGtrTime(0);
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  const std::string card = ReadFile(std::string(ORV_SOURCE_DIR) + "/tests/fixtures/host/hba-inv/HBACardINVStrInfo.dat");
  const std::string port = ReadFile(std::string(ORV_SOURCE_DIR) + "/tests/fixtures/host/hba-inv/HBAPortINVStrInfo.dat");
  int copies = 0;
  int reads = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
  while (std::chrono::steady_clock::now() < end) {
    t.tree.dir().write("TAVAgent/aproc/shell/HBACardINVStrInfo.dat", (reads % 3 == 2) ? "NO TABLE\n" : card);
    t.tree.dir().write("TAVAgent/aproc/shell/HBAPortINVStrInfo.dat", port);
    const int r = labor.fTAVGatherStart(nullptr);  // reads the files, then copies a finished pass
    EXPECT_EQ(labor.m_nINVExecuteCheck, 0);
    ++reads;
    if (r == 1) {
      ++copies;
      EXPECT_EQ(Line(labor, "4.62.3.0").find("<|>1<~>20-00-00-25-B5-AA-00-0E<~>host4<~>Online<~>"),
                std::string("4.62.3.0 str \"INDEX<~>PORT_WWN<~>NAME<~>PORT_STATUS<~>INPUT_REQUESTS<~>"
                            "OUTPUT_REQUESTS<~>INPUT_MEGABYTES<~>OUTPUT_MEGABYTES<~>IO_MEGABYTES<~>IOPS<~>")
                    .size());
    }
    EXPECT_EQ(Line(labor, "4.62.2.0").rfind("4.62.2.0 str \"INDEX<~>PORT_WWN<~>", 0), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(copies, 2);
  EXPECT_GE(reads, 10);
  EXPECT_STREQ(labor.m_pclHBA->fGetInvErrorMsg(), "fgets not contents");
}

}  // namespace
