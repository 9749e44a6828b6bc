// The data buffer labor "4.60": the buffering state decided from the master's answers (none,
// one and excluded sessions, the seventh-answer rule, foreign answers), the SET rules, batches
// read from a buffer directory written by the buffer writer, the deletion and the daily purge
// on the test clock, and the hand-over of batches between the labor's thread and the main
// thread.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "JobsLaborTestUtil.h"
#include "common/BufFile.h"
#include "common/Clock.h"
#include "common/Poll.h"
#include "labors/host/HostLaborSettings.h"
#include "labors/jobs/CDataBufferLabor.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

namespace {

using jobstest::Fill;
using jobstest::Lines;
using jobstest::Vb;

struct Session {
  std::string key;
  const char* flag;  // null: a NULL binding
};

// The master's answer to the labor's last WALK (its request id moved by reqDelta), serialised
// and read back as the event unit hands it over, from the session of processID.
int AnswerTo(CDataBufferLabor* l, const std::vector<Session>& sessions, int reqDelta = 0, int processID = 2,
             const std::vector<Vb>& extra = {}) {
  CQapData answer;
  std::vector<Vb> vbs;
  for (size_t i = 0; i < sessions.size(); ++i) {
    vbs.push_back({"2.3.1.3." + std::to_string(i + 1), D_VB_OCTETSTRING, sessions[i].key});
  }
  for (size_t i = 0; i < sessions.size(); ++i) {
    const char* f = sessions[i].flag;
    vbs.push_back({"2.3.1.9." + std::to_string(i + 1), f != nullptr ? D_VB_BOOLEAN : D_VB_NULL, f ? f : ""});
  }
  vbs.insert(vbs.end(), extra.begin(), extra.end());
  Fill(&answer, vbs, D_PDU_RESPONSE, l->m_nWalkReqID + static_cast<unsigned int>(reqDelta));
  answer.makePacket();
  CQapData received(answer.getData(), answer.getTotalLength());
  l->fSetSessionOrigin(1, processID);
  CQapData scratch;
  int count = 0;
  return l->fSetOID(&received, 0, &count, &scratch);
}

class DataBuffer : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nDataBufferMode = 0;
    tree.managers = "MANAGER2_KEY=manager-two\nMANAGER5_KEY=manager-five\n";
    ::mkdir(tree.dir().file("TAVAgent/buffer").c_str(), 0700);
    labor.fSetPropManager(tree.Registry());
    labor.fSetTCPManagerUnit(&tmu);
    DataBufferSettings s;
    s.config = 1;
    s.exceptKeys = {"plu-key-a,plu-key-b"};
    labor.fSetBufferSettings(s);
  }
  void TearDown() override {
    g_nDataBufferMode = 0;
    CLaborAbstract::m_nImmediateFlag[1] = 0;
  }
  int Answer(const std::vector<Session>& sessions, int reqDelta = 0, int processID = 2,
             const std::vector<Vb>& extra = {}) {
    return AnswerTo(&labor, sessions, reqDelta, processID, extra);
  }
  std::string Buffer(const std::string& name) const { return tree.dir().file("TAVAgent/buffer/" + name); }

  AgentTree tree;  // its bin is the working directory; the writer's "../buffer" is the labor's
  RecordingTmu tmu;
  CDataBufferLabor labor;
};

TEST_F(DataBuffer, TheWalkAsksTheMasterForKeysAndConnectFlags) {
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);  // not due again within 29 seconds
  ASSERT_EQ(tmu.sent.size(), 1u);
  EXPECT_EQ(tmu.sent[0].command, "SEND|AGENT_ID|2");
  EXPECT_EQ(tmu.sent[0].pdu, D_PDU_WALK);
  EXPECT_EQ(tmu.sent[0].processID, 2);
  EXPECT_EQ(tmu.sent[0].managerID, 0);
  EXPECT_EQ(tmu.sent[0].oids, (std::vector<std::string>{"2.3.1.3", "2.3.1.9"}));
  EXPECT_EQ(labor.m_nWalkReqID, 2u);
}

TEST_F(DataBuffer, BufferingFollowsTheMastersAnswers) {
  struct Case {
    const char* name;
    std::vector<Session> sessions;
    int modeAfterFirst;
  };
  const std::vector<Case> cases = {
      {"no session", {}, 1},
      {"one connected session", {{"manager-two", "1"}}, 0},
      {"a session whose flag is null", {{"manager-two", nullptr}}, 1},
      {"a session not connected", {{"manager-two", "0"}}, 1},
      {"only an excluded session", {{"plu-key-b", "1"}}, 1},
      {"an excluded and a connected session", {{"plu-key-a", "1"}, {"manager-five", "1"}}, 0},
  };
  for (const Case& c : cases) {
    CDataBufferLabor l;
    DataBufferSettings s;
    s.config = 1;
    s.exceptKeys = {"plu-key-a,plu-key-b"};
    l.fSetBufferSettings(s);
    RecordingTmu t;
    l.fSetTCPManagerUnit(&t);
    g_nDataBufferMode = 0;
    l.fRequestManagerInfo();
    EXPECT_EQ(AnswerTo(&l, c.sessions), 1) << c.name;
    EXPECT_EQ(g_nDataBufferMode.load(), c.modeAfterFirst) << c.name;
  }
}

// Once on, buffering stays on through six connected answers and ends with the seventh.
TEST_F(DataBuffer, BufferingEndsAtTheSeventhConnectedAnswer) {
  labor.fRequestManagerInfo();
  ASSERT_EQ(Answer({}), 1);
  EXPECT_EQ(g_nDataBufferMode.load(), 1);
  for (int i = 1; i <= 6; ++i) {
    ASSERT_EQ(Answer({{"manager-two", "1"}}), 1);
    EXPECT_EQ(g_nDataBufferMode.load(), 1) << i;
  }
  ASSERT_EQ(Answer({{"manager-two", "1"}}), 1);
  EXPECT_EQ(g_nDataBufferMode.load(), 0);
  EXPECT_EQ(labor.m_nMoreCnt, 0);
}

TEST_F(DataBuffer, ForeignAnswersChangeNothing) {
  EXPECT_EQ(Answer({}), 0);  // no WALK sent yet
  labor.fRequestManagerInfo();
  struct Case {
    const char* name;
    int reqDelta;
    int processID;
    std::vector<Vb> extra;
  };
  const std::vector<Case> cases = {
      {"another request id", 1, 2, {}},
      {"another session", 0, 4, {}},
      {"no session", 0, -1, {}},
      {"the gather settings labor's answer", 0, 2, {{"4.32.5.0", D_VB_OCTETSTRING, "1.2.3.4:5"}}},
  };
  for (const Case& c : cases) {
    g_nDataBufferMode = 0;
    EXPECT_EQ(Answer({}, c.reqDelta, c.processID, c.extra), 0) << c.name;
    EXPECT_EQ(g_nDataBufferMode.load(), 0) << c.name;
  }
  EXPECT_EQ(Answer({}), 1);
  EXPECT_EQ(g_nDataBufferMode.load(), 1);
}

TEST_F(DataBuffer, SetRequestsPushAndDelete) {
  auto set = [&](const std::vector<Vb>& vbs, int manager = 2) {
    CQapData request;
    Fill(&request, vbs);
    request.setManagerID(static_cast<char>(manager));
    CQapData reply;
    int count = 77;
    EXPECT_EQ(labor.fSetOID(&request, 0, &count, &reply), 1);
    EXPECT_EQ(count, 77);
    return Lines(reply);
  };
  labor.m_nCurBufSize = 1234;
  EXPECT_EQ(set({{"4.60.1.0", D_VB_UNSIGNED32, "55"}}), std::vector<std::string>{"4.60.1.0 66 1234"});
  EXPECT_EQ(labor.m_nRequestID.load(), 55);
  EXPECT_EQ(labor.m_nDataBufferPushRun.load(), 1);
  EXPECT_STREQ(labor.m_strManagerKEY, "manager-two");
  EXPECT_TRUE(set({{"4.60.1.0", D_VB_UNSIGNED32, "56"}}, 5).empty());  // a push is under way
  EXPECT_EQ(labor.m_nRequestID.load(), 55);
  EXPECT_TRUE(set({{"4.60.1.0", D_VB_OCTETSTRING, "56"}}).empty());

  EXPECT_TRUE(set({{"4.60.4.0", D_VB_OCTETSTRING, "DELETE"}, {"4.60.4.0", D_VB_INTEGER, "1"}}).empty());
  EXPECT_EQ(labor.m_nBufFileDelete.load(), 0);
  EXPECT_EQ(set({{"4.60.9.0", D_VB_OCTETSTRING, "x"}, {"4.60.4.0", D_VB_OCTETSTRING, "delete"}}),
            std::vector<std::string>{"4.60.4.0 4 delete"});
  EXPECT_EQ(labor.m_nBufFileDelete.load(), 1);

  CDataBufferLabor off;  // DATABUFFER_CONFIG 0: every SET succeeds with no answer
  CQapData request;
  Fill(&request, {{"4.60.4.0", D_VB_OCTETSTRING, "delete"}});
  CQapData reply;
  int count = 0;
  EXPECT_EQ(off.fSetOID(&request, 0, &count, &reply), 1);
  EXPECT_EQ(reply.getVBLength(), 0);
  EXPECT_EQ(off.m_nBufFileDelete.load(), 0);
  EXPECT_EQ(off.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(off.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(off.m_nThreadStart, 0);
}

// Runs fPushBufAll on its own thread and plays the main thread: each handed-over packet's
// bindings are taken, and the flag cleared.
std::vector<std::vector<std::string>> PushAll(CDataBufferLabor* l) {
  std::vector<std::vector<std::string>> packets;
  std::thread reader([l] { l->fPushBufAll(&l->m_nDataSendFlag); });
  bool ended = false;
  while (!ended) {
    if (!WaitUntil([l] { return l->m_nDataSendFlag.load() == 1; })) break;
    EXPECT_EQ(CLaborAbstract::m_nImmediateFlag[1].load(), 1);
    packets.push_back(Lines(*l->m_pclQapData));
    ended = !packets.back().empty() && packets.back().back() == "4.60.3.0 4 buf_end";
    CLaborAbstract::m_nImmediateFlag[1] = 0;
    l->m_nDataSendFlag.store(0);
  }
  reader.join();
  return packets;
}

// The records of the buffer files in directory order, less their line ends.
std::string Records(const std::string& dir) {
  std::string all;
  DIR* d = ::opendir(dir.c_str());
  while (const dirent* e = d != nullptr ? ::readdir(d) : nullptr) {
    if (e->d_name[0] == '.') continue;
    std::string text = ReadFile(dir + "/" + e->d_name);
    for (char c : text) {
      if (c != '\n') all += c;
    }
  }
  if (d != nullptr) ::closedir(d);
  return all;
}

// Every binding of a push: its text, and the binding count of every packet but the last.
struct Pushed {
  std::string joined;
  size_t longest = 0;
  std::vector<size_t> counts;
};

Pushed Collect(const std::vector<std::vector<std::string>>& packets) {
  Pushed out;
  for (const auto& packet : packets) {
    size_t bindings = 0;
    for (const std::string& line : packet) {
      if (line.rfind("4.60.2.0 4 ", 0) != 0) continue;
      ++bindings;
      out.joined += line.substr(11);
      out.longest = std::max(out.longest, line.size() - 11);
    }
    out.counts.push_back(bindings);
  }
  if (!out.counts.empty()) out.counts.pop_back();
  return out;
}

TEST_F(DataBuffer, BatchesFollowTheBindingSizeAndCount) {
  for (int i = 0; i < 60; ++i) {
    ASSERT_EQ(fgBufFileWrite("CPU", "4.3.10.0", ("load-" + std::to_string(i)).c_str()), 1);
  }
  for (int i = 0; i < 20; ++i) ASSERT_EQ(fgNBufFileWrite("CPU", "4.4.1.0", "mem"), 1);
  labor.m_nDataBufferFileReadSize = 300;
  labor.m_stSettings.setVbCnt = 4;
  auto packets = PushAll(&labor);
  ASSERT_GE(packets.size(), 3u);
  EXPECT_EQ(packets.back().back(), "4.60.3.0 4 buf_end");
  Pushed got = Collect(packets);
  EXPECT_EQ(got.joined, Records(tree.dir().file("TAVAgent/buffer")));
  EXPECT_LT(got.longest, 300u);
  for (size_t n : got.counts) EXPECT_EQ(n, 4u);

  // A record longer than a binding widens the bindings, and the wider size stays.
  ASSERT_EQ(fgNBufFileWrite("CPU", "4.3.11.0", std::string(700, 'L').c_str()), 1);
  packets = PushAll(&labor);
  got = Collect(packets);
  EXPECT_EQ(got.joined, Records(tree.dir().file("TAVAgent/buffer")));
  EXPECT_GT(got.longest, 700u);
  EXPECT_GT(labor.m_nDataBufferFileReadSize, 1000);
  EXPECT_LT(got.longest, static_cast<size_t>(labor.m_nDataBufferFileReadSize));
  for (size_t n : got.counts) EXPECT_EQ(n, 4u);
}

TEST_F(DataBuffer, EmptyOrMissingBufferDirectory) {
  const auto packets = PushAll(&labor);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0], std::vector<std::string>{"4.60.3.0 4 buf_end"});
  ASSERT_EQ(::rmdir(tree.dir().file("TAVAgent/buffer").c_str()), 0);
  labor.fPushBufAll(&labor.m_nDataSendFlag);  // nothing is handed over
  EXPECT_EQ(labor.m_nDataSendFlag.load(), 0);
  EXPECT_EQ(labor.fGetCurrentBufSize(tree.dir().file("TAVAgent/buffer").c_str()), 0);
  EXPECT_EQ(labor.fBufDeleteAll(), -1);
}

TEST_F(DataBuffer, DeleteAllTakesNamesOfElevenCharactersOrMore) {
  tree.dir().write("TAVAgent/buffer/20240105-BUF_1.buf", "a\n");
  tree.dir().write("TAVAgent/buffer/0123456789a", "bb\n");
  tree.dir().write("TAVAgent/buffer/0123456789", "ccc\n");
  EXPECT_EQ(labor.fGetCurrentBufSize(tree.dir().file("TAVAgent/buffer").c_str()), 9);
  EXPECT_EQ(labor.fBufDeleteAll(), 0);
  EXPECT_FALSE(tree.Exists(Buffer("20240105-BUF_1.buf")));
  EXPECT_FALSE(tree.Exists(Buffer("0123456789a")));
  EXPECT_TRUE(tree.Exists(Buffer("0123456789")));
}

TEST_F(DataBuffer, DailyPurgeKeepsTheValidDays) {
  ManualClock clock(1704456000);  // 2024-01-05 12:00:00 UTC
  fgClockSet(&clock);
  for (const char* name : {"20231231-BUNF_3.buf", "20240103-BUF_1.buf", "20240104-BUF_1.buf", "20240105-BUF_2.buf",
                           "2024010"}) {
    tree.dir().write(std::string("TAVAgent/buffer/") + name, "x\n");
  }
  EXPECT_EQ(labor.fOldFileUnlink(), 0);
  EXPECT_FALSE(tree.Exists(Buffer("20231231-BUNF_3.buf")));
  EXPECT_FALSE(tree.Exists(Buffer("20240103-BUF_1.buf")));
  EXPECT_TRUE(tree.Exists(Buffer("20240104-BUF_1.buf")));
  EXPECT_TRUE(tree.Exists(Buffer("20240105-BUF_2.buf")));
  EXPECT_TRUE(tree.Exists(Buffer("2024010")));
  // Once a day: an old file that shows up later the same day waits for tomorrow.
  tree.dir().write("TAVAgent/buffer/20240101-BUF_1.buf", "x\n");
  clock.advance(3600);
  labor.fOldFileUnlink();
  EXPECT_TRUE(tree.Exists(Buffer("20240101-BUF_1.buf")));
  clock.advance(86400);
  labor.fOldFileUnlink();
  EXPECT_FALSE(tree.Exists(Buffer("20240101-BUF_1.buf")));
  EXPECT_FALSE(tree.Exists(Buffer("20240104-BUF_1.buf")));
  fgClockSet(nullptr);
}

// The whole way of a push: the labor's thread reads while buffering is off, the main
// thread's passes send each batch to the requesting manager, the last ends with "buf_end";
// a delete request then empties the directory once buffering is off.
TEST_F(DataBuffer, HandOverBetweenThreadAndMainLoopStress) {
  std::string value(40, 'v');
  for (int i = 0; i < 400; ++i) ASSERT_EQ(fgBufFileWrite("CPU", "4.3.10.0", value.c_str()), 1);
  const std::string expected = Records(tree.dir().file("TAVAgent/buffer"));
  labor.m_stSettings.fileReadSize = 400;
  labor.m_stSettings.setVbCnt = 3;
  labor.m_tLastRequest = fgClockMonoSec();  // no WALK in this test
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  CQapData request;
  Fill(&request, {{"4.60.1.0", D_VB_UNSIGNED32, "4242"}});
  request.setManagerID(5);
  CQapData reply;
  int count = 0;
  ASSERT_EQ(labor.fSetOID(&request, 0, &count, &reply), 1);

  auto ended = [&] { return !tmu.sent.empty() && tmu.sent.back().oids.back() == "4.60.3.0"; };
  ASSERT_TRUE(WaitUntil([&] {
    labor.fTAVGatherStart(nullptr);
    return ended();
  }));
  std::string joined;
  for (const Sent& s : tmu.sent) {
    EXPECT_EQ(s.pdu, 10);
    EXPECT_EQ(s.processID, 1);
    EXPECT_EQ(s.managerID, 5);
    for (size_t i = 0; i < s.oids.size(); ++i) {
      if (s.oids[i] == "4.60.2.0") joined += s.values[i];
    }
  }
  EXPECT_GT(tmu.sent.size(), 5u);
  EXPECT_EQ(joined, expected);
  EXPECT_TRUE(WaitUntil([&] { return labor.m_nRequestID.load() == 0; }));

  // Delete waits while buffering is on.
  g_nDataBufferMode = 1;
  Fill(&request, {{"4.60.4.0", D_VB_OCTETSTRING, "delete"}});
  CQapData del;
  Fill(&del, {{"4.60.4.0", D_VB_OCTETSTRING, "delete"}});
  ASSERT_EQ(labor.fSetOID(&del, 0, &count, &reply), 1);
  EXPECT_FALSE(Records(tree.dir().file("TAVAgent/buffer")).empty());
  g_nDataBufferMode = 0;
  EXPECT_TRUE(WaitUntil([&] { return Records(tree.dir().file("TAVAgent/buffer")).empty(); }));
  EXPECT_TRUE(WaitUntil([&] { return labor.m_nBufFileDelete.load() == 0; }));
}

}  // namespace
