// The gather settings labor "4.32": merges of the three tables with their files byte for byte
// and their effect on the labors, the read-back and its bound, the refused widths, the SET
// rules, the push receiver checks, the start-up reading, and which RESPONSEs may move the
// push receiver.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "JobsLaborTestUtil.h"
#include "labors/jobs/CGatherSetLabor.h"
#include "metrics/MetricGlobals.h"
#include "support/TempDir.h"

namespace {

using jobstest::Fill;
using jobstest::LaborSet;
using jobstest::Lines;
using jobstest::Vb;

std::vector<std::pair<std::string, int>> g_targets;
void RecordTarget(const char* ip, int port) { g_targets.emplace_back(ip, port); }

class GatherSet : public ::testing::Test {
 protected:
  void SetUp() override {
    g_targets.clear();
    labor.fSetLaborList(&labors.list);
    labor.fSetPushTargetWriter(RecordTarget);
  }
  // One SET of the bindings: the result, *count and the answer's lines.
  int Set(const std::vector<Vb>& vbs, int* count, std::vector<std::string>* answer = nullptr, int pos = 0) {
    CQapData request;
    Fill(&request, vbs);
    CQapData reply;
    *count = -1;
    const int r = labor.fSetOID(&request, pos, count, &reply);
    if (answer != nullptr) *answer = Lines(reply);
    return r;
  }
  std::string SetOne(const char* oid, const std::string& value) {
    int count = 0;
    std::vector<std::string> answer;
    EXPECT_EQ(Set({{oid, D_VB_OCTETSTRING, value}}, &count, &answer), 1);
    EXPECT_EQ(count, 1);
    return answer.size() == 1 ? answer[0] : "";
  }
  std::string File(const char* name) const { return ReadFile(tree.dir().file(std::string("TAVAgent/bin/") + name)); }

  AgentTree tree;  // its bin is the working directory
  LaborSet labors{"4.3", "4.4", "4.8", "4.9"};
  CGatherSetLabor labor;
};

TEST_F(GatherSet, RunStatusMergesAreWrittenAndApplied) {
  struct Case {
    const char* name;
    std::vector<std::string> sets;
    const char* file;
    std::vector<std::pair<const char*, int>> runTypes;
  };
  const std::vector<Case> cases = {
      {"stops one, skips the master's labors, keeps one running",
       {"4.3~0~2.6~0~4.4~1"},
       "4.3=0\n4.4=1\n",
       {{"4.3", 0}, {"4.4", 1}}},
      {"a later SET changes in place and appends after earlier entries",
       {"4.8~0~4.3~1", "4.3~0~4.9~0~2.7~1"},
       "4.8=0\n4.3=0\n4.9=0\n",
       {{"4.8", 0}, {"4.3", 0}, {"4.9", 0}}},
      {"a code of no labor is kept without effect; an unpaired last token is ignored",
       {"7.77~0~4.4~0~4.8"},
       "7.77=0\n4.4=0\n",
       {{"4.4", 0}, {"4.8", 1}}},
      {"empty pieces between the separators are skipped", {"~~4.3~~0~"}, "4.3=0\n", {{"4.3", 0}}},
      {"an empty value rewrites an empty file", {""}, "", {{"4.3", 1}}},
      {"a code over 15 or a value over 7 characters is skipped whole",
       {"4.1234567890123456~0~4.3~12345678~4.4~1234567"},
       "4.4=1234567\n",
       {{"4.3", 1}, {"4.4", 1234567}}},
      {"a code holding '=' is skipped", {"4.3=9~0~4.8~0"}, "4.8=0\n", {{"4.3", 1}, {"4.8", 0}}},
  };
  for (const Case& c : cases) {
    LaborSet fresh{"4.3", "4.4", "4.8", "4.9"};
    CGatherSetLabor l;
    l.fSetLaborList(&fresh.list);
    ::unlink("GatherStatusFile.txt");
    for (const std::string& v : c.sets) {
      CQapData request;
      Fill(&request, {{"4.32.1.0", D_VB_OCTETSTRING, v}});
      CQapData reply;
      int count = 0;
      ASSERT_EQ(l.fSetOID(&request, 0, &count, &reply), 1) << c.name;
      EXPECT_EQ(Lines(reply), std::vector<std::string>{"4.32.1.0 4 " + v}) << c.name;
    }
    EXPECT_EQ(File("GatherStatusFile.txt"), c.file) << c.name;
    for (const auto& rt : c.runTypes) EXPECT_EQ(fresh[rt.first].fGetGtrRunType(), rt.second) << c.name << rt.first;
  }
}

// A stopped labor loses its values at once; set running again it gathers its inventory once.
TEST_F(GatherSet, StopEmptiesTheLaborAndRestartGathersItsInventoryOnce) {
  SetOne("4.32.1.0", "4.3~0");
  EXPECT_EQ(labors["4.3"].fGetVBList()->fGetNodeCnt(), 0);
  EXPECT_EQ(labors["4.3"].invCalls, 0);
  SetOne("4.32.1.0", "4.3~1");
  EXPECT_EQ(labors["4.3"].invCalls, 1);
  EXPECT_EQ(labors["4.3"].fGetGtrRunType(), 1);
}

TEST_F(GatherSet, ReadBackListsWholeEntriesWithinItsBound) {
  EXPECT_EQ(SetOne("4.32.2.0", "anything"), "4.32.2.0 4 ~");
  SetOne("4.32.1.0", "4.3~0~4.4~1");
  EXPECT_EQ(SetOne("4.32.2.0", ""), "4.32.2.0 4 4.3~0~4.4~1~");
  // 100 entries of 10 characters each ("4.100~1234~"): the text ends at the last whole one.
  std::string many;
  for (int i = 100; i < 200; ++i) many += "4." + std::to_string(i) + "~1234~";
  SetOne("4.32.1.0", many);
  const std::string back = SetOne("4.32.2.0", "x").substr(std::string("4.32.2.0 4 ").size());
  EXPECT_LE(back.size(), 511u);
  EXPECT_EQ(back.back(), '~');
  const std::string expected = "4.3~0~4.4~1~" + many;
  EXPECT_EQ(back, expected.substr(0, back.size()));
  EXPECT_GT(back.size() + 11, 511u);  // nothing else would have fitted
}

TEST_F(GatherSet, IntervalsAreWrittenAndAppliedOnlyWhenChanged) {
  EXPECT_EQ(SetOne("4.32.3.0", "4.3~30~4.4~-5"), "4.32.3.0 4 4.3~30~4.4~-5");
  EXPECT_EQ(File("GatherIntervalFile.txt"), "4.3=30\n4.4=-5\n");
  EXPECT_EQ(labors["4.3"].fGetGtrTime(), 30);
  EXPECT_EQ(labors["4.4"].fGetGtrTime(), 60);  // stored, not applied
  // The same values again: no file is written.
  ::unlink("GatherIntervalFile.txt");
  SetOne("4.32.3.0", "4.3~30");
  EXPECT_FALSE(tree.Exists(tree.dir().file("TAVAgent/bin/GatherIntervalFile.txt")));
  SetOne("4.32.3.0", "4.3~45");
  EXPECT_EQ(File("GatherIntervalFile.txt"), "4.3=45\n4.4=-5\n");
  EXPECT_EQ(labors["4.3"].fGetGtrTime(), 45);

  EXPECT_EQ(labor.m_nStartReqPushManInfo, 0);
  SetOne("4.32.4.0", "4.3~5~4.8~10");
  EXPECT_EQ(labor.m_nStartReqPushManInfo, 1);
  EXPECT_EQ(File("GatherPushIntervalFile.txt"), "4.3=5\n4.8=10\n");
  EXPECT_EQ(labors["4.3"].m_nQuorixRealTimeTav, 5);
  EXPECT_EQ(labors["4.8"].m_nQuorixRealTimeTav, 10);
  EXPECT_EQ(labors["4.4"].m_nQuorixRealTimeTav, -1);
}

// The file is replaced, never removed first: the old inode goes, nothing is left beside it.
TEST_F(GatherSet, FilesAreReplacedWhole) {
  SetOne("4.32.1.0", "4.3~0");
  struct stat before {};
  ASSERT_EQ(::stat("GatherStatusFile.txt", &before), 0);
  SetOne("4.32.1.0", "4.4~0");
  struct stat after {};
  ASSERT_EQ(::stat("GatherStatusFile.txt", &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(File("GatherStatusFile.txt"), "4.3=0\n4.4=0\n");
  EXPECT_EQ(FolderText(tree.dir().file("TAVAgent/bin")), "4.3=0\n4.4=0\n");
}

TEST_F(GatherSet, SetTakesAtMostTwoBindingsAndFailsOnAWrongType) {
  int count = 0;
  std::vector<std::string> answer;
  const std::vector<Vb> three = {{"4.32.2.0", D_VB_OCTETSTRING, ""},
                                 {"4.32.1.0", D_VB_OCTETSTRING, "4.3~0"},
                                 {"4.32.3.0", D_VB_OCTETSTRING, "4.3~20"}};
  EXPECT_EQ(Set(three, &count, &answer, 0), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(answer, (std::vector<std::string>{"4.32.2.0 4 ~", "4.32.1.0 4 4.3~0"}));
  EXPECT_EQ(Set(three, &count, &answer, 2), 1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(labors["4.3"].fGetGtrTime(), 20);

  EXPECT_EQ(Set({{"4.32.3.0", D_VB_INTEGER, "5"}}, &count, &answer), 0);
  EXPECT_TRUE(answer.empty());
  EXPECT_EQ(Set({{"4.33.1.0", D_VB_OCTETSTRING, "x"}}, &count, &answer), -1);
  EXPECT_EQ(count, 0);
  CQapData reply;
  EXPECT_EQ(labor.fSetOID(nullptr, 0, &count, &reply), -1);
}

TEST_F(GatherSet, GetAnswersByIdentifier) {
  const std::vector<std::pair<const char*, int>> cases = {
      {"4.32.1.0", 1}, {"4.32.2.0", 1}, {"4.32.3.0", 0}, {"4.32.4.0", -1}, {"4.32.5.0", -1}, {"4.32.9.0", -1}};
  for (const auto& c : cases) {
    std::string oid = c.first;
    ST_VB_LNKLST_* rec = nullptr;
    CVBList::Guard hold(*labor.fGetVBList());
    EXPECT_EQ(labor.fCheckOID(&oid[0], &rec), c.second) << c.first;
    EXPECT_EQ(rec != nullptr, c.second == 1) << c.first;
  }
}

TEST_F(GatherSet, PushReceiverIsCheckedBeforeItIsTaken) {
  struct Case {
    const char* value;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"10.1.2.3:9000", true},   {"10.1.2.3:", false},        {":9000", false},
      {"10.1.2.3", false},       {"1.2.3.4:abc", false},      {"1.2.3.4:0", false},
      {"1.2.3.4:65536", false},  {"1.2.3.4:65535", true},     {"host.example:80", false},
      {"1.2.3:80", false},       {"1.2.3.4:80x", false},      {"1.2.3.4:-80", false},
      {"256.1.1.1:80", false},   {"1.2.3.4:1", true},
  };
  for (const Case& c : cases) {
    g_targets.clear();
    CGatherSetLabor l;
    l.fSetPushTargetWriter(RecordTarget);
    std::snprintf(l.m_strOldPushIpPort, sizeof(l.m_strOldPushIpPort), "%s", "9.9.9.9:99");
    CQapData request;
    Fill(&request, {{"4.32.5.0", D_VB_OCTETSTRING, c.value}});
    CQapData reply;
    int count = 0;
    EXPECT_EQ(l.fSetOID(&request, 0, &count, &reply), 1) << c.value;
    EXPECT_EQ(Lines(reply), std::vector<std::string>{std::string("4.32.5.0 4 ") + c.value}) << c.value;
    EXPECT_EQ(g_targets.size(), c.taken ? 1u : 0u) << c.value;
    EXPECT_STREQ(l.m_strOldPushIpPort, c.taken ? c.value : "9.9.9.9:99") << c.value;
  }
}

TEST_F(GatherSet, SamePushReceiverTwiceChangesOnce) {
  SetOne("4.32.5.0", "127.0.0.1:7001");
  SetOne("4.32.5.0", "127.0.0.1:7001");
  ASSERT_EQ(g_targets.size(), 1u);
  EXPECT_EQ(g_targets[0], std::make_pair(std::string("127.0.0.1"), 7001));
  SetOne("4.32.5.0", "127.0.0.1:7002");
  EXPECT_EQ(g_targets.size(), 2u);
}

// The request goes to the first manager with a key; only its answer, over the master's
// session, moves the receiver.
TEST_F(GatherSet, OnlyTheAnswerToOurOwnRequestMovesThePushReceiver) {
  tree.managers = "MANAGER1_ID=1\nMANAGER3_KEY=key-three\nMANAGER4_KEY=key-four\n";
  RecordingTmu tmu;
  labor.fSetPropManager(tree.Registry());
  labor.fSetTCPManagerUnit(&tmu);
  const int saved = g_nCpuStrType;
  g_nCpuStrType = 0;
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);
  g_nCpuStrType = 1;
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
  EXPECT_TRUE(tmu.sent.empty());  // no push interval set yet
  SetOne("4.32.4.0", "4.3~5");
  labor.m_lRctGtrTimeTav = 0;
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);  // not due again within the minute
  g_nCpuStrType = saved;
  ASSERT_EQ(tmu.sent.size(), 1u);
  const Sent& get = tmu.sent[0];
  EXPECT_EQ(get.command, "SEND|AGENT_ID|2");
  EXPECT_EQ(get.pdu, D_PDU_GET);
  EXPECT_EQ(get.processID, 1);
  EXPECT_EQ(get.managerID, 3);
  EXPECT_EQ(get.oids, std::vector<std::string>{"4.32.5.0"});
  const unsigned int ours = labor.m_nPushReqID;
  ASSERT_NE(ours, 0u);

  struct Case {
    const char* name;
    unsigned int reqId;
    int processID;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"another request id", ours + 1, 2, false},
      {"another session", ours, 4, false},
      {"no session", ours, -1, false},
      {"our request over the master's session", ours, 2, true},
  };
  for (const Case& c : cases) {
    g_targets.clear();
    CQapData response;
    Fill(&response, {{"4.32.5.0", D_VB_OCTETSTRING, "127.0.0.1:7100"}}, D_PDU_RESPONSE, c.reqId);
    labor.fSetSessionOrigin(1, c.processID);
    CQapData scratch;
    int count = 0;
    EXPECT_EQ(labor.fSetOID(&response, 0, &count, &scratch), c.taken ? 1 : 0) << c.name;
    EXPECT_EQ(g_targets.size(), c.taken ? 1u : 0u) << c.name;
  }
  EXPECT_STREQ(labor.m_strOldPushIpPort, "127.0.0.1:7100");
}

TEST_F(GatherSet, RequestWithoutManagerKeyOrFileFails) {
  RecordingTmu tmu;
  labor.fSetTCPManagerUnit(&tmu);
  EXPECT_EQ(labor.fRequestPushManagerInfo(), -1);  // no registry
  labor.fSetPropManager(tree.Registry());          // ManagerInfo.conf without a key
  EXPECT_EQ(labor.fRequestPushManagerInfo(), -1);
  EXPECT_TRUE(tmu.sent.empty());
}

// Start-up: lines without an end, repeated codes, over-long lines and fields are left out.
TEST_F(GatherSet, StartUpReadsTheThreeFiles) {
  tree.dir().write("TAVAgent/bin/GatherStatusFile.txt",
                   "4.8=0\n4.4=1\n4.8=1\nnoequals\n4.12345678901234567=0\n4.3=" + std::string(300, '0') + "\n4.9=0");
  tree.dir().write("TAVAgent/bin/GatherIntervalFile.txt", "4.4=-5\n4.8=30\n4.3=12345678\n");
  tree.dir().write("TAVAgent/bin/GatherPushIntervalFile.txt", "4.3=7\n");
  EXPECT_EQ(labor.fGatherFileChk(), 1);
  EXPECT_EQ(labors["4.8"].fGetGtrRunType(), 0);
  EXPECT_EQ(labors["4.4"].fGetGtrRunType(), 1);
  EXPECT_EQ(labors["4.9"].fGetGtrRunType(), 1);
  EXPECT_EQ(labors["4.3"].fGetGtrRunType(), 1);
  EXPECT_EQ(labors["4.8"].fGetGtrTime(), 30);
  EXPECT_EQ(labors["4.4"].fGetGtrTime(), 60);
  EXPECT_EQ(labors["4.3"].fGetGtrTime(), 60);
  EXPECT_EQ(labors["4.3"].m_nQuorixRealTimeTav, 7);
  labor.fSetGatherRunGet();
  EXPECT_STREQ(labor.m_strGatherInfo, "4.8~0~4.4~1~");
  // The tables go back to their files unchanged.
  SetOne("4.32.1.0", "");
  EXPECT_EQ(File("GatherStatusFile.txt"), "4.8=0\n4.4=1\n");
}

TEST_F(GatherSet, MissingFilesLeaveTheTablesEmpty) {
  EXPECT_EQ(labor.fGatherFileChk(), 1);
  EXPECT_EQ(labor.m_pclGatherInfoList->fGetNodeCnt(), 0);
  EXPECT_EQ(labor.m_pclGatherIntervalList->fGetNodeCnt(), 0);
  EXPECT_EQ(labor.m_pclGatherRealIntervalList->fGetNodeCnt(), 0);
  EXPECT_EQ(labor.fSetGatherRunSet(nullptr, 0), -1);
  EXPECT_EQ(labor.fSetGatherIntervalSet("4.3", -1), -1);
  CGatherSetLabor alone;
  EXPECT_EQ(alone.fSetGatherRealIntervalSet("4.3", 5), -1);
}

}  // namespace
