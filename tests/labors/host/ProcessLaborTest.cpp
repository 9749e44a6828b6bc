// The process labor: the gather thread's table copied on the main thread (kernel thread,
// zombie, long command line, a reused process id), an incomplete or missing table, pruning of
// the gather reader's map on the 21st and 22nd copy, the identifier check, the push thread's
// priming, queue limit and pruning schedule, and all four threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "ProcessLaborTestUtil.h"
#include "UnitLogCapture.h"
#include "messaging/CQapData.h"

namespace {

enum Col { kIndex, kPid, kArgs, kPcpu, kPmem, kVsz, kRss, kStat, kNice, kPpid, kUser, kStime, kCtime, kThcnt };

const char kHeader[] =
    "INDEX\x03\x1f~PID\x03\x1f~ARGS\x03\x1f~PCPU\x03\x1f~PMEM\x03\x1f~VSZ\x03\x1f~RSS\x03\x1f~STAT\x03\x1f~NICE"
    "\x03\x1f~PPID\x03\x1f~USER\x03\x1f~STIME\x03\x1f~CTIME\x03\x1f~THCNT\x03\x1f~";

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

TEST(ProcessLabor, GatheredTableOfCapturedProcesses) {
  UnitLogCapture log;
  ProcLabor t;
  CProcessLabor& labor = *t.labor;
  labor.fSetGtrTime(5);
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 0);
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 0);  // adds the items once
  EXPECT_EQ(labor.fGetVBList()->fGetNodeCnt(), 2);
  ExpectLines(labor, "4.14.2.0 str \"\"\n"
                     "4.14.11.0 str \"\"\n");

  // The first cycle: every process, no rates yet (the reader's first walk).
  ASSERT_TRUE(WaitFor([&] { return labor.fTAVGatherStart(nullptr) == 1; }, 10));
  EXPECT_TRUE(log.Has("pthread_create fProcessGatherTh success"));
  EXPECT_TRUE(log.Has("TAV end len["));
  std::string table = Value(labor, "4.14.2.0");
  EXPECT_EQ(table.compare(0, sizeof(kHeader) - 1, kHeader), 0) << Visible(table.c_str(), 60);
  EXPECT_EQ(table.find("zarv_token_end"), std::string::npos);  // stored without its end row
  EXPECT_EQ(table.substr(table.size() - 3), "\x03\x1f~");
  EXPECT_EQ(labor.fGetVBList()->fGetNode("4.14.2.0")->m_nGtrFlag, 3);
  std::map<int, Fields> rows = RowsByPid(table);
  ASSERT_EQ(rows.size(), 5u) << Visible(table.c_str(), static_cast<int>(table.size()));
  EXPECT_EQ(rows[2][kArgs], "[kthreadd]");
  EXPECT_EQ(rows[18462][kArgs], "[sh]");
  EXPECT_EQ(rows[18462][kStat], "Z");
  EXPECT_EQ(rows[18465][kArgs], LongArgsOf18465());
  EXPECT_EQ(rows[18465][kArgs].size(), 198u);
  const Fields expected18459 = {rows[18459][kIndex], "18459", "sleep 600", "0.00", "0.01", "2920", "1652", "S", "0",
                                "1", OwnUser(), "1699999992", "15", "1"};
  EXPECT_EQ(rows[18459], expected18459);
  EXPECT_TRUE(Exists(t.tree.aproc("4.14_start")));
  EXPECT_TRUE(Exists(t.tree.aproc("4.14_end")));

  // Five seconds later 18459 used 250 more ticks, and 18515 is a new process under the old
  // id that used 500 ticks in all: its whole CPU time stands for the interval.
  t.root.Host("proc-reused-t1");
  t.root.Proc("proc-reused-t1", "18459");
  t.root.Proc("proc-reused-t1", "18515");
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);  // no new cycle before the interval
  t.clock.clock.advance(5);
  ASSERT_TRUE(WaitFor([&] { return labor.fTAVGatherStart(nullptr) == 1; }, 10));
  rows = RowsByPid(Value(labor, "4.14.2.0"));
  EXPECT_EQ(rows[18459][kPcpu], "50.00");
  EXPECT_EQ(rows[18459][kCtime], "17");
  EXPECT_EQ(rows[18515][kPcpu], "100.00");
  EXPECT_EQ(rows[18515][kStime], "1700000005");
  EXPECT_EQ(rows[2][kPcpu], "0.00");

  // The hang check's re-initialisation empties the table until the next cycle is copied.
  labor.m_nRctHangInitFlag = 1;
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);
  EXPECT_EQ(labor.m_nRctHangInitFlag, -1);
  EXPECT_TRUE(log.Has("fInitTavVBList init success"));
  ExpectLines(labor, "4.14.2.0 str \"\"\n");
}

TEST(ProcessLabor, MissingOrIncompleteTableKeepsTheItem) {
  UnitLogCapture log;
  ProcLabor t;
  CProcessLabor& labor = *t.labor;
  labor.m_nThreadStart = 1;  // the test plays the gather thread
  labor.fINVGatherStart(nullptr);

  // A cycle before the reader ever walked: no table.
  ASSERT_TRUE(t.Cycle([] {}));
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), -1);
  EXPECT_TRUE(log.Has("fMGetProc() is null. end"));
  EXPECT_TRUE(Exists(t.tree.aproc("4.14_end")));

  ASSERT_TRUE(t.Cycle([&] { labor.m_pclPollProc->fMGetProc(-1); }));
  ASSERT_EQ(labor.fTAVGatherStart(nullptr), 1);
  const std::string whole = Value(labor, "4.14.2.0");
  ASSERT_FALSE(whole.empty());

  // A push walk leaves a text without the end row: not stored, the copy fails, and the
  // hand-over is free for the next cycle.
  ASSERT_TRUE(t.Cycle([&] { labor.m_pclPollProc->fMGetProc(1); }));
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), -1);
  EXPECT_TRUE(log.Has("proc_bad"));
  EXPECT_EQ(Value(labor, "4.14.2.0"), whole);
  EXPECT_EQ(labor.fGetVBList()->fGetNode("4.14.2.0")->m_nGtrFlag, 3);
  EXPECT_TRUE(labor.m_clGather.fBeginCycle());
}

TEST(ProcessLabor, VMwareHostRowsJoinTheTable) {
  ProcLabor t;
  CProcessLabor& labor = *t.labor;
  labor.m_nThreadStart = 1;
  labor.fINVGatherStart(nullptr);
  const std::string rows = ReadFile(CaseFile("vmware-proc", "vmware_proc.dat"));
  t.tree.dir().write("TAVAgent/aproc/shell/vmware_proc.dat", rows);
  for (int flags : {0, 1}) {
    labor.fSetVMFlag(flags, flags);
    ASSERT_TRUE(t.Cycle([&] { labor.m_pclPollProc->fMGetProc(-1); }));
    ASSERT_EQ(labor.fTAVGatherStart(nullptr), 1);
    const std::vector<Fields> table = TableRows(Value(labor, "4.14.2.0"));
    EXPECT_EQ(table.size(), flags == 1 ? 8u : 6u) << flags;  // the header, 5 processes, 2 host rows
  }
}

TEST(ProcessLabor, GatherReaderMapIsPrunedOnThe21stAnd22ndCopy) {
  ProcLabor t;
  CProcessLabor& labor = *t.labor;
  labor.m_nThreadStart = 1;
  labor.fINVGatherStart(nullptr);
  std::vector<size_t> sizes;
  for (int copy = 1; copy <= 22; ++copy) {
    if (copy == 2) t.root.Remove("18515");  // ends after the first walk
    ASSERT_TRUE(t.Cycle([&] { labor.m_pclPollProc->fMGetProc(-1); }));
    ASSERT_EQ(labor.fTAVGatherStart(nullptr), 1);
    sizes.push_back(labor.m_pclPollProc->fProcMapSize());
  }
  // The 21st copy marks every sample, the 22nd drops the one no walk saw since.
  EXPECT_EQ(sizes[20], 5u);
  EXPECT_EQ(sizes[21], 4u);
  EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 5u), 21);
  EXPECT_EQ(labor.m_nOldProcListInit, 1);
}

TEST(ProcessLabor, IdentifierCheck) {
  UnitLogCapture log;
  ProcLabor t;
  CProcessLabor& labor = *t.labor;
  const struct {
    const char* oid;
    int before;  // before the inventory gather added the items
    int after;
  } cases[] = {
      {"4.14.2.0", 0, 1},  {"4.14.11.0", 0, 1}, {"4.14", 0, 0},        {"4.14.1", 0, 0},  {"", 0, 0},
      {"4.14.10.0", -1, -1}, {"4.14.3.0", -1, -1}, {"4.14.2.0.1", -1, -1}, {"4.3.1.0", -1, -1},
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& c : cases) {
      ST_VB_LNKLST_* rec = reinterpret_cast<ST_VB_LNKLST_*>(1);
      const int got = labor.fCheckOID(const_cast<char*>(c.oid), &rec);
      EXPECT_EQ(got, pass == 0 ? c.before : c.after) << c.oid << " pass " << pass;
      EXPECT_EQ(rec == nullptr, got != 1) << c.oid;
    }
    labor.fINVGatherStart(nullptr);
  }
  EXPECT_TRUE(log.Has("D_OID_PROC_REAL_LIST update"));
}

// Waits until the queue holds count items.
bool QueueReaches(Queue<MessageQData*>& queue, int count) {
  return WaitFor([&] { return queue.getCount() >= count; }, 10);
}

TEST(ProcessLabor, PushPrimesThenQueuesUpToTheLimit) {
  UnitLogCapture log;
  ProcLabor t;
  CProcessLabor& labor = *t.labor;
  char key[] = "AGENTKEY";
  g_ptrAgentKey = key;
  g_nPushQueueMaxCnt = 1;
  labor.fINVGatherStart(nullptr);
  labor.fSetQuorixRealTime(1);
  labor.fTAVGatherStart(nullptr);
  // The first due instant only seeds the rates: its next push time is set, nothing queued.
  ASSERT_TRUE(WaitFor([&] { return labor.m_nNextPushTime == 1700000001; }, 10));
  EXPECT_TRUE(log.Has("fProcessPushGatherTh changed old[-1],new[1]"));
  EXPECT_EQ(t.queue.getCount(), 0);

  t.clock.clock.advance(1);
  ASSERT_TRUE(QueueReaches(t.queue, 1));
  MessageQData* item = t.queue.pop();
  const std::string text = item->m_pstrCollectData;
  EXPECT_EQ(item->m_nCollectTime, 1700000001);
  delete[] item->m_pstrCollectData;
  delete item;
  const std::string head = std::string("AGENTKEY\x03\x1f]4.14.2.0\x03\x1f^") + kHeader;
  EXPECT_EQ(text.compare(0, head.size(), head), 0) << Visible(text.c_str(), static_cast<int>(text.size()));
  EXPECT_EQ(text.find("zarv_token_end"), std::string::npos);
  // Every fixture process holds memory except the kernel thread and the zombie: those three
  // rows, numbered from 0 in pid order, with the short name as ARGS and CPU time in ticks.
  const std::map<int, Fields> rows = RowsByPid(text.substr(text.find('^') + 1));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows.at(18459)[kIndex], "0");
  EXPECT_EQ(rows.at(18459)[kArgs], "sleep");
  EXPECT_EQ(rows.at(18459)[kCtime], "1500");
  EXPECT_EQ(rows.at(18515)[kIndex], "2");

  // The queue holding exactly the limit still takes an item; one more and it is dropped.
  t.clock.clock.advance(1);
  ASSERT_TRUE(QueueReaches(t.queue, 1));
  t.clock.clock.advance(1);
  ASSERT_TRUE(QueueReaches(t.queue, 2));
  t.clock.clock.advance(1);
  ASSERT_TRUE(WaitFor([&] { return log.Has("Queue count overflow-skip [2]"); }, 10));
  EXPECT_EQ(t.queue.getCount(), 2);
  EXPECT_TRUE(log.Has("current Queue count[0]"));
}

TEST(ProcessLabor, PushReaderMapIsPrunedEvery600Seconds) {
  ProcLabor t;
  CProcessLabor& labor = *t.labor;
  labor.fINVGatherStart(nullptr);
  labor.fSetQuorixRealTime(1);
  labor.fTAVGatherStart(nullptr);
  ASSERT_TRUE(WaitFor([&] { return labor.m_nNextPushTime == 1700000001; }, 10));
  // Reads the push reader's map after the due instant's text is queued: that instant's walk
  // and pruning are done, and the next waits for the clock.
  int due = 0;
  auto next = [&](double seconds) {
    t.clock.clock.advance(seconds);
    ++due;
    EXPECT_TRUE(QueueReaches(t.queue, due)) << "due instant " << due;
    return labor.m_pclPushProc->fProcMapSize();
  };
  EXPECT_EQ(next(1), 5u);  // sets the marking time
  t.root.Remove("18515");
  EXPECT_EQ(next(1), 5u);  // marks
  EXPECT_EQ(next(1), 4u);  // drops what its walk did not see
  t.root.Remove("18459");
  EXPECT_EQ(next(1), 4u);
  EXPECT_EQ(next(596), 4u);  // 599 seconds after the marking time
  EXPECT_EQ(next(1), 4u);    // 600: marks again
  EXPECT_EQ(next(1), 3u);
}

// The main thread copying, answering requests and starting real-time lists while the gather
// thread cycles as fast as its naps allow and the push thread pushes every second: every copy
// is whole and ThreadSanitizer sees no race between the four threads.
TEST(ProcessLabor, GatherPushAndRealListsConcurrentWithRequests) {
  SettingsReset settings;
  RunTree tree;
  ScopedChdir cwd{tree.bin()};
  ProcessRoot root;
  Queue<MessageQData*> queue;
  int copies = 0;
  int lists = 0;
  {
    CProcessLabor labor;
    labor.fSetRoot(root.path().c_str());
    labor.m_pcQueue = &queue;
    labor.fINVGatherStart(nullptr);
    labor.fSetGtrTime(0);
    labor.fSetQuorixRealTime(1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2600);
    for (int pass = 0; std::chrono::steady_clock::now() < end; ++pass) {
      if (labor.fTAVGatherStart(nullptr) == 1) {
        ++copies;
        EXPECT_EQ(RowsByPid(Value(labor, "4.14.2.0")).size(), 5u);
      }
      const std::string list = Value(labor, "4.14.11.0");
      if (!list.empty()) {
        ++lists;
        EXPECT_EQ(RowsByPid(list).size(), 5u);
      }
      if (pass % 20 == 0) {
        CQapData request;
        CQapData reply;
        request.setPduType(D_PDU_SET);
        request.set_vb("4.14.10.0", D_VB_UNSIGNED32, "1");
        int count = 0;
        EXPECT_EQ(labor.fSetOID(&request, 0, &count, &reply), 1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  EXPECT_GE(copies, 2);
  EXPECT_GE(lists, 1);
  EXPECT_GE(queue.getCount(), 1);
  DrainQueue(queue);
}

}  // namespace
