// The disk I/O labor in its string setting (DISK_STR_GATHER 1): the inventory tool's cycle of
// three runs through the disk script and a stand-in tool, the gather thread's table copied by
// the main thread (held back for one pass after the push interval changes), the push text,
// and the threads running beside requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "DiskLaborTestUtil.h"
#include "UnitLogCapture.h"

namespace {

using disklabor::DiskCase;
using disklabor::DiskLabor;

// A string-setting labor whose tree holds the disk script and a stand-in inventory tool: type
// 3 writes the disk names of names.txt, the other types a table naming their type; each
// through a temporary file renamed into place.
struct StringDisk : DiskLabor {
  explicit StringDisk(bool manualClock = false)
      : DiskLabor(DiskCase("proc/partitions"), DiskCase("proc/diskstats-t0"), 1, 20, manualClock) {
    tree.script("TAVAgent/bin/shell/libinvdiskexe.sh",
                ReadFile(std::string(ORV_SOURCE_DIR) + "/dist/tree/TAVAgent/bin/shell/libinvdiskexe.sh"));
    tree.script("TAVAgent/bin/gathrix",
                "#!/bin/sh\necho \"$*\" >> ./gathrix.rec\nout=../aproc/shell/DiskINVStrInfo.dat\n"
                "if [ \"$2\" = 3 ]; then printf 'ZARVDISK|names %s\\n' \"$(cat ./names.txt)\" > \"${out}_\"\n"
                "else printf 'ZARVDISK|table-%s\\003\\037~\\n' \"$2\" > \"${out}_\"; fi\nmv \"${out}_\" \"$out\"\n");
    tree.dir().write("TAVAgent/bin/names.txt", "sda sdb\n");
    tree.dir().write("TAVAgent/aproc/inv/.keep", "");
    g_pfnCmdSave = RunJob;
    std::lock_guard<std::mutex> hold(g_jobsLock);
    g_jobs.clear();
  }
  std::string InvFile() const { return tree.aproc("DiskINVStrInfo.dat"); }
  // Waits for the tool's file, then lets the performance gather find it.
  bool ToolRan() {
    if (!WaitFor([&] { return access(InvFile().c_str(), F_OK) == 0; }, 20)) return false;
    const size_t runs = Runs();
    labor->fTAVGatherStart(nullptr);
    // Taken: the file is gone, or the next run the gather started has already written it again
    // (the tool notes each run before it writes).
    return access(InvFile().c_str(), F_OK) != 0 || Runs() > runs;
  }
  size_t Runs() const {
    const std::string rec = ReadFile(tree.dir().file("TAVAgent/bin/gathrix.rec"));
    return static_cast<size_t>(std::count(rec.begin(), rec.end(), '\n'));
  }
};

TEST(DiskLaborString, ToolCycleOfThreeRunsAndTheNameCheck) {
  UnitLogCapture log;
  StringDisk t;
  CDiskIOLabor& labor = *t.labor;
  EXPECT_EQ(labor.fIsStringSetting(), 1);
  // State 1: the name run; its file brings state 2 and the full run.
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  ExpectLines(labor, "4.5.10.0 str \"\"\n4.5.11.0 str \"\"\n");
  ASSERT_TRUE(t.ToolRan());
  EXPECT_EQ(labor.m_nINVShellExecute, 2);
  ExpectLines(labor, "4.5.10.0 str \"table-1<~>\"\n");
  EXPECT_EQ(labor.fGetVBList()->fGetNode("4.5.10.0")->m_nGtrFlag, 1);
  // State 2: the full run's table, and the first name check.
  ASSERT_TRUE(t.ToolRan());
  EXPECT_EQ(labor.m_nINVShellExecute, 3);
  ExpectLines(labor, "4.5.10.0 str \"table-2<~>\"\n");
  EXPECT_EQ(ReadFile(t.tree.dir().file("TAVAgent/aproc/inv/4.5.inv")), "table-2\x03\x1f~");
  // State 3: unchanged names keep it there; changed names bring one more full run.
  ASSERT_TRUE(t.ToolRan());
  EXPECT_EQ(labor.m_nINVShellExecute, 3);
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  ASSERT_TRUE(t.ToolRan());
  EXPECT_EQ(labor.m_nINVShellExecute, 3);
  t.tree.dir().write("TAVAgent/bin/names.txt", "sda sdb sdc\n");
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  ASSERT_TRUE(t.ToolRan());
  EXPECT_EQ(labor.m_nINVShellExecute, 2);
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  ASSERT_TRUE(t.ToolRan());
  EXPECT_EQ(labor.m_nINVShellExecute, 3);
  EXPECT_TRUE(log.Has("disk inv change"));
  {
    std::lock_guard<std::mutex> hold(g_jobsLock);
    const std::vector<std::string> expected = {
        "disk_inv_1 ./shell/libinvdiskexe.sh 2 1 &", "disk_inv_1 ./shell/libinvdiskexe.sh 2 2 &",
        "disk_inv_1 ./shell/libinvdiskexe.sh 2 3 &", "disk_inv_1 ./shell/libinvdiskexe.sh 2 3 &",
        "disk_inv_1 ./shell/libinvdiskexe.sh 2 3 &", "disk_inv_1 ./shell/libinvdiskexe.sh 2 2 &"};
    EXPECT_EQ(g_jobs, expected);
  }
  EXPECT_EQ(ReadFile(t.tree.dir().file("TAVAgent/bin/gathrix.rec")), "2 1\n2 2\n2 3\n2 3\n2 3\n2 2\n");
  // A tool file without a table: "List Data Null", the table keeps its value.
  labor.m_nINVShellExecute = 2;
  t.tree.dir().write("TAVAgent/aproc/shell/DiskINVStrInfo.dat", "NO TABLE\n");
  labor.m_nINVExecuteCheck = 1;
  EXPECT_EQ(labor.fINVGatherStart(nullptr), -1);
  EXPECT_TRUE(log.Has("List Data Null"));
  ExpectLines(labor, "4.5.10.0 str \"table-2<~>\"\n");
}

// The first run's files without a table: the full run starts before the missing table is logged.
TEST(DiskLaborString, ToolCycleLogLinesInTheirOrder) {
  UnitLogCapture log;
  StringDisk t;
  CDiskIOLabor& labor = *t.labor;
  t.tree.dir().write("TAVAgent/aproc/shell/DiskINVStrInfo.dat", "NO TABLE\n");
  labor.m_nINVExecuteCheck = 1;
  EXPECT_EQ(labor.fINVGatherStart(nullptr), -1);
  EXPECT_EQ(labor.m_nINVShellExecute, 2);
  EXPECT_EQ(FirstOutOfOrder(log.Text(), {"INV Start", "disk all inv gather script execute", "List Data Null", "INV End"}),
            "")
      << log.Text();
  // The full run the cycle started.
  EXPECT_TRUE(WaitFor([&] { return access(t.InvFile().c_str(), F_OK) == 0; }, 20));
}

// Waits until the gather thread has a finished cycle and lets the main thread copy it.
int CopyNextCycle(CDiskIOLabor& labor) {
  if (!WaitFor([&] { return labor.m_clGather.fState() == CGatherHandOver::READY; }, 20)) return 0;
  return labor.fTAVGatherStart(nullptr);
}

// Counters that grow by the pass number, so each cycle's rates differ from the last.
std::string Bumped(int pass) {
  return " 259       0 nvme0n1 " + std::to_string(1000 * pass) + " 0 " + std::to_string(8000 * pass) + " 0 " +
         std::to_string(500 * pass) + " 0 " + std::to_string(4000 * pass) + " 0 0 " + std::to_string(100 * pass) +
         " 0 0 0 0 0 0 0\n";
}

TEST(DiskLaborString, GatherThreadTableHeldOnePassAfterTheIntervalChanges) {
  StringDisk t;
  CDiskIOLabor& labor = *t.labor;
  labor.fSetGtrTime(0);
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);  // the table items, as the agent's start makes them
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);  // starts the threads
  ASSERT_EQ(CopyNextCycle(labor), 1);
  const std::string first = Line(labor, "4.5.11.0");
  EXPECT_EQ(first.rfind("4.5.11.0 str \"INDEX<~>DISKNAME<~>READCNT<~>WRITECNT<~>READKB<~>WRITEKB<~>BUSY<~><|>1<~>/dev/",
                        0),
            0u)
      << first;
  EXPECT_EQ(labor.fGetVBList()->fGetNode("4.5.11.0")->m_nGtrFlag, 3);
  t.root.Stats(Bumped(1));
  labor.fSetQuorixRealTime(5);
  ASSERT_EQ(CopyNextCycle(labor), 1);
  EXPECT_EQ(Line(labor, "4.5.11.0"), first);  // the pass after the change keeps the previous text
  t.root.Stats(Bumped(2));
  ASSERT_EQ(CopyNextCycle(labor), 1);
  EXPECT_NE(Line(labor, "4.5.11.0"), first);
  // The hang check's re-initialisation empties the table item.
  labor.m_nRctHangInitFlag = 1;
  labor.fTAVGatherStart(nullptr);
  EXPECT_EQ(labor.m_nRctHangInitFlag, -1);
  EXPECT_EQ(Line(labor, "4.5.11.0"), "4.5.11.0 str \"\"");
}

TEST(DiskLaborString, PushTextOfADueInstant) {
  StringDisk t;
  char key[] = "AGENTKEY";
  g_ptrAgentKey = key;
  Queue<MessageQData*> queue;
  t.labor->m_pcQueue = &queue;
  t.labor->fSetQuorixRealTime(1);
  t.labor->fTAVGatherStart(nullptr);
  ASSERT_TRUE(WaitFor([&] { return queue.getCount() > 0; }, 20));
  MessageQData* item = queue.pop();
  const std::string text = item->m_pstrCollectData;
  const std::string head = "AGENTKEY\x03\x1f]4.5.11.0\x03\x1f^INDEX\x03\x1f~DISKNAME\x03\x1f~";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_NE(text.find("\x03\x1f|1\x03\x1f~NULL\x03\x1f~"), std::string::npos)
      << Visible(text.c_str(), static_cast<int>(text.size()));
  EXPECT_NE(text.find("/dev/nvme0n1"), std::string::npos);
  delete[] item->m_pstrCollectData;
  delete item;
  t.labor.reset();  // joins the threads before the queue goes
  DrainQueue(queue);
}

// Copies and requests on the main thread while the gather thread cycles as fast as its naps
// allow and the push thread pushes every second: every copy is whole and ThreadSanitizer sees
// no race between the threads.
TEST(DiskLaborString, GatherAndPushConcurrentWithRequests) {
  StringDisk t;
  Queue<MessageQData*> queue;
  t.labor->m_pcQueue = &queue;
  CDiskIOLabor& labor = *t.labor;
  labor.fSetGtrTime(0);
  labor.fSetQuorixRealTime(1);
  labor.fINVGatherStart(nullptr);
  labor.fTAVGatherStart(nullptr);  // starts the threads
  const int copies = CopyBesideRequests(labor, labor.m_clGather, "4.5.11.0", "4.5.11.0 str \"INDEX<~>", "4.5.10.0",
                                        [&](int pass) { t.root.Stats(Bumped(pass)); }, 2600);
  EXPECT_GE(copies, 2);
  t.labor.reset();
  EXPECT_GE(queue.getCount(), 1);
  DrainQueue(queue);
}

}  // namespace
