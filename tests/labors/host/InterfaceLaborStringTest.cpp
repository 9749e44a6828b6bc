// The network interface labor in its string setting (INTERFACE_STR_GATHER 1): the inventory
// tool's cycle through a stand-in tool writing both files, nothing read while only one exists,
// the gather thread's table copied into "4.6.7.0" (held back for one pass after the push
// interval changes) and written to the data buffer under "INT", the push text, and the threads
// running beside requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "InterfaceLaborTestUtil.h"
#include "UnitLogCapture.h"

namespace {

using iflabor::IfLabor;

// Counters of two interfaces that grow with pass, so each cycle's rates differ.
std::string Dev(int pass) {
  const std::string b = std::to_string(1000 * pass);
  const std::string p = std::to_string(10 * pass);
  return "Inter-|   Receive                                                |  Transmit\n"
         " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
         "carrier compressed\n"
         "    lo: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
         "  eth0: " + b + " " + p + " 0 0 0 0 0 0 " + b + " " + p + " 0 0 0 0 0 0\n";
}

// A string-setting labor whose tree holds a stand-in inventory tool: "gathrix 3 T" writes both
// interface files (names of names.txt for T 3, else tables naming T), each renamed into place.
struct StringIf : IfLabor {
  TempDir root;
  StringIf() : IfLabor(1) {
    tree.script("TAVAgent/bin/gathrix",
                "#!/bin/sh\necho \"$*\" >> ./gathrix.rec\nd=../aproc/shell\n"
                "if [ \"$2\" = 3 ]; then t=\"names $(cat ./names.txt)\"; else t=\"table-$2\"; fi\n"
                "printf 'ZARVInterface|%s\\003\\037~\\n' \"$t\" > $d/.a && mv $d/.a $d/InterfaceINVStrInfo.dat\n"
                "printf 'ZARVInterface|new-%s\\003\\037~\\n' \"$t\" > $d/.b && mv $d/.b $d/InterfaceINVNewStrInfo.dat\n");
    tree.dir().write("TAVAgent/bin/names.txt", "eth0\n");
    tree.dir().write("TAVAgent/aproc/inv/.keep", "");
    root.write("proc/net/dev", Dev(0));
    g_pfnCmdSave = RunJob;
    {
      std::lock_guard<std::mutex> hold(g_jobsLock);
      g_jobs.clear();
    }
    Make().fSetRoot(root.path().c_str());
  }
  std::string File(const char* name) const { return tree.aproc(name); }
  // Waits for both tool files, then lets the performance gather find them.
  bool ToolRan() {
    if (!WaitFor(
            [&] {
              return access(File("InterfaceINVStrInfo.dat").c_str(), F_OK) == 0 &&
                     access(File("InterfaceINVNewStrInfo.dat").c_str(), F_OK) == 0;
            },
            20)) {
      return false;
    }
    const size_t runs = Runs();
    labor->fTAVGatherStart(nullptr);
    // Taken: the file is gone, or the next run the gather started has already written it again
    // (the tool notes each run before it writes).
    return access(File("InterfaceINVStrInfo.dat").c_str(), F_OK) != 0 || Runs() > runs;
  }
  size_t Runs() const {
    const std::string rec = ReadFile(tree.dir().file("TAVAgent/bin/gathrix.rec"));
    return static_cast<size_t>(std::count(rec.begin(), rec.end(), '\n'));
  }
  void Counters(int pass) const {
    const std::string tmp = root.write("proc/net/.dev", Dev(pass));
    std::rename(tmp.c_str(), root.file("proc/net/dev").c_str());
  }
};

TEST(InterfaceLaborString, ToolCycleBothFilesAndTheNameCheck) {
  UnitLogCapture log;
  StringIf t;
  CInterfaceInfoLabor& labor = *t.labor;
  EXPECT_EQ(labor.fIsStringSetting(), 1);
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  ExpectLines(labor, "4.6.6.0 str \"\"\n4.6.7.0 str \"\"\n4.6.10.0 str \"\"\n4.6.5.2.0 str \"\"\n");
  // Only one of the two files: nothing is read.
  ASSERT_TRUE(WaitFor([&] { return access(t.File("InterfaceINVNewStrInfo.dat").c_str(), F_OK) == 0; }, 20));
  const std::string second = ReadFile(t.File("InterfaceINVNewStrInfo.dat"));
  remove(t.File("InterfaceINVNewStrInfo.dat").c_str());
  labor.fTAVGatherStart(nullptr);
  EXPECT_EQ(labor.m_nINVShellExecute, 1);
  t.tree.dir().write("TAVAgent/aproc/shell/InterfaceINVNewStrInfo.dat", second);
  // State 1: the first run's tables; then the full run.
  ASSERT_TRUE(t.ToolRan());
  EXPECT_EQ(labor.m_nINVShellExecute, 2);
  ExpectLines(labor, "4.6.6.0 str \"table-1<~>\"\n4.6.10.0 str \"new-table-1<~>\"\n");
  EXPECT_EQ(labor.fGetVBList()->fGetNode("4.6.10.0")->m_nGtrFlag, 1);
  ASSERT_TRUE(t.ToolRan());
  EXPECT_EQ(labor.m_nINVShellExecute, 3);
  ExpectLines(labor, "4.6.6.0 str \"table-2<~>\"\n4.6.10.0 str \"new-table-2<~>\"\n");
  // The agent's inventory file ends with the new-format table.
  EXPECT_EQ(ReadFile(t.tree.dir().file("TAVAgent/aproc/inv/4.6.inv")), "new-table-2\x03\x1f~");
  // State 3: unchanged names keep it there; changed names bring one more full run.
  ASSERT_TRUE(t.ToolRan());
  EXPECT_EQ(labor.m_nINVShellExecute, 3);
  t.tree.dir().write("TAVAgent/bin/names.txt", "eth0 eth1\n");
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  ASSERT_TRUE(t.ToolRan());
  EXPECT_EQ(labor.m_nINVShellExecute, 2);
  EXPECT_EQ(ReadFile(t.tree.dir().file("TAVAgent/bin/gathrix.rec")), "3 1\n3 2\n3 3\n3 3\n");
  {
    std::lock_guard<std::mutex> hold(g_jobsLock);
    ASSERT_FALSE(g_jobs.empty());
    EXPECT_EQ(g_jobs.front(), "nic_inv_1 ../../utils/ETC/Runto 1200 ./gathrix 3 1 &");
  }
  // Tool files without tables: both texts missing, the items keep their values.
  t.tree.dir().write("TAVAgent/aproc/shell/InterfaceINVStrInfo.dat", "NO TABLE\n");
  t.tree.dir().write("TAVAgent/aproc/shell/InterfaceINVNewStrInfo.dat", "NO TABLE\n");
  labor.m_nINVExecuteCheck = 1;
  EXPECT_EQ(labor.fINVGatherStart(nullptr), -1);
  EXPECT_TRUE(log.Has("List Data Null"));
  EXPECT_TRUE(log.Has("List Data New Null"));
  ExpectLines(labor, "4.6.6.0 str \"table-2<~>\"\n");
}

// The first run's files without tables: the missing tables are logged before the full run starts.
TEST(InterfaceLaborString, ToolCycleLogLinesInTheirOrder) {
  UnitLogCapture log;
  StringIf t;
  CInterfaceInfoLabor& labor = *t.labor;
  t.tree.dir().write("TAVAgent/aproc/shell/InterfaceINVStrInfo.dat", "NO TABLE\n");
  t.tree.dir().write("TAVAgent/aproc/shell/InterfaceINVNewStrInfo.dat", "NO TABLE\n");
  labor.m_nINVExecuteCheck = 1;
  EXPECT_EQ(labor.fINVGatherStart(nullptr), -1);
  EXPECT_EQ(labor.m_nINVShellExecute, 2);
  EXPECT_EQ(FirstOutOfOrder(log.Text(), {"INV Start", "List Data Null", "List Data New Null",
                                         "interface all inv gather script execute", "INV End"}),
            "")
      << log.Text();
  // The full run the cycle started.
  EXPECT_TRUE(WaitFor([&] { return access(t.File("InterfaceINVNewStrInfo.dat").c_str(), F_OK) == 0; }, 20));
}

// Waits until the gather thread has a finished cycle and lets the main thread copy it.
int CopyNextCycle(CInterfaceInfoLabor& labor) {
  if (!WaitFor([&] { return labor.m_clGather.fState() == CGatherHandOver::READY; }, 20)) return 0;
  return labor.fTAVGatherStart(nullptr);
}

TEST(InterfaceLaborString, GatherThreadTableAndDataBuffer) {
  StringIf t;
  CInterfaceInfoLabor& labor = *t.labor;
  g_nDataBufferConfig = 1;
  g_pfnNBufFileWrite = RecordBuf;
  TakeRecords();
  labor.fSetGtrTime(0);
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);  // starts the threads
  t.Counters(1);
  // Without a push interval every copy takes the table.
  ASSERT_EQ(CopyNextCycle(labor), 1);
  EXPECT_EQ(Line(labor, "4.6.7.0").rfind("4.6.7.0 str \"INDEX<~>NAME<~>LINK<~>", 0), 0u);
  t.Counters(2);
  ASSERT_EQ(CopyNextCycle(labor), 1);
  const std::string line = Line(labor, "4.6.7.0");
  EXPECT_EQ(line.rfind("4.6.7.0 str \"INDEX<~>", 0), 0u) << line;
  EXPECT_NE(line.find("<~>eth0<~>"), std::string::npos) << line;
  EXPECT_EQ(labor.fGetVBList()->fGetNode("4.6.7.0")->m_nGtrFlag, 3);
  const std::vector<std::string> records = TakeRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1], "INT 4.6.7.0 " + line.substr(13, line.size() - 14));
  // A changed push interval holds the table back for one copy.
  labor.fSetQuorixRealTime(7);
  t.Counters(3);
  ASSERT_EQ(CopyNextCycle(labor), 1);
  EXPECT_EQ(Line(labor, "4.6.7.0"), line);
  EXPECT_TRUE(TakeRecords().empty());
  // The hang check's re-initialisation empties the item.
  labor.m_nRctHangInitFlag = 1;
  labor.fTAVGatherStart(nullptr);
  EXPECT_EQ(Line(labor, "4.6.7.0"), "4.6.7.0 str \"\"");
}

TEST(InterfaceLaborString, PushTextOfADueInstant) {
  StringIf t;
  char key[] = "AGENTKEY";
  g_ptrAgentKey = key;
  Queue<MessageQData*> queue;
  t.labor->m_pcQueue = &queue;
  t.labor->fSetQuorixRealTime(1);
  t.labor->fTAVGatherStart(nullptr);
  std::thread bump([&] {
    for (int i = 1; i < 40 && queue.getCount() == 0; ++i) {
      t.Counters(i);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const bool queued = WaitFor([&] { return queue.getCount() > 0; }, 20);
  bump.join();
  ASSERT_TRUE(queued);
  MessageQData* item = queue.pop();
  const std::string text = item->m_pstrCollectData;
  EXPECT_NE(text.find("4.6.7.0"), std::string::npos) << Visible(text.c_str(), static_cast<int>(text.size()));
  EXPECT_NE(text.find("eth0"), std::string::npos);
  delete[] item->m_pstrCollectData;
  delete item;
  t.labor.reset();  // joins the threads before the queue goes
  DrainQueue(queue);
}

// Copies and requests on the main thread while the gather thread cycles as fast as its naps
// allow and the push thread pushes every second: every copy is whole and ThreadSanitizer sees
// no race between the threads.
TEST(InterfaceLaborString, GatherAndPushConcurrentWithRequests) {
  StringIf t;
  Queue<MessageQData*> queue;
  t.labor->m_pcQueue = &queue;
  CInterfaceInfoLabor& labor = *t.labor;
  labor.fSetGtrTime(0);
  labor.fSetQuorixRealTime(1);
  labor.fINVGatherStart(nullptr);
  labor.fTAVGatherStart(nullptr);
  const int copies = CopyBesideRequests(labor, labor.m_clGather, "4.6.7.0", "4.6.7.0 str \"INDEX<~>", "4.6.6.0",
                                        [&](int pass) { t.Counters(pass); }, 2600);
  EXPECT_GE(copies, 2);
  t.labor.reset();
  DrainQueue(queue);
}

}  // namespace
