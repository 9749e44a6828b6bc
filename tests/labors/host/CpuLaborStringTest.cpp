// The CPU labor in its string setting (CPU_STR_GATHER 1): the inventory tool stages, the gather
// thread's cycle copied by the main thread, the data buffer, hang re-initialisation, and the
// push text byte for byte; the push text layout and its 1023-character cut.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HostLaborTestUtil.h"
#include "UnitLogCapture.h"
#include "labors/host/CCpuLabor.h"
#include "metrics/MetricTestUtil.h"

namespace {

const char kCase[] = "cpu-8-two-packages";
const char kInvTable[] = "HEAD\x03\x1f~\x03\x1f|cpu0\x03\x1f~";

std::vector<std::pair<std::string, std::string>> g_saved;
int RecordSave(const char* key, const char* command) {
  g_saved.emplace_back(key, command);
  return 1;
}

// A run-time tree whose inventory tool stand-in writes the CPU table, the fixture host root,
// the agent's bin as working directory, and a string-setting labor on them.
struct StringLabor {
  SettingsReset settings{1, 0};
  RunTree tree;
  ScopedChdir cwd{tree.bin()};
  CaseRoot root{kCase};
  Queue<MessageQData*> queue;
  std::unique_ptr<CCpuLabor> labor;
  StringLabor() {
    tree.script("TAVAgent/bin/gathrix", std::string("#!/bin/sh\nprintf 'X\\nZARVCPU|") + kInvTable +
                                            "\\n' > ../aproc/shell/CpuINVStrInfo.dat\n");
    labor = std::make_unique<CCpuLabor>();
    labor->fSetRoot(root.root().c_str());
    labor->m_pcQueue = &queue;
  }
  ~StringLabor() {
    labor.reset();  // joins the threads before the queue goes
    DrainQueue(queue);
  }
};

TEST(CpuLaborString, InventoryToolStages) {
  UnitLogCapture log;  // outlives the labor's threads, which log
  StringLabor t;
  g_pfnCmdSave = RecordSave;
  g_saved.clear();
  CCpuLabor& labor = *t.labor;
  EXPECT_EQ(labor.fGetSetting(), CCpuLabor::SETTING_STRING);
  // Stage 1 runs the tool in the foreground and takes its table.
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(Line(labor, "4.3.23.0"), "4.3.23.0 str \"HEAD<~><|>cpu0<~>\"");
  EXPECT_EQ(labor.fGetVBList()->fGetNode("4.3.23.0")->m_nGtrFlag, 1);
  EXPECT_EQ(Line(labor, "4.3.24.0"), "4.3.24.0 str \"\"");
  EXPECT_EQ(ReadFile(t.tree.aproc("CpuINVStrInfo.dat")), "");  // removed after reading
  // Stage 2 hands the tool to the scheduler and returns at once.
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  ASSERT_EQ(g_saved.size(), 1u);
  EXPECT_EQ(g_saved[0].first, "cpu_inv_1");
  EXPECT_EQ(g_saved[0].second, "../../utils/ETC/Runto 1200 ./gathrix 1 2&");
  // A tool file without content: "List Data Null", the table keeps its value.
  t.tree.dir().write("TAVAgent/aproc/shell/CpuINVStrInfo.dat", "NO CONTENT\n");
  labor.m_nINVExecuteCheck = 1;
  EXPECT_EQ(labor.fINVGatherStart(nullptr), -1);
  EXPECT_TRUE(log.Has("List Data Null"));
  EXPECT_TRUE(log.Has("fgets not contents"));
  EXPECT_EQ(Line(labor, "4.3.23.0"), "4.3.23.0 str \"HEAD<~><|>cpu0<~>\"");
  // A new file found by the performance gather is read at once.
  t.tree.dir().write("TAVAgent/aproc/shell/CpuINVStrInfo.dat", "ZARVCPU|new\x03\x1f~\n");
  labor.fTAVGatherStart(nullptr);
  EXPECT_EQ(Line(labor, "4.3.23.0"), "4.3.23.0 str \"new<~>\"");
}

TEST(CpuLaborString, GatherThreadCycleIsCopiedOnTheMainThread) {
  StringLabor t;
  CCpuLabor& labor = *t.labor;
  g_nDataBufferConfig = 1;
  g_pfnNBufFileWrite = RecordBuf;
  TakeRecords();
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);  // starts the threads; nothing gathered yet
  EXPECT_EQ(labor.m_nThreadStart, 1);
  // The thread took its first sample (t0) and sleeps for a second before its first cycle.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  t.root.Stat("stat-t1");
  ASSERT_TRUE(WaitFor([&] { return labor.fTAVGatherStart(nullptr) == 1; }, 10));
  const std::string expected =
      "4.3.24.0 str \"NAME<~>USED<~>USER<~>SYSTEM<~>IOWAIT<~>IDLE<~><|>CPUS<~>65.00<~>45.00<~>10.00<~>10.00<~>"
      "35.00<~><|>CPU1<~>30.00<~>10.00<~>10.00<~>10.00<~>70.00<~><|>CPU2<~>40.00<~>20.00<~>10.00<~>10.00<~>"
      "60.00<~><|>CPU3<~>50.00<~>30.00<~>10.00<~>10.00<~>50.00<~><|>CPU4<~>60.00<~>40.00<~>10.00<~>10.00<~>"
      "40.00<~><|>CPU5<~>70.00<~>50.00<~>10.00<~>10.00<~>30.00<~><|>CPU6<~>80.00<~>60.00<~>10.00<~>10.00<~>"
      "20.00<~><|>CPU7<~>90.00<~>70.00<~>10.00<~>10.00<~>10.00<~><|>CPU8<~>100.00<~>80.00<~>10.00<~>10.00<~>"
      "0.00<~>\"\n"
      "4.3.7.0 float 65.00\n"
      "4.3.9.0 str \"\"\n"  // the run-queue reader's first sample only lays down its counters
      "4.3.10.0 float 3.50\n"
      "4.3.11.0 float 2.25\n"
      "4.3.12.0 float 1.00\n"
      "4.3.25.0 float 8.00\n"
      "4.3.3.0 str \"\"\n"
      "4.3.6.0 str \"\"\n"
      "4.3.20.0 str \"\"\n"
      "4.3.13.11.1 null\n";
  EXPECT_EQ(LinesLike(labor, expected), expected);
  const std::vector<std::string> records = TakeRecords();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].rfind("CPU 4.3.24.0 NAME<~>USED<~>", 0), 0u) << records[0];
  EXPECT_EQ(records[1], "CPU 4.3.10.0 3.50");
  EXPECT_EQ(records[3], "CPU 4.3.12.0 1.00");
  // The hang check's re-initialisation empties the performance items.
  labor.m_nRctHangInitFlag = 1;
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);
  EXPECT_EQ(labor.m_nRctHangInitFlag, -1);
  ExpectLines(labor, "4.3.24.0 str \"\"\n"
                     "4.3.10.0 str \"\"\n");
}

TEST(CpuLaborString, PushTextOfADueInstant) {
  StringLabor t;
  CCpuLabor& labor = *t.labor;
  char key[] = "AGENTKEY";
  g_ptrAgentKey = key;
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  labor.fSetQuorixRealTime(1);
  labor.fTAVGatherStart(nullptr);
  // The first due instant after the start only seeds the rates; the next one is queued. With
  // /proc/stat standing still the shares are those of an empty interval.
  ASSERT_TRUE(WaitFor([&] { return t.queue.getCount() > 0; }, 10));
  MessageQData* item = t.queue.pop();
  const std::string text = item->m_pstrCollectData;
  EXPECT_EQ(text,
            "AGENTKEY\x03\x1f]4.3.24.0\x03\x1f^NAME\x03\x1f~USED\x03\x1f~USER\x03\x1f~SYSTEM\x03\x1f~IOWAIT\x03\x1f~"
            "IDLE\x03\x1f~\x03\x1f|CPUS\x03\x1f~100.00\x03\x1f~0.00\x03\x1f~0.00\x03\x1f~0.00\x03\x1f~0.00\x03\x1f~"
            "\x03\x1f^\x03\x1f]4.3.9.0\x03\x1f^4\x03\x1f^\x03\x1f]4.3.10.0\x03\x1f^3.50\x03\x1f^\x03\x1f]4.3.11.0"
            "\x03\x1f^2.25\x03\x1f^\x03\x1f]4.3.12.0\x03\x1f^1.00");
  EXPECT_GT(item->m_nCollectTime, 0);
  delete[] item->m_pstrCollectData;
  delete item;
}

TEST(CpuLaborString, PushTextLayoutAndCut) {
  const double load[3] = {100.125, 0.0, 12.5};
  char out[1024];
  const int n = CCpuLabor::fMakePushText("K", "4.3.24.0\x03\x1f^T", 7, load, out, sizeof(out));
  const std::string expected =
      "K<]>4.3.24.0<^>T<^><]>4.3.9.0<^>7<^><]>4.3.10.0<^>100.12<^><]>4.3.11.0<^>0.00<^><]>4.3.12.0<^>12.50";
  EXPECT_EQ(Visible(out, n), expected);
  EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
  // A null key is an empty one; a very long key cuts the text at 1023 characters.
  CCpuLabor::fMakePushText(nullptr, "F", 0, load, out, sizeof(out));
  EXPECT_EQ(Visible(out, 4), "<]>F");
  const std::string longKey(2000, 'k');
  EXPECT_EQ(CCpuLabor::fMakePushText(longKey.c_str(), "F", 0, load, out, sizeof(out)), 1023);
  EXPECT_EQ(std::strlen(out), 1023u);
}

// Main thread copying and answering requests while the gather thread cycles as fast as its naps
// allow and the push thread pushes every second: every copy is whole and ThreadSanitizer sees no
// race between the threads.
TEST(CpuLaborString, GatherAndPushConcurrentWithRequests) {
  StringLabor t;
  CCpuLabor& labor = *t.labor;
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  labor.fSetGtrTime(0);
  labor.fSetQuorixRealTime(1);
  int copies = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2600);
  while (std::chrono::steady_clock::now() < end) {
    if (labor.fTAVGatherStart(nullptr) == 1) {
      ++copies;
      const std::string line = Line(labor, "4.3.24.0");
      EXPECT_EQ(line.rfind("4.3.24.0 str \"NAME<~>", 0), 0u) << line;
      EXPECT_EQ(Line(labor, "4.3.25.0"), "4.3.25.0 float 8.00");
    }
    Line(labor, "4.3.7.0");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GE(copies, 2);
  EXPECT_GE(t.queue.getCount(), 1);
}

}  // namespace
