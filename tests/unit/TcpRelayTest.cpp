// Relaying between managers and module agents, error replies, the copy of events to the
// event-buffering agent, the drop check, the per-pass packet limit, the dumps of the answers to
// relayed SETs and answers above the message limit.
#include <sys/socket.h>

#include <cstdio>

#include "EventUnitFixture.h"
#include "support/ManualClock.h"
#include "TcpRelayFixture.h"

TEST_F(TcpRelayTest, ManagerRequestReachesAgentAndTheAnswerGoesBack) {
  StartRelayMaster(ConnectInManager(kManagerKey1, 3));
  auto manager = Join(kManagerKey1, 1);
  auto agent = Join(kMasterKey, 4);
  ASSERT_NE(master.Manager(kManagerKey1), nullptr);
  const std::string index = std::to_string(master.Manager(kManagerKey1)->m_nIndex);

  manager->Send("send 4 3 500 0");
  const std::string request = Relay(*agent);
  EXPECT_EQ(Field(request, "pid"), "4");
  EXPECT_EQ(Field(request, "pdu"), "3");
  EXPECT_EQ(Field(request, "req"), "500");
  EXPECT_EQ(Field(request, "mgr"), index);  // the manager session's index

  agent->Send("send 1 7 500 " + index);
  const std::string answer = Relay(*manager);
  EXPECT_EQ(Field(answer, "pid"), "1");
  EXPECT_EQ(Field(answer, "pdu"), "7");
  EXPECT_EQ(Field(answer, "req"), "500");
  EXPECT_EQ(Field(answer, "mgr"), "0");
  EXPECT_EQ(Field(answer, "vbs"), "1");
}

TEST_F(TcpRelayTest, AgentToAgentCarriesTheSenderAndTheAnswerClearsIt) {
  StartRelayMaster("");
  auto four = Join(kMasterKey, 4);
  auto buf = Join(kMasterKey, 25);

  four->Send("send 25 3 600 0");
  const std::string request = Relay(*buf);
  EXPECT_EQ(Field(request, "pid"), "25");
  EXPECT_EQ(Field(request, "mgr"), "104");

  buf->Send("send 4 7 600 0");
  const std::string answer = Relay(*four);
  EXPECT_EQ(Field(answer, "pdu"), "7");
  EXPECT_EQ(Field(answer, "mgr"), "0");
}

TEST_F(TcpRelayTest, EventGoesToItsManagerAndAResponseCopyToAgent25) {
  StartRelayMaster(ConnectInManager(kManagerKey1, 2));
  auto manager = Join(kManagerKey1, 1);
  auto four = Join(kMasterKey, 4);
  auto buf = Join(kMasterKey, 25);
  ASSERT_NE(master.Manager(kManagerKey1), nullptr);

  four->Send("send 1 9 700 " + std::to_string(master.Manager(kManagerKey1)->m_nIndex));
  const std::string event = Relay(*manager);
  EXPECT_EQ(Field(event, "pdu"), "9");
  EXPECT_EQ(Field(event, "mgr"), "0");
  const std::string copy = buf->WaitFor("PKT");
  EXPECT_EQ(Field(copy, "pid"), "25");
  EXPECT_EQ(Field(copy, "pdu"), "7");
  EXPECT_EQ(Field(copy, "mgr"), "0");
  EXPECT_EQ(Field(copy, "req"), "700");
}

struct ErrorCase {
  const char* name;
  bool fromManager;     // the request comes from the manager (else from agent 4)
  const char* command;  // what the sender sends
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ErrorReply : public TcpRelayTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorReply, Status3KeepsBindingsAndRequestId) {
  const ErrorCase& c = GetParam();
  StartRelayMaster(ConnectInManager(kManagerKey1), true);
  auto manager = Join(kManagerKey1, 1);
  auto four = Join(kMasterKey, 4);
  PeerProcess& sender = c.fromManager ? *manager : *four;
  sender.Send(c.command);
  const std::string reply = Relay(sender);
  EXPECT_EQ(Field(reply, "pdu"), "7");
  EXPECT_EQ(Field(reply, "err"), "3");
  EXPECT_EQ(Field(reply, "req"), "800");
  EXPECT_EQ(Field(reply, "vbs"), "1");
  EXPECT_EQ(Field(reply, "oid"), "4.1.1.0");
  EXPECT_EQ(Field(reply, "pid"), c.fromManager ? "1" : "4");
}

INSTANTIATE_TEST_SUITE_P(
    Undeliverable, ErrorReply,
    ::testing::Values(ErrorCase{"UnlistedAgent", true, "send 21 3 800 0"},
                      ErrorCase{"ListedAgentNotConnected", true, "send 25 3 800 0"},
                      ErrorCase{"ManagerIndexNotFound", false, "send 1 3 800 7"}),
    [](const ::testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.name); });

struct ForgeCase {
  const char* name;
  int pdu;          // what manager 1 sends with process id 1 and manager 2's index
  bool errorReply;  // a request is answered with status 3; an answer or event gets nothing
};
void PrintTo(const ForgeCase& c, std::ostream* os) { *os << c.name; }

class ManagerToManager : public TcpRelayTest, public ::testing::WithParamInterface<ForgeCase> {};

TEST_P(ManagerToManager, NothingAManagerSendsReachesAnotherManager) {
  const ForgeCase& c = GetParam();
  StartRelayMaster(ConnectInManager(kManagerKey1, 1) + ConnectInManager(kManagerKey2, 2));
  auto one = Join(kManagerKey1, 1);
  auto two = Join(kManagerKey2, 1);
  auto four = Join(kMasterKey, 4);
  auto buf = Join(kMasterKey, 25);
  ASSERT_NE(master.Manager(kManagerKey1), nullptr);
  ASSERT_NE(master.Manager(kManagerKey2), nullptr);
  const std::string idx1 = std::to_string(master.Manager(kManagerKey1)->m_nIndex);
  const std::string idx2 = std::to_string(master.Manager(kManagerKey2)->m_nIndex);

  one->Send("send 1 " + std::to_string(c.pdu) + " 950 " + idx2);
  ASSERT_FALSE(one->WaitFor("SENT").empty());
  // The module agent's own answer and event: the first packets manager 2 and agent 25 see.
  four->Send("send 1 7 951 " + idx2);
  four->Send("send 1 9 953 " + idx2);
  EXPECT_EQ(Field(Relay(*two), "req"), "951");
  EXPECT_EQ(Field(Relay(*two), "req"), "953");
  EXPECT_EQ(Field(Relay(*buf), "req"), "953");
  // Manager 1 gets the error reply of a request, else first the agent's packet for it.
  four->Send("send 1 7 952 " + idx1);
  const std::string first = Relay(*one);
  if (c.errorReply) {
    EXPECT_EQ(Field(first, "req"), "950");
    EXPECT_EQ(Field(first, "err"), "3");
    EXPECT_EQ(Field(first, "pdu"), "7");
    EXPECT_EQ(Field(Relay(*one), "req"), "952");
  } else {
    EXPECT_EQ(Field(first, "req"), "952");
  }
  EXPECT_TRUE(log.Has("TRANSFER REFUSED : packet drop"));
  EXPECT_EQ(master.Manager(kManagerKey1)->m_nConnectFlag, 1);
}

INSTANTIATE_TEST_SUITE_P(Forged, ManagerToManager,
                         ::testing::Values(ForgeCase{"Response", 7, false}, ForgeCase{"Event", 9, false},
                                           ForgeCase{"Get", 3, true}),
                         [](const ::testing::TestParamInfo<ForgeCase>& i) { return std::string(i.param.name); });

TEST_F(TcpRelayTest, FailedWriteToTheAgentGetsStatus2WithBindingsAndRequestId) {
  StartRelayMaster(ConnectInManager(kManagerKey1), true);
  auto manager = Join(kManagerKey1, 1);
  auto four = Join(kMasterKey, 4);
  ST_TCPSESSION_LNKLST_* session = master.fGetAgentSession()->fGetNode(static_cast<char>(4));
  ASSERT_NE(session, nullptr);
  ASSERT_NE(session->m_pclClientSocket, nullptr);
  // Our side of the agent's connection no longer writes: the relay's send fails at once.
  ASSERT_EQ(::shutdown(session->m_pclClientSocket->fGetSocketFd(), SHUT_WR), 0);

  manager->Send("send 4 3 801 0");
  // The request is in before the first pass: the peer closes its end once it sees ours shut,
  // and a pass that read that close first would find no session (status 3) instead.
  ASSERT_FALSE(manager->WaitFor("SENT").empty());
  const std::string reply = Relay(*manager);
  EXPECT_EQ(Field(reply, "pdu"), "7");
  EXPECT_EQ(Field(reply, "err"), "2");
  EXPECT_EQ(Field(reply, "req"), "801");
  EXPECT_EQ(Field(reply, "vbs"), "1");
  EXPECT_EQ(Field(reply, "oid"), "4.1.1.0");
}

TEST_F(TcpRelayTest, EventToAMissingManagerGetsNoReply) {
  StartRelayMaster(ConnectInManager(kManagerKey1));
  auto four = Join(kMasterKey, 4);
  four->Send("send 1 9 900 7");
  // A marker relayed back to the sender itself: the first packet it gets is the marker.
  four->Send("send 4 3 901 0");
  EXPECT_EQ(Field(Relay(*four), "req"), "901");
}

struct DropCase {
  const char* name;
  int pdu;
  int stime;   // reserved byte 1 of the request
  int now;     // the clock's low byte when it is read
  bool dropped;
};
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class DropCheck : public TcpRelayTest, public ::testing::WithParamInterface<DropCase> {
 protected:
  void TearDown() override {
    g_nPacketDropFlag = 0;
    g_nPacketDropChkTime = 10;
    TcpRelayTest::TearDown();
  }
};

TEST_P(DropCheck, StaleRequestsAreDroppedWithoutAnswer) {
  const DropCase& c = GetParam();
  StartRelayMaster(ConnectInManager(kManagerKey1));
  auto manager = Join(kManagerKey1, 1);
  g_nPacketDropFlag = 1;
  g_nPacketDropChkTime = 10;
  ScopedManualClock clock(1700000000LL - (1700000000LL % 256) + c.now);
  manager->Send("send 2 " + std::to_string(c.pdu) + " 42 1 1 " + std::to_string(c.stime));
  manager->WaitFor("SENT");
  ASSERT_TRUE(WaitUntil([&] { return Command(master, "RCV|MANAGER") > 0; }));
  EXPECT_EQ(evu.seen.size(), c.dropped ? 0u : 1u);
  EXPECT_EQ(log.Has("DROP Packet Info"), c.dropped);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DropCheck,
    ::testing::Values(DropCase{"WrappedByteNeverDrops", 3, 250, 4, false},
                      DropCase{"FiveSecondsIsKept", 3, 250, 255, false},
                      DropCase{"ElevenSecondsDrops", 3, 240, 251, true},
                      DropCase{"GetNextDrops", 4, 240, 251, true},
                      DropCase{"WalkDrops", 5, 240, 251, true},
                      DropCase{"SetIsNeverDropped", 8, 240, 251, false}),
    [](const ::testing::TestParamInfo<DropCase>& i) { return std::string(i.param.name); });

TEST_F(TcpRelayTest, RequestForThisAgentIsAnsweredFromInsideThePass) {
  StartRelayMaster(ConnectInManager(kManagerKey1, 5));
  auto manager = Join(kManagerKey1, 1);
  manager->Send("send 2 3 77 5");
  const std::string answer = Relay(*manager);
  ASSERT_EQ(evu.seen.size(), 1u);
  EXPECT_EQ(evu.seen[0].word, "GET");
  EXPECT_EQ(evu.seen[0].mgr, 5);
  EXPECT_EQ(evu.replies, 1);  // the reply re-entered the unit on the same thread
  EXPECT_EQ(Field(answer, "req"), "77");
  EXPECT_EQ(Field(answer, "pdu"), "7");
}

TEST_F(TcpRelayTest, OnePassTakesAtMostTenPacketsPerList) {
  StartRelayMaster(ConnectInManager(kManagerKey1, 1) + ConnectInManager(kManagerKey2, 2) +
                   ConnectInManager("manager-three-key", 3));
  std::vector<std::unique_ptr<PeerProcess>> managers;
  for (const char* key : {kManagerKey1, kManagerKey2, "manager-three-key"}) {
    managers.push_back(Join(key, 1));
    managers.back()->Send("send 2 7 1 0 8");
    managers.back()->WaitFor("SENT");
  }
  // Every byte is queued on loopback once the peer said SENT; 8 + 2 + 1 in the first pass.
  ASSERT_TRUE(WaitUntil([&] { return Command(master, "RCV|MANAGER") == 11; }));
  EXPECT_EQ(evu.seen.size(), 11u);
  int total = 11;
  while (total < 24) {
    const int r = Command(master, "RCV|MANAGER");
    ASSERT_GT(r, 0);
    ASSERT_LE(r, 12);
    total += r;
  }
  EXPECT_EQ(total, 24);
  EXPECT_EQ(evu.seen.size(), 24u);
}

TEST_F(TcpRelayTest, ModuleAgentReadsFifteenPacketsInTwoPasses) {
  PeerProcess masterPeer({"listen", kMasterKey, "2"});
  const std::string portLine = masterPeer.WaitFor("PORT");
  ASSERT_FALSE(portLine.empty());
  port = std::stoi(portLine.substr(5));
  TestTcpUnit agent(false);
  RecordingEventUnit events;
  ASSERT_EQ(agent.Start(tmp, MasterConf(), ""), 1);
  agent.fAddUnit("EVU", &events);
  ASSERT_EQ(Command(agent, "CONNECT|AGENT"), 1);
  masterPeer.Send("send 4 7 100 0 15");
  masterPeer.WaitFor("SENT");
  int first = 0;
  ASSERT_TRUE(WaitUntil([&] { return (first = Command(agent, "RCV|ALL")) > 0; }));
  EXPECT_EQ(first, 10);
  EXPECT_EQ(Command(agent, "RCV|ALL"), 5);
  ASSERT_EQ(events.seen.size(), 15u);
  EXPECT_EQ(events.seen[14].req, 114u);
  EXPECT_EQ(events.seen[0].word, "RESPONSE");
}

// Messages far above one send's chunks go through the relay whole, each way: a manager's
// request to the module agent and the agent's answer back.
TEST_F(TcpRelayTest, LargeMessagesCrossTheRelayWholeEachWay) {
  StartRelayMaster(ConnectInManager(kManagerKey1, 3));
  auto manager = Join(kManagerKey1, 1);
  auto agent = Join(kMasterKey, 4);
  ASSERT_NE(master.Manager(kManagerKey1), nullptr);
  const std::string index = std::to_string(master.Manager(kManagerKey1)->m_nIndex);
  auto relay = [this](PeerProcess& peer) { return PumpPacket(peer, [this] { Command(master, "RCV|ALL"); }); };
  unsigned int req = 700;
  for (const size_t size : {size_t{1048576}, size_t{2621440}, size_t{10485760}}) {
    const std::string total = std::to_string(PeerSendTotal(size));
    manager->Send("send 4 3 " + std::to_string(++req) + " 0 1 -1 " + std::to_string(size));
    const std::string request = relay(*agent);
    EXPECT_EQ(Field(request, "req"), std::to_string(req)) << size;
    EXPECT_EQ(Field(request, "total"), total) << size;
    agent->Send("send 1 7 " + std::to_string(req) + " " + index + " 1 -1 " + std::to_string(size));
    const std::string answer = relay(*manager);
    EXPECT_EQ(Field(answer, "req"), std::to_string(req)) << size;
    EXPECT_EQ(Field(answer, "total"), total) << size;
  }
}

// A request relayed from module agent N carries N + 100 in the manager-id byte, above 127 for
// agents 28 on; the monitoring agent's answer (process id N, the byte echoed, as its event
// unit stamps it) comes back to each of them.
TEST_F(TcpRelayTest, AnswersReachModuleAgentsOfEveryId) {
  StartRelayMaster("");
  auto four = Join(kMasterKey, 4);
  for (const int id : {5, 27, 28, 60, 127}) {
    SCOPED_TRACE(id);
    auto asker = Join(kMasterKey, id);
    const std::string req = std::to_string(800 + id);
    asker->Send("send 4 3 " + req + " 0");
    const std::string request = Relay(*four);
    ASSERT_EQ(Field(request, "mgr"), std::to_string(id + 100));
    four->Send("send " + std::to_string(id) + " 7 " + req + " " + std::to_string(id + 100));
    const std::string answer = Relay(*asker);
    EXPECT_EQ(Field(answer, "req"), req);
    EXPECT_EQ(Field(answer, "pdu"), "7");
    EXPECT_EQ(Field(answer, "mgr"), "0");
  }
}

// The answer to a relayed SET echoes the values set: the master dumps it (print mode and the
// debug log) by its header only, as it comes and as it goes on, for a manager's SET and for a
// module agent's; the asker still gets the echo. Other answers, and a second answer to a SET
// already answered, are dumped whole.
TEST_F(TcpRelayTest, AnswerToARelayedSetIsDumpedByItsHeaderOnly) {
  StartRelayMaster(ConnectInManager(kManagerKey1, 3));
  auto manager = Join(kManagerKey1, 1);
  auto four = Join(kMasterKey, 4);
  auto five = Join(kMasterKey, 5);
  ASSERT_NE(master.Manager(kManagerKey1), nullptr);
  const std::string index = std::to_string(master.Manager(kManagerKey1)->m_nIndex);
  // The byte dump's form of a text: "%02X " pairs.
  const auto dumped = [](const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
      char pair[4];
      std::snprintf(pair, sizeof pair, "%02X ", c);
      out += pair;
    }
    return out;
  };

  g_nPrint = 1;
  testing::internal::CaptureStderr();
  manager->Send("set 4 900 0 2.13.2.0 4 RELAYSECRET");
  EXPECT_EQ(Field(Relay(*four), "pdu"), "8");
  four->Send("respond 1 900 " + index + " 2.13.2.0 4 RELAYSECRET");
  const std::string managerAnswer = Relay(*manager);
  five->Send("set 4 901 0 2.13.2.0 4 AGENTSECRET");
  EXPECT_EQ(Field(Relay(*four), "mgr"), "105");
  four->Send("respond 5 901 105 2.13.2.0 4 AGENTSECRET");
  const std::string agentAnswer = Relay(*five);
  manager->Send("send 4 3 902 0");
  Relay(*four);
  four->Send("respond 1 902 " + index + " 4.1.1.0 4 GETSHOWN");
  Relay(*manager);
  four->Send("respond 1 900 " + index + " 4.1.1.0 4 LATESHOWN");
  Relay(*manager);
  const std::string err = testing::internal::GetCapturedStderr();
  g_nPrint = 0;

  EXPECT_EQ(Field(managerAnswer, "req"), "900");
  EXPECT_NE(managerAnswer.find("key=" + Hex("RELAYSECRET")), std::string::npos) << managerAnswer;
  EXPECT_EQ(Field(agentAnswer, "req"), "901");
  EXPECT_NE(agentAnswer.find("key=" + Hex("AGENTSECRET")), std::string::npos) << agentAnswer;
  const std::string logged = log.Text();
  for (const std::string* text : {&err, &logged}) {
    for (const char* shown : {"GETSHOWN", "LATESHOWN"}) {
      EXPECT_NE(text->find(dumped(shown)), std::string::npos) << shown;
    }
    for (const char* secret : {"RELAYSECRET", "AGENTSECRET"}) {
      EXPECT_EQ(text->find(secret), std::string::npos) << secret;
      EXPECT_EQ(text->find(dumped(secret)), std::string::npos) << secret;
    }
  }
  EXPECT_NE(err.find("DATA : GETSHOWN"), std::string::npos);
  EXPECT_NE(err.find("    PDU Type : 7"), std::string::npos);  // headers still shown
}

struct LimitCase {
  const char* name;
  bool moduleAgent;  // the monitoring agent answers its master (else the master a manager)
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class AnswerOverTheLimit : public TcpRelayTest, public ::testing::WithParamInterface<LimitCase> {};

// An answer above the 20 MiB a message may have is refused before its first byte: the session
// stays in step and up, the request gets error status 2 with its own bindings, and the next
// request on the same session is answered.
TEST_P(AnswerOverTheLimit, GetsStatus2AndTheSessionAnswersTheNextRequest) {
  const bool agentSide = GetParam().moduleAgent;
  const std::string pid = agentSide ? "4" : "2";
  const std::string oid = pid + ".3.1.0";
  // The answering side's event unit, over one labor whose value is 1 MiB.
  FakeLabor labor((pid + ".3").c_str());
  labor.AddText(oid, std::string(1 << 20, 'a'), 1);
  CObjectList labors;
  ST_OBJECTLIST_LNKLST_ node{};
  node.m_nIndex = 3;
  node.m_pvdData = &labor;
  labors.fAddNode(&node);
  FakeGatherUnit igu;
  CPropManager pm;
  TestTcpUnit agent(false);
  TestTcpUnit& answering = agentSide ? agent : master;
  TestEventUnit events(&answering, std::stoi(pid));
  events.fAddUnit("IGU", &igu);
  ASSERT_EQ(events.fInitUnit(&pm), 1);
  events.fSetLaborList(&labors);

  std::unique_ptr<PeerProcess> peer;
  std::string mgr = "1";
  ST_TCPSESSION_LNKLST_* session = nullptr;
  if (agentSide) {
    peer = std::make_unique<PeerProcess>(std::vector<std::string>{"listen", kMasterKey, "2"});
    const std::string portLine = peer->WaitFor("PORT");
    ASSERT_FALSE(portLine.empty());
    port = std::stoi(portLine.substr(5));
    ASSERT_EQ(agent.Start(tmp, MasterConf(), ""), 1);
    agent.fAddUnit("EVU", &events);
    ASSERT_EQ(Command(agent, "CONNECT|AGENT"), 1);
    session = agent.fGetAgentSession()->fGetHeadNode();
  } else {
    ASSERT_EQ(master.Start(tmp, RelayConf(), ConnectInManager(kManagerKey1)), 1);
    ASSERT_EQ(master.fBind(), 1);
    master.fAddUnit("EVU", &events);
    peer = Join(kManagerKey1, 1);
    session = master.Manager(kManagerKey1);
    ASSERT_NE(session, nullptr);
    mgr = std::to_string(session->m_nIndex);
  }
  auto pass = [&answering] { Command(answering, "RCV|ALL"); };

  // 21 bindings answered with 1 MiB each.
  std::string ask = "ask " + pid + " 3 900 " + mgr;
  for (int i = 0; i < 21; ++i) ask += " " + oid;
  peer->Send(ask);
  const std::string refused = PumpPacket(*peer, pass);
  EXPECT_EQ(Field(refused, "req"), "900");
  EXPECT_EQ(Field(refused, "pdu"), "7");
  EXPECT_EQ(Field(refused, "err"), "2");
  EXPECT_EQ(Field(refused, "vbs"), "21");
  EXPECT_EQ(Field(refused, "oid"), oid);
  EXPECT_EQ(Field(refused, "type"), "5");  // the request's own NULL binding
  EXPECT_TRUE(log.Has("is over the message limit(20971520)"));
  EXPECT_TRUE(log.Has("GET request(900) - response send fail"));
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->m_nConnectFlag, 1);

  peer->Send("ask " + pid + " 3 901 " + mgr + " " + oid + " " + oid);
  const std::string answer = PumpPacket(*peer, pass);
  EXPECT_EQ(Field(answer, "req"), "901");
  EXPECT_EQ(Field(answer, "err"), "0");
  EXPECT_EQ(Field(answer, "vbs"), "2");
  EXPECT_EQ(Field(answer, "type"), "4");
  EXPECT_GT(std::stoi(Field(answer, "total")), 2 << 20);
}

INSTANTIATE_TEST_SUITE_P(Refused, AnswerOverTheLimit,
                         ::testing::Values(LimitCase{"ModuleAgentToItsMaster", true},
                                           LimitCase{"MasterToAManager", false}),
                         [](const ::testing::TestParamInfo<LimitCase>& i) { return std::string(i.param.name); });
