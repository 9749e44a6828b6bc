// Event unit: the answer tables of GET, GETNEXT and WALK, the per-request gather, reply
// headers, identifiers too long for the record buffers, and the dispatcher's words.
#include <cstdio>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

#include "EventUnitFixture.h"
#include "UnitLogCapture.h"
#include "unit/UnitFlags.h"

namespace {

struct AnswerCase {
  const char* request;
  Vb answer;
};

class EventUnitRead : public EventUnitTest {
 protected:
  // Asks for every row's identifier in one request and expects the rows' answers in order.
  template <size_t N>
  void ExpectAnswers(const char* word, char pdu, const AnswerCase (&cases)[N]) {
    std::vector<std::string> oids;
    std::vector<Vb> expected;
    for (const auto& c : cases) {
      oids.push_back(c.request);
      expected.push_back(c.answer);
    }
    ASSERT_EQ(Ask(word, pdu, oids), 1) << word;
    EXPECT_EQ(Answers(), expected) << word;
  }

  void SetUp() override {
    EventUnitTest::SetUp();
    cpu = AddLabor("4.3");
    cpu->AddInt("4.3.1.0", 77, 3);
    cpu->AddText("4.3.2.0", "text", 1);
    cpu->AddInt("4.3.3.0", 5, 2);  // performance binding not gathered this pass
    cpu->AddText("4.3.4.0", "", 0);
    cpu->fAddVBList(const_cast<char*>("4.3.5.0"), D_VB_NPACKET, 4, const_cast<char*>("AB\x01" "C"), 1);
    cpu->known.insert("4.3.24");
    // A record whose inline bytes go on past its length: only its length is answered.
    ST_VB_LNKLST_ rec{};
    std::snprintf(rec.m_strOID, sizeof(rec.m_strOID), "4.3.6.0");
    std::snprintf(rec.m_strValue, sizeof(rec.m_strValue), "textXYZ");
    rec.m_chValueType = D_VB_OCTETSTRING;
    rec.m_nLength = 4;
    rec.m_nGtrFlag = 1;
    cpu->fGetVBList()->fAddNode(&rec);
    net = AddLabor("4.6");
    net->AddText("4.6.1", "eth0", 1);
    net->AddText("4.6.2", "eth1", 1);
    net->AddText("4.6.3.0", "deep", 1);
    AddEmptyNode(7);
  }
  FakeLabor* cpu = nullptr;
  FakeLabor* net = nullptr;
};

TEST_F(EventUnitRead, GetAnswerTable) {
  const AnswerCase cases[] = {
      {"4", {"4", kOctet, ""}},              // short: process id
      {"2", {"2", kNull, ""}},               // another process
      {"2.3.1.0", {"2.3.1.0", kNull, ""}},
      {"4.99.1.0", {"4.99.1.0", kNull, ""}},  // no such labor
      {"4.99", {"4.99", kNull, ""}},
      {"4.3", {"4.3", kOctet, ""}},           // short: labor id
      {"4.7", {"4.7", kOctet, ""}},
      {"4.7.1.0", {"4.7.1.0", kNull, ""}},    // node without a labor
      {"4.3.9.0", {"4.3.9.0", kNull, ""}},    // not served
      {"4.3.24", {"4.3.24", kOctet, ""}},     // served, no value
      {"4.3.1.0", {"4.3.1.0", kInteger, "77"}},
      {"4.3.2.0", {"4.3.2.0", kOctet, "text"}},
      {"4.3.3.0", {"4.3.3.0", kOctet, ""}},   // gather flag 2
      {"4.3.4.0", {"4.3.4.0", kOctet, ""}},   // gather flag 0
      {"4.3.5.0", {"4.3.5.0", 0xC0, "AB\x01" "C"}},
      {"4.3.6.0", {"4.3.6.0", kOctet, "text"}},
  };
  ExpectAnswers("GET", D_PDU_GET, cases);
  ASSERT_EQ(tcp.sent.size(), 1u);
  EXPECT_EQ(tcp.words.back(), "SEND");
  EXPECT_EQ(tcp.sessions.back(), &session);
  EXPECT_EQ(Reply().getPduType(), D_PDU_RESPONSE);
  EXPECT_EQ(Reply().getRequestID(), 4242u);
  EXPECT_EQ(Reply().getVersion(), 1);
  EXPECT_EQ(Reply().getErrorStatus(), 0);
  EXPECT_EQ(Reply().getErrorIndex(), 0);
  EXPECT_STREQ(msg->fGetResult(1), "OK");
}

TEST_F(EventUnitRead, GetnextAnswerTable) {
  const AnswerCase cases[] = {
      {"4", {"4.3.1.0", kInteger, "77"}},      // first binding of the first labor
      {"2", {"2", kNull, ""}},
      {"2.3.1.0", {"2.3.1.0", kNull, ""}},
      {"4.3", {"4.3.1.0", kInteger, "77"}},
      {"4.5", {"4.6.1", kOctet, "eth0"}},      // no labor 5: the next labor's first binding
      {"4.3.0", {"4.3.1.0", kInteger, "77"}},
      {"4.3.1.0", {"4.3.2.0", kOctet, "text"}},
      {"4.3.2.0", {"4.3.3.0", kOctet, ""}},    // the next one has no current value
      {"4.3.6.0", {"4.6.1", kOctet, "eth0"}},  // past the labor's last: the next labor
      {"4.6.3.0", {"4.6.3.0", kNull, ""}},     // past the last binding of the last labor
      {"4.8", {"4.8", kNull, ""}},
      {"4.8.1", {"4.8.1", kNull, ""}},
  };
  ExpectAnswers("GETNEXT", D_PDU_GETNEXT, cases);
}

TEST_F(EventUnitRead, GetnextOfBareProcessWithoutUsableFirstLabor) {
  struct Case {
    const char* name;
    int setup;  // 0 empty list, 1 node without labor first, 2 empty table first
  };
  for (int setup = 0; setup < 3; ++setup) {
    CObjectList list;
    FakeLabor empty("4.1");
    ST_OBJECTLIST_LNKLST_ node{};
    node.m_nIndex = 1;
    node.m_pvdData = setup == 2 ? &empty : nullptr;
    if (setup != 0) list.fAddNode(&node);
    evu.fSetLaborList(&list);
    ASSERT_EQ(Ask("GETNEXT", D_PDU_GETNEXT, {"4"}), 1) << setup;
    EXPECT_EQ(Answers(), (std::vector<Vb>{{"4", kNull, ""}})) << setup;
  }
}

struct WalkCase {
  const char* request;
  std::vector<Vb> answers;
};

TEST_F(EventUnitRead, WalkAnswerTable) {
  const WalkCase cases[] = {
      {"4", {{"4.3", kOctet, ""}, {"4.6", kOctet, ""}}},  // labor codes, nodes without labor left out
      {"2", {}},
      {"2.3.1", {}},
      {"4.99", {}},
      {"4.7", {}},
      {"4.6", {{"4.6.1", kOctet, "eth0"}, {"4.6.2", kOctet, "eth1"}}},  // deeper after children: skipped
      {"4.3", {{"4.3", kOctet, ""}}},  // only deeper bindings: one, named by the request
      {"4.3.1", {{"4.3.1.0", kInteger, "77"}}},
      {"4.3.3", {{"4.3.3.0", kOctet, ""}}},
      {"4.3.9", {}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Ask("WALK", D_PDU_WALK, {c.request}), 1) << c.request;
    EXPECT_EQ(Answers(), c.answers) << c.request;
  }
  // Several request bindings answer in turn in one reply; failing ones are dropped.
  ASSERT_EQ(Ask("WALK", D_PDU_WALK, {"2", "4.6", "4.3.1"}), 1);
  EXPECT_EQ(Answers(), (std::vector<Vb>{{"4.6.1", kOctet, "eth0"}, {"4.6.2", kOctet, "eth1"}, {"4.3.1.0", kInteger, "77"}}));
}

// A WALK reads an ordered table only where the request's children can stand and any other
// table whole: both give the same answers and log lines. The records' groups stand in
// ascending order in one table and in reverse in the other (each group's own order kept).
TEST_F(EventUnitRead, WalkAnswersAlikeForOrderedAndUnorderedTables) {
  const std::vector<std::vector<std::pair<const char*, const char*>>> groups = {
      {{"4.16.1.1.1", "a"}, {"4.16.1.1.2", "b"}},
      {{"4.16.1.2.1", "c"}, {"4.16.1.02.5", "odd"}, {"4.16.1.2.9", "d"}},  // 02: equal to 2 by number only
      {{"4.16.1.3.1.7", "deep"}, {"4.16.1.3.1.8", "deep"}, {"4.16.1.3.2", "x"}},
      {{"4.16.1.7..1", "dots"}},
      {{"4.16.1.10.1", "e"}},
      {{"4.16.2.1", "f"}},
  };
  const WalkCase cases[] = {
      {"4.16.1.1", {{"4.16.1.1.1", kOctet, "a"}, {"4.16.1.1.2", kOctet, "b"}}},
      {"4.16.1.2", {{"4.16.1.2.1", kOctet, "c"}, {"4.16.1.2.9", kOctet, "d"}}},
      {"4.16.1.3", {{"4.16.1.3", kOctet, ""}, {"4.16.1.3.2", kOctet, "x"}}},
      {"4.16.1.7", {{"4.16.1.7", kOctet, ""}}},  // "7..1" lies deeper by its dots
      {"4.16.1.10", {{"4.16.1.10.1", kOctet, "e"}}},
      {"4.16.1.4", {}},
      {"4.16.1", {{"4.16.1", kOctet, ""}}},
      {"4.16.2", {{"4.16.2.1", kOctet, "f"}}},
      {"4.16", {{"4.16", kOctet, ""}}},
  };
  FakeLabor* logs = AddLabor("4.16");
  std::vector<std::string> all;
  for (const auto& c : cases) all.push_back(c.request);
  std::vector<std::string> walked[2];
  for (int reversed = 0; reversed < 2; ++reversed) {
    logs->fGetVBList()->fFreeAll();
    for (size_t g = 0; g < groups.size(); ++g) {
      for (const auto& rec : groups[reversed == 1 ? groups.size() - 1 - g : g]) logs->AddText(rec.first, rec.second, 1);
    }
    int first = 0, last = 0;  // the ordered table is read by range, the other whole
    ASSERT_EQ(logs->fGetVBList()->fChildRange("4.16", &first, &last), reversed == 1 ? 0 : 1);
    UnitLogCapture log;
    std::vector<Vb> together;
    for (const auto& c : cases) {
      ASSERT_EQ(Ask("WALK", D_PDU_WALK, {c.request}), 1) << c.request;
      EXPECT_EQ(Answers(), c.answers) << c.request << (reversed == 1 ? " reversed" : " ordered");
      together.insert(together.end(), c.answers.begin(), c.answers.end());
    }
    ASSERT_EQ(Ask("WALK", D_PDU_WALK, all), 1);
    EXPECT_EQ(Answers(), together) << (reversed == 1 ? "reversed" : "ordered");
    // The lines from the request word on (the time stamp and thread before it may differ).
    const std::string text = log.Text();
    for (size_t at = 0, end = 0; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = text.substr(at, end - at);
      const size_t word = line.find("WALK");
      if (word != std::string::npos) walked[reversed].push_back(line.substr(word));
    }
  }
  EXPECT_FALSE(walked[0].empty());
  EXPECT_EQ(walked[0], walked[1]);
}

TEST_F(EventUnitRead, WalkOfBareProcessGathersNothing) {
  ASSERT_EQ(Ask("WALK", D_PDU_WALK, {"4"}), 1);
  EXPECT_TRUE(igu.ran.empty());
}

TEST_F(EventUnitRead, EachLaborGathersOncePerRequest) {
  ASSERT_EQ(Ask("GET", D_PDU_GET, {"4.3.1.0", "4.3.2.0", "4.6.1", "4.3.24"}), 1);
  EXPECT_EQ(igu.ran, (std::vector<std::string>{"4.3", "4.6"}));
  // The check flags are clear again once the request is answered, so the next one gathers.
  EXPECT_EQ(cpu->fGetCheckFlag(), 0);
  EXPECT_EQ(net->fGetCheckFlag(), 0);
  ASSERT_EQ(Ask("GETNEXT", D_PDU_GETNEXT, {"4.3.1.0", "4.3.2.0"}), 1);
  EXPECT_EQ(igu.ran.size(), 3u);
  ASSERT_EQ(Ask("WALK", D_PDU_WALK, {"4.6", "4.6.1", "4.3.1"}), 1);
  EXPECT_EQ(igu.ran, (std::vector<std::string>{"4.3", "4.6", "4.3", "4.6", "4.3"}));
  // A malformed request resets them too.
  cpu->fSetCheckFlag(1);
  EXPECT_EQ(Ask("GET", D_PDU_WALK, {"4.3.1.0"}), 0);
  EXPECT_EQ(cpu->fGetCheckFlag(), 0);
}

TEST_F(EventUnitRead, CpuStrGatherMakesGetAnswerStoredValues) {
  g_nCpuStrType = 1;
  ASSERT_EQ(Ask("GET", D_PDU_GET, {"4.3.1.0"}), 1);
  EXPECT_TRUE(igu.ran.empty());
  EXPECT_EQ(Answers(), (std::vector<Vb>{{"4.3.1.0", kInteger, "77"}}));
  ASSERT_EQ(Ask("GETNEXT", D_PDU_GETNEXT, {"4.3.1.0"}), 1);
  ASSERT_EQ(Ask("WALK", D_PDU_WALK, {"4.3.1"}), 1);
  EXPECT_EQ(igu.ran.size(), 2u);
}

struct HeaderCase {
  const char* word;
  char pdu;
  int managerID;  // the header byte
  int processID;
  int replyManagerID;
};

TEST_F(EventUnitRead, ReplyHeaderRules) {
  const HeaderCase cases[] = {
      {"GET", D_PDU_GET, 0, 2, 0},  // the session's remote process id
      {"GET", D_PDU_GET, 1, 1, 1},
      {"GET", D_PDU_GET, 100, 1, 100},
      {"GET", D_PDU_GET, 101, 1, 101},
      {"GET", D_PDU_GET, 105, 5, 105},  // relayed from module agent 5
      {"GET", D_PDU_GET, 127, 27, 127},
      {"GET", D_PDU_GET, 128, 28, 128},  // agents 28 to 127: the byte is above 127
      {"GET", D_PDU_GET, 160, 60, 160},
      {"GET", D_PDU_GET, 227, 127, 227},
      {"GETNEXT", D_PDU_GETNEXT, 0, 2, 0},
      {"GETNEXT", D_PDU_GETNEXT, 105, 1, 105},
      {"GETNEXT", D_PDU_GETNEXT, 200, 1, 200},
      {"WALK", D_PDU_WALK, 105, 1, 105},
      {"WALK", D_PDU_WALK, 0, 2, 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Ask(c.word, c.pdu, {"4.3.1.0"}, static_cast<char>(c.managerID)), 1) << c.word << " " << c.managerID;
    EXPECT_EQ(Reply().getProcessID(), c.processID) << c.word << " " << c.managerID;
    EXPECT_EQ(static_cast<unsigned char>(Reply().getManagerID()), c.replyManagerID) << c.word << " " << c.managerID;
  }
}

TEST_F(EventUnitRead, IdentifiersLongerThanTheBuffersAreEchoedWhole) {
  std::string longOid = "4.3.1";
  while (longOid.size() < 300) longOid += ".12345";
  std::string edge = "4.3";
  while (edge.size() < 127) edge += ".1";  // exactly 127 characters
  ASSERT_EQ(edge.size(), 127u);
  ASSERT_EQ(Ask("GET", D_PDU_GET, {longOid, edge, "4.3.1.0"}), 1);
  EXPECT_EQ(Answers(), (std::vector<Vb>{{longOid, kNull, ""}, {edge, kNull, ""}, {"4.3.1.0", kInteger, "77"}}));
  ASSERT_EQ(Ask("GETNEXT", D_PDU_GETNEXT, {longOid, "4.3.1.0"}), 1);
  EXPECT_EQ(Answers(), (std::vector<Vb>{{longOid, kNull, ""}, {"4.3.2.0", kOctet, "text"}}));
  ASSERT_EQ(Ask("WALK", D_PDU_WALK, {longOid, "4.3.1"}), 1);
  EXPECT_EQ(Answers(), (std::vector<Vb>{{"4.3.1.0", kInteger, "77"}}));
  // The labors were never asked about the long one.
  EXPECT_EQ(cpu->checkCalls, 2);
}

struct DispatchCase {
  const char* word;
  char pdu;
  int bindings;
  bool withSession;
  int expected;
  const char* result;  // null: none recorded
};

TEST_F(EventUnitRead, DispatcherResults) {
  const DispatchCase cases[] = {
      {"PUSHGET", 6, 1, true, -1, nullptr},
      {"EVENT", 9, 1, true, -1, nullptr},
      {"get", D_PDU_GET, 1, true, -1, nullptr},
      {"GET", D_PDU_GETNEXT, 1, true, 0, "FAIL"},  // PDU type of another word
      {"GET", D_PDU_GET, 0, true, 0, "FAIL"},      // no binding
      {"GET", D_PDU_GET, 1, false, 0, "FAIL"},     // no session to answer on
      {"WALK", D_PDU_GET, 1, true, 0, "FAIL"},
      {"GETNEXT", D_PDU_GETNEXT, 1, true, 1, "OK"},
  };
  for (const auto& c : cases) {
    const size_t before = tcp.sent.size();
    CQapData request;
    request.setPduType(c.pdu);
    for (int i = 0; i < c.bindings; ++i) request.set_vb("4.3.1.0", D_VB_NULL, "");
    request.makePacket();
    CVorMsg envelope;
    envelope.fSetQapData(&request);
    if (c.withSession) envelope.fSetSession(&session);
    envelope.fSetCommand(c.word, "EVU");
    EXPECT_EQ(evu.fEventListen(&envelope), c.expected) << c.word << " " << int(c.pdu);
    if (c.result == nullptr) {
      EXPECT_EQ(envelope.fGetResult(1), nullptr) << c.word;
    } else {
      ASSERT_NE(envelope.fGetResult(1), nullptr) << c.word;
      EXPECT_STREQ(envelope.fGetResult(1), c.result) << c.word;
    }
    EXPECT_EQ(tcp.sent.size(), before + (c.expected == 1 ? 1 : 0)) << c.word;
  }
  CVorMsg noMessage;
  noMessage.fSetCommand("GET", "EVU");
  EXPECT_EQ(evu.fSetEvent(&noMessage), 0);
  EXPECT_EQ(evu.fSetEvent(nullptr), -1);
}

TEST_F(EventUnitRead, FailedSendFailsTheRequest) {
  UnitLogCapture log;
  tcp.result = -1;
  EXPECT_EQ(Ask("GET", D_PDU_GET, {"4.3.1.0"}), 0);
  EXPECT_STREQ(msg->fGetResult(1), "FAIL");
  EXPECT_TRUE(log.Has("GET request(4242) - response send fail"));
  EXPECT_TRUE(log.Has("[EVU]GET event failed"));

  TestEventUnit lone(nullptr, 4);
  CQapData reply;
  reply.set_vb("4.3.1.0", D_VB_NULL, "");
  EXPECT_EQ(lone.fSendQapData(&reply, &session), 0);
  EXPECT_TRUE(log.Has("TCP SEND MODULE is NULL"));
  EXPECT_EQ(lone.fSetTCPManagerUnit(nullptr), 0);
}

TEST_F(EventUnitRead, AllBindingsFailingStillAnswers) {
  ASSERT_EQ(Ask("WALK", D_PDU_WALK, {"2.1", "4.99.1"}), 1);
  EXPECT_TRUE(Answers().empty());
}

// A labor thread rewrites long values (new sizes, so new heap blocks) while the main thread
// answers: every record read happens under the table's lock, so no answer reads a freed block.
TEST_F(EventUnitRead, ConcurrentTableRewritesNeverTearAnAnswer) {
  for (int i = 1; i <= 50; ++i) net->AddText("4.6.10." + std::to_string(i), std::string(200, 'a'), 1);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int round = 0; !stop; ++round) {
      const std::string value(200 + round % 300, static_cast<char>('a' + round % 26));
      for (int i = 1; i <= 50; ++i) {
        const std::string oid = "4.6.10." + std::to_string(i);
        net->fUpdateVBList(const_cast<char*>(oid.c_str()), D_VB_OCTETSTRING, static_cast<int>(value.size()),
                           const_cast<char*>(value.c_str()), 1);
      }
    }
  });
  for (int k = 0; k < 30; ++k) {
    ASSERT_EQ(Ask("WALK", D_PDU_WALK, {"4.6.10"}), 1);
    const std::vector<Vb> answers = Answers();
    ASSERT_EQ(answers.size(), 50u);
    for (const Vb& vb : answers) {
      ASSERT_GE(vb.value.size(), 200u);
      EXPECT_EQ(vb.value.find_first_not_of(vb.value[0]), std::string::npos);  // never half written
    }
    ASSERT_EQ(Ask("GET", D_PDU_GET, {"4.6.10.7"}), 1);
  }
  stop = true;
  writer.join();
}

}  // namespace
