// The System V IPC labors: a listing line split into columns, the tables built from captured
// ipcs listings, a header-only listing, failed listings, the 599-second rule and real-time
// requests, a line longer than the line buffer, the print-mode line and the SET answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "HostLaborTestUtil.h"
#include "UnitLogCapture.h"
#include "common/ProcessFlags.h"
#include "labors/host/CMessageQLabor.h"
#include "labors/host/CSemLabor.h"
#include "labors/host/CShmLabor.h"
#include "metrics/MetricTestUtil.h"
#include "support/ManualClock.h"

namespace {

TEST(IpcLabor, LineIntoColumns) {
  const struct {
    const char* name;
    const char* line;
    int columns;
    std::vector<std::string> text;   // columns 1 to 4
    std::vector<unsigned> number;    // columns 2, 5 and 6
  } cases[] = {
      {"title", "------ Shared Memory Segments --------", 0, {}, {}},
      {"heading", "key        shmid      owner      perms      bytes      nattch     status      ", 0, {}, {}},
      {"blank", "", 0, {}, {}},
      {"shared memory with a status",
       "0x00000000 2          root       600        65536      1          dest         ", 7,
       {"0x00000000", "2", "root", "600"}, {2, 65536, 1}},
      {"8 GiB segment", "0x0124e6f3 0          root       644        8589934592 0", 6,
       {"0x0124e6f3", "0", "root", "644"}, {0, 4294967295u, 0}},
      {"largest and one beyond", "0x1 4294967295 u 600 4294967296 7", 6, {"0x1", "4294967295", "u", "600"},
       {4294967295u, 4294967295u, 7}},
      {"semaphore of four columns", "0x633f14e6 1 root 644", 4, {"0x633f14e6", "1", "root", "644"}, {1, 0, 0}},
      {"not numbers", "0x1 abc root 644 -5 12kb", 6, {"0x1", "abc", "root", "644"}, {0, 0, 12}},
      {"leading blanks", "   0x2  9  oracle  660  10  2", 6, {"0x2", "9", "oracle", "660"}, {9, 10, 2}},
      {"a digit alone", "7", 1, {"7", "", "", ""}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    std::string copy = c.line;
    ST_IPC_ROW row;
    EXPECT_EQ(CIpcLabor::fParseLine(&copy[0], &row), c.columns) << c.name;
    if (c.columns == 0) continue;
    EXPECT_EQ(row.columns, c.columns) << c.name;
    EXPECT_EQ((std::vector<std::string>{row.text[0], row.text[1], row.text[2], row.text[3]}), c.text) << c.name;
    EXPECT_EQ((std::vector<unsigned>{row.number[2], row.number[5], row.number[6]}), c.number) << c.name;
  }
}

// A run-time tree whose listing scripts copy "<name>.src" of aproc/shell to their output file
// (when there is one) and count their runs in "runs"; the agent's bin as working directory.
struct IpcTree {
  SettingsReset settings;
  RunTree tree;
  ScopedChdir cwd{tree.bin()};
  IpcTree() {
    for (const char* name : {"SharedMemoryLinux", "MsgQLinux", "SemaphoreLinux"}) {
      const std::string n = name;
      tree.script("TAVAgent/bin/shell/LINUX/" + n + ".sh",
                  "#!/bin/sh\necho " + n + " >> ../aproc/shell/runs\nif [ -e ../aproc/shell/" + n +
                      ".src ]; then cp ../aproc/shell/" + n + ".src ../aproc/shell/" + n + ".dat; fi\n");
    }
  }
  // The listing the script of name hands out from now on.
  void Listing(const std::string& name, const std::string& text) const {
    tree.dir().write("TAVAgent/aproc/shell/" + name + ".src", text);
  }
  void Fixture(const std::string& fixture, const std::string& name) const {
    Listing(name, ReadFile(CaseFile(fixture, name + ".dat")));
  }
  int Runs() const {
    const std::string runs = ReadFile(tree.aproc("runs"));
    return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
  }
};

// The identifiers of a table in table order.
std::string Order(CLaborAbstract& labor) {
  CVBList::Guard hold(*labor.fGetVBList());
  std::string out;
  labor.fGetVBList()->fMoveFirst();
  while (const ST_VB_LNKLST_* rec = labor.fGetVBList()->fMoveNext()) out += std::string(rec->m_strOID) + " ";
  return out;
}

TEST(IpcLabor, TablesFromCapturedListings) {
  IpcTree t;
  CShmLabor shm;
  CMessageQLabor msg;
  CSemLabor sem;
  for (const char* name : {"SharedMemoryLinux", "MsgQLinux", "SemaphoreLinux"}) t.Fixture("ipcs-2.38-objects", name);
  ASSERT_EQ(shm.fTAVGatherStart(nullptr), 1);
  ASSERT_EQ(msg.fTAVGatherStart(nullptr), 1);
  ASSERT_EQ(sem.fTAVGatherStart(nullptr), 1);
  // The 8 GiB segment's size is the largest UNSIGNED32; the removed segment's status is ignored.
  ExpectLines(shm, "4.21.1.1.1 u32 1\n"
                   "4.21.1.2.1 u32 0\n"
                   "4.21.1.3.1 str \"0x0124e6f3\"\n"
                   "4.21.1.4.1 str \"644\"\n"
                   "4.21.1.5.1 str \"root\"\n"
                   "4.21.1.6.1 u32 0\n"
                   "4.21.1.7.1 u32 4294967295\n"
                   "4.21.1.7.2 u32 4096\n"
                   "4.21.1.1.3 u32 3\n"
                   "4.21.1.2.3 u32 2\n"
                   "4.21.1.3.3 str \"0x00000000\"\n"
                   "4.21.1.4.3 str \"600\"\n"
                   "4.21.1.6.3 u32 1\n"
                   "4.21.1.7.3 u32 65536\n"
                   "4.21.1.1.4 null\n");
  ExpectLines(msg, "4.22.1.2.2 u32 1\n"
                   "4.22.1.3.2 str \"0x09daf4e5\"\n"
                   "4.22.1.6.1 u32 0\n"
                   "4.22.1.6.2 u32 300\n"
                   "4.22.1.7.2 u32 3\n"
                   "4.22.1.1.3 null\n");
  ExpectLines(sem, "4.23.1.1.2 u32 2\n"
                   "4.23.1.2.2 u32 1\n"
                   "4.23.1.3.1 str \"0x64ee141d\"\n"
                   "4.23.1.6.1 u32 3\n"
                   "4.23.1.6.2 u32 1\n"
                   "4.23.1.7.1 null\n");
  EXPECT_EQ(shm.fGetVBList()->fGetNodeCnt(), 21);
  EXPECT_EQ(msg.fGetVBList()->fGetNodeCnt(), 14);
  EXPECT_EQ(sem.fGetVBList()->fGetNodeCnt(), 12);
  // Sorted column by column, so a walk of one column gives its rows in order.
  EXPECT_EQ(Order(sem), "4.23.1.1.1 4.23.1.1.2 4.23.1.2.1 4.23.1.2.2 4.23.1.3.1 4.23.1.3.2 4.23.1.4.1 4.23.1.4.2 "
                        "4.23.1.5.1 4.23.1.5.2 4.23.1.6.1 4.23.1.6.2 ");
  EXPECT_EQ(shm.fGetVBList()->fGetNode("4.21.1.1.1")->m_nGtrFlag, 3);
}

TEST(IpcLabor, HeaderOnlyListingGivesAnEmptyTable) {
  IpcTree t;
  CShmLabor shm;
  t.Fixture("ipcs-2.38-objects", "SharedMemoryLinux");
  ASSERT_EQ(shm.fTAVGatherStart(nullptr), 1);
  t.Fixture("ipcs-2.38-empty", "SharedMemoryLinux");
  g_nRealFlag = 1;
  EXPECT_EQ(shm.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(shm.fGetVBList()->fGetNodeCnt(), 0);
  ExpectLines(shm, "4.21.1.1 str \"\"\n"
                   "4.21 str \"\"\n"
                   "4.21.1.7 str \"\"\n"
                   "4.21.1.1.1 null\n"
                   "4.21.1.8 null\n");
}

TEST(IpcLabor, FailedListingsKeepTheTableAndTheirResults) {
  UnitLogCapture log;
  IpcTree t;
  CShmLabor shm;
  CMessageQLabor msg;
  CSemLabor sem;
  CIpcLabor* labors[] = {&shm, &msg, &sem};
  const char* names[] = {"SharedMemoryLinux", "MsgQLinux", "SemaphoreLinux"};
  const int missing[] = {2, 0, -1};
  const int empty[] = {-1, 0, -1};
  for (int i = 0; i < 3; ++i) {
    CIpcLabor& labor = *labors[i];
    const std::string name = names[i];
    // No listing at all.
    EXPECT_EQ(labor.fTAVGatherStart(nullptr), missing[i]) << name;
    EXPECT_TRUE(log.Has("../aproc/shell/" + name + ".dat open failed")) << name;
    EXPECT_NE(labor.m_lRctGtrTimeTav.load(), 0) << name;  // the wait restarts all the same
    g_nRealFlag = 1;
    t.Fixture("ipcs-2.38-objects", name);
    ASSERT_EQ(labor.fTAVGatherStart(nullptr), 1) << name;
    const int rows = labor.fGetVBList()->fGetNodeCnt();
    // An empty listing.
    t.Listing(name, "");
    EXPECT_EQ(labor.fTAVGatherStart(nullptr), empty[i]) << name;
    EXPECT_TRUE(log.Has("../aproc/shell/" + name + ".dat is empty")) << name;
    EXPECT_EQ(labor.fGetVBList()->fGetNodeCnt(), rows) << name;
    g_nRealFlag = 0;
  }
}

TEST(IpcLabor, GathersOncePer599SecondsUnlessRealTime) {
  ScopedManualClock clock;
  IpcTree t;
  CMessageQLabor msg;
  msg.fSetTAVMinimumTime(600);
  msg.fSetGtrTime(600);
  t.Fixture("ipcs-2.38-objects", "MsgQLinux");
  EXPECT_EQ(msg.fTAVGatherStart(nullptr), 1);  // never gathered: at once
  clock.clock.advance(598);
  EXPECT_EQ(msg.fTAVGatherStart(nullptr), 0);
  EXPECT_EQ(t.Runs(), 1);
  clock.clock.advance(1);
  EXPECT_EQ(msg.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(t.Runs(), 2);
  // A real-time request gathers every time.
  g_nRealFlag = 1;
  EXPECT_EQ(msg.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(msg.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(t.Runs(), 4);
  g_nRealFlag = 0;
  EXPECT_EQ(msg.fTAVGatherStart(nullptr), 0);
}

TEST(IpcLabor, LongLineIsCutAndItsRestDropped) {
  IpcTree t;
  CShmLabor shm;
  // 255 characters fit the line buffer: the rest of the line, which looks like a row of its
  // own, goes with the cut.
  std::string line = "0x00000001 7 root 600 4096 1 ";
  line += std::string(255 - line.size() - 6, 's') + "status";
  const std::string rest = " 0x00000002 8 root 600 4096 1";
  t.Listing("SharedMemoryLinux", "key shmid owner perms bytes nattch status\n" + line + rest +
                                     "\n0x00000003 9 root 600 1 0\n");
  ASSERT_EQ(shm.fTAVGatherStart(nullptr), 1);
  ExpectLines(shm, "4.21.1.2.1 u32 7\n"
                   "4.21.1.2.2 u32 9\n"
                   "4.21.1.2.3 null\n");
}

TEST(IpcLabor, PrintModeEchoesTheSharedMemoryCommand) {
  IpcTree t;
  CShmLabor shm;
  CSemLabor sem;
  g_nPrint = 1;
  testing::internal::CaptureStderr();
  shm.fTAVGatherStart(nullptr);
  sem.fTAVGatherStart(nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  g_nPrint = 0;
  EXPECT_EQ(err, "[4.21]system command : ../../utils/ETC/Runto 5 ./shell/LINUX/SharedMemoryLinux.sh\n");
}

TEST(IpcLabor, ContractValues) {
  IpcTree t;
  CShmLabor shm;
  CMessageQLabor msg;
  CSemLabor sem;
  const struct {
    CIpcLabor* labor;
    const char* code;
    int set;
  } cases[] = {{&shm, "4.21", 0}, {&msg, "4.22", 0}, {&sem, "4.23", 1}};
  for (const auto& c : cases) {
    EXPECT_STREQ(c.labor->fGetCode(), c.code);
    EXPECT_EQ(c.labor->fGetGtrType(), 0) << c.code;
    EXPECT_EQ(c.labor->fINVGatherStart(nullptr), 0) << c.code;
    int count = 0;
    EXPECT_EQ(c.labor->fSetOID(nullptr, 0, &count, nullptr), c.set) << c.code;
  }
}

}  // namespace
