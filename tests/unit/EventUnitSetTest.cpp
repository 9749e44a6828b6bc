// Event unit: SET handed to the labors binding by binding (error status and index, echoes,
// bindings taken in groups, the reply-skip flag, the session's origin) and RESPONSE offered
// to every labor.
#include <string>
#include <vector>

#include "EventUnitFixture.h"
#include "UnitLogCapture.h"
#include "unit/UnitFlags.h"

namespace {

// One scripted answer of the labor: its result and how many bindings it took.
struct Step {
  int result;
  int count;
};

class EventUnitSet : public EventUnitTest {
 protected:
  void SetUp() override {
    EventUnitTest::SetUp();
    labor = AddLabor("4.3");
    AddEmptyNode(7);
    // Accepted bindings are answered "ok" under their identifier.
    labor->onSet = [this](FakeLabor*, CQapData* request, int pos, int* count, CQapData* reply) {
      positions.push_back(pos);
      const Step step = calls < script.size() ? script[calls] : Step{1, 1};
      ++calls;
      *count = step.count;
      if (step.result != 0 && step.result != -1) {
        char oid[128] = {};
        request->get_vb(pos, oid, sizeof(oid), nullptr, 0);
        reply->set_vb(oid, D_VB_OCTETSTRING, "ok");
      }
      return step.result;
    };
  }

  int AskSet(const std::vector<std::string>& oids, char managerID = 1) {
    CQapData request;
    request.setPduType(D_PDU_SET);
    request.setManagerID(managerID);
    request.setRequestID(4242);
    for (size_t i = 0; i < oids.size(); ++i) {
      request.set_vb(oids[i].c_str(), D_VB_OCTETSTRING, std::string(1, static_cast<char>('a' + i % 26)).c_str());
    }
    return Send("SET", &request);
  }

  FakeLabor* labor = nullptr;
  std::vector<Step> script;
  size_t calls = 0;
  std::vector<int> positions;
};

std::string LongOid() {
  std::string oid = "4.3.1";
  while (oid.size() < 200) oid += ".12345";
  return oid;
}

struct SetCase {
  const char* name;
  std::vector<std::string> request;
  std::vector<Step> script;
  int status;
  int index;
  std::vector<int> positions;  // where the labor was called
  std::vector<Vb> reply;
};

TEST_F(EventUnitSet, AnswerTable) {
  const SetCase cases[] = {
      {"labor refuses the second of three",
       {"4.3.1.0", "4.3.2.0", "4.3.3.0"},
       {{1, 1}, {0, 0}},
       8, 2, {0, 1},
       {{"4.3.1.0", kOctet, "ok"}, {"4.3.3.0", kOctet, "c"}}},
      {"first binding names another process",
       {"2.1.1.0", "4.3.1.0", "4.3.2.0"},
       {},
       8, 1, {},
       {{"2.1.1.0", kOctet, "a"}, {"4.3.1.0", kOctet, "b"}, {"4.3.2.0", kOctet, "c"}}},
      {"a later success does not clear an earlier failure",
       {"4.3.1.0", "2.1.1.0", "4.3.2.0"},
       {{1, 1}, {1, 1}},
       8, 2, {0, 2},
       {{"4.3.1.0", kOctet, "ok"}, {"2.1.1.0", kOctet, "b"}, {"4.3.2.0", kOctet, "ok"}}},
      {"labor takes two bindings",
       {"4.3.1.0", "4.3.2.0", "4.3.3.0"},
       {{1, 2}, {1, 1}},
       0, 0, {0, 2},
       {{"4.3.1.0", kOctet, "ok"}, {"4.3.3.0", kOctet, "ok"}}},
      {"labor does not serve it",
       {"4.3.9.0", "4.3.2.0"},
       {{-1, 0}},
       8, 1, {0},
       {{"4.3.2.0", kOctet, "b"}}},
      {"labor refuses a group it took", {"4.3.1.0", "4.3.2.0", "4.3.3.0"}, {{0, 2}}, 8, 3, {0}, {{"4.3.3.0", kOctet, "c"}}},
      {"bare process id", {"4", "4.3.1.0"}, {}, 8, 1, {}, {{"4", kOctet, "a"}, {"4.3.1.0", kOctet, "b"}}},
      {"labor id only", {"4.3"}, {}, 8, 1, {}, {{"4.3", kOctet, "a"}}},
      {"no such labor", {"4.99.1.0"}, {}, 8, 1, {}, {{"4.99.1.0", kOctet, "a"}}},
      {"node without labor", {"4.7.1.0"}, {}, 8, 1, {}, {{"4.7.1.0", kOctet, "a"}}},
      {"identifier too long after a success",
       {"4.3.1.0", LongOid(), "4.3.2.0"},
       {{1, 1}, {1, 1}},
       8, 2, {0, 2},
       {{"4.3.1.0", kOctet, "ok"}, {LongOid(), kOctet, "b"}, {"4.3.2.0", kOctet, "ok"}}},
      {"all accepted", {"4.3.1.0", "4.3.2.0"}, {{5, 1}, {1, 0}}, 0, 0, {0, 1}, {{"4.3.1.0", kOctet, "ok"}, {"4.3.2.0", kOctet, "ok"}}},
  };
  for (const auto& c : cases) {
    script = c.script;
    calls = 0;
    positions.clear();
    const size_t before = tcp.sent.size();
    ASSERT_EQ(AskSet(c.request), 1) << c.name;
    ASSERT_EQ(tcp.sent.size(), before + 1) << c.name;
    EXPECT_EQ(Reply().getErrorStatus(), c.status) << c.name;
    EXPECT_EQ(Reply().getErrorIndex(), c.index) << c.name;
    EXPECT_EQ(positions, c.positions) << c.name;
    EXPECT_EQ(Answers(), c.reply) << c.name;
    EXPECT_STREQ(msg->fGetResult(1), "OK") << c.name;
  }
}

TEST_F(EventUnitSet, ErrorIndexWrapsAtOneByte) {
  std::vector<std::string> oids;
  for (int i = 0; i < 302; ++i) oids.push_back("4.3.1." + std::to_string(i));
  script = {{1, 300}, {0, 0}};
  ASSERT_EQ(AskSet(oids), 1);
  EXPECT_EQ(positions, (std::vector<int>{0, 300}));
  EXPECT_EQ(Reply().getErrorStatus(), 8);
  EXPECT_EQ(Reply().getErrorIndex(), 45);  // 301 modulo 256
  const std::vector<Vb> answers = Answers();
  ASSERT_EQ(answers.size(), 2u);  // the labor's answer and the echo of the last binding
  EXPECT_EQ(answers.back().oid, "4.3.1.301");
}

TEST_F(EventUnitSet, LaborThatAnswersLaterSkipsTheReply) {
  UnitLogCapture log;
  labor->onSet = [](FakeLabor*, CQapData*, int, int* count, CQapData*) {
    *count = 1;
    g_nSETRespSkip = 1;
    return 1;
  };
  EXPECT_EQ(AskSet({"4.3.1.0"}), 1);
  EXPECT_TRUE(tcp.sent.empty());
  EXPECT_EQ(g_nSETRespSkip, 0);
  EXPECT_STREQ(msg->fGetResult(1), "OK");
  EXPECT_TRUE(log.Has("SET request(4242) - response send skip."));
}

TEST_F(EventUnitSet, LaborLearnsTheSessionItCameFrom) {
  ASSERT_EQ(AskSet({"4.3.1.0"}, 105), 1);
  EXPECT_EQ(labor->sessionKeys, (std::vector<std::string>{"MGRKEY"}));
  EXPECT_EQ(labor->origins, (std::vector<std::pair<int, int>>{{3, 2}}));
  EXPECT_EQ(Reply().getProcessID(), 1);  // rule B
  EXPECT_EQ(Reply().getManagerID(), 105);
}

TEST_F(EventUnitSet, MalformedSetIsNotAnswered) {
  UnitLogCapture log;
  EXPECT_EQ(Ask("SET", D_PDU_GET, {"4.3.1.0"}), 0);
  EXPECT_EQ(Ask("SET", D_PDU_SET, {}), 0);
  EXPECT_STREQ(msg->fGetResult(1), "FAIL");
  EXPECT_TRUE(tcp.sent.empty());
  EXPECT_EQ(labor->setCalls, 0);
  EXPECT_TRUE(log.Has("[EVU]Received pdu type(3) is not SET(8)"));
  EXPECT_TRUE(log.Has("[EVU]Received vb count error : 0"));
  EXPECT_TRUE(log.Has("[EVU]SET event failed"));
  // The key is never written to the log.
  EXPECT_EQ(AskSet({"4.3.1.0"}), 1);
  EXPECT_FALSE(log.Has("MGRKEY"));
}

TEST_F(EventUnitSet, ResponseGoesToEveryLaborAndReturnsTheLastResult) {
  FakeLabor* last = AddLabor("4.9");  // no SET support: 0 for everything
  labor->onSet = [](FakeLabor*, CQapData* response, int pos, int* count, CQapData* scratch) {
    EXPECT_EQ(pos, 0);
    EXPECT_NE(response, scratch);
    *count = 4;
    return response->getPduType() == D_PDU_RESPONSE ? 1 : 0;
  };
  int countSeen = -1;
  last->onSet = [&](FakeLabor*, CQapData*, int, int* count, CQapData*) {
    countSeen = *count;
    return 0;
  };
  UnitLogCapture log;
  EXPECT_EQ(Ask("RESPONSE", D_PDU_RESPONSE, {"2.3.1.1"}), 0);
  EXPECT_STREQ(msg->fGetResult(1), "FAIL");
  EXPECT_EQ(labor->setCalls, 1);
  EXPECT_EQ(countSeen, 4);  // one count passed on from labor to labor
  EXPECT_EQ(last->origins, (std::vector<std::pair<int, int>>{{3, 2}}));
  EXPECT_EQ(last->sessionKeys, (std::vector<std::string>{"MGRKEY"}));
  EXPECT_TRUE(tcp.sent.empty());
  EXPECT_FALSE(log.Has("RESPONSE event failed"));

  last->onSet = [](FakeLabor*, CQapData*, int, int*, CQapData*) { return 3; };
  EXPECT_EQ(Ask("RESPONSE", D_PDU_RESPONSE, {"2.3.1.1"}), 1);
  EXPECT_STREQ(msg->fGetResult(1), "OK");
  EXPECT_TRUE(log.Has("[EVU]RESPONSE event success"));
}

TEST_F(EventUnitSet, ResponseWithoutLaborsOrOfAnotherType) {
  UnitLogCapture log;
  CObjectList empty;
  evu.fSetLaborList(&empty);
  EXPECT_EQ(Ask("RESPONSE", D_PDU_RESPONSE, {"2.3.1.1"}), 0);
  // Only the dispatcher's own line: the handler logs nothing.
  EXPECT_EQ(log.Text().find("RESPONSE event"), std::string::npos);
  EXPECT_EQ(log.Text().find("Received"), std::string::npos);
  evu.fSetLaborList(&labors);
  EXPECT_EQ(Ask("RESPONSE", D_PDU_SET, {"2.3.1.1"}), 0);
  EXPECT_TRUE(log.Has("[EVU]Received pdu type(8) is not RESPONSE(7)"));
  EXPECT_EQ(labor->setCalls, 0);
}

}  // namespace
