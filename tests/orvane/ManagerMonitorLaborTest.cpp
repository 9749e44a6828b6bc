// The manager monitor labor "2.3" on the master's TCP unit (recording what it is asked to
// send) with three managers in ManagerInfo.conf: the table, the SETs of manager entries with
// ManagerInfo.conf compared after each write-back, and, with CPU_STR_GATHER set, the requests
// to the connect-type-1 manager, the RESPONSEs taken only as answers to them, the connect
// target and the distribution list, all on a test clock.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messaging/QapTypes.h"
#include "metrics/MetricGlobals.h"
#include "orvane/AgentMonitorFixture.h"
#include "orvane/labors/CManagerMonitorLabor.h"

namespace {

using orvtest::AgentMonitorTree;
using orvtest::Answer;
using orvtest::Bindings;
using orvtest::FillRequest;
using orvtest::Vb;

const char U = D_VB_UNSIGNED32;
const char S = D_VB_OCTETSTRING;
const char I = D_VB_IPADDRESS;
const char B = D_VB_BOOLEAN;
const char N = D_VB_NULL;

const char kManagers[] =
    "MANAGER1_ID=1\nMANAGER1_KEY=key-one\nMANAGER1_IP=10.0.0.1\nMANAGER1_PORT=7001\nMANAGER1_AGENT_IP=10.0.0.100\n"
    "MANAGER1_CONNECT_TYPE=1\nMANAGER1_EVENT_FLAG=1\n"
    "MANAGER3_ID=3\nMANAGER3_KEY=key-three\nMANAGER3_IP=10.0.0.3\nMANAGER3_PORT=7003\nMANAGER3_AGENT_IP=10.0.0.100\n"
    "MANAGER3_CONNECT_TYPE=2\nMANAGER3_EVENT_FLAG=1\n"
    "MANAGER4_ID=4\nMANAGER4_KEY=key-four\nMANAGER4_IP=10.0.0.4\nMANAGER4_PORT=7004\nMANAGER4_AGENT_IP=10.0.0.100\n"
    "MANAGER4_CONNECT_TYPE=2\nMANAGER4_EVENT_FLAG=0\n";

class ManagerMonitor : public AgentMonitorTree {
 protected:
  void TearDown() override {
    g_nCpuStrType = 0;
    AgentMonitorTree::TearDown();
  }
  void Start(const std::string& managers = kManagers, const std::string& extra = "") {
    Build(extra, "# monitoring agent\n", managers);
    m_mml = m_igu->m_pclManagerMonitorLabor;
    ASSERT_NE(m_mml, nullptr);
  }
  int Set(const std::vector<Vb>& vbs, int* count, char pdu = D_PDU_SET, unsigned int requestId = 0) {
    CQapData request;
    FillRequest(&request, vbs, pdu);
    request.setRequestID(requestId);
    CQapData reply;
    *count = -1;
    return m_mml->fSetOID(&request, 0, count, &reply);
  }
  std::string Item(int item, int n) { return Answer(*m_mml, "2.3.1." + std::to_string(item) + "." + std::to_string(n)); }
  ST_TCPSESSION_LNKLST_* Session(int index) {
    for (ST_TCPSESSION_LNKLST_* s = m_tmu->fGetManagerSession()->fGetHeadNode(); s != nullptr; s = s->m_pstNext) {
      if (s->m_nIndex == index && s->m_nDropMark == 0) return s;
    }
    return nullptr;
  }
  // An address item's text (type IP_ADDRESS), or "" when the table lacks it.
  std::string Address(const char* oid) {
    CVBList::Guard hold(*m_mml->fGetVBList());
    const ST_VB_LNKLST_* rec = m_mml->fGetVBList()->fGetNode(oid);
    if (rec == nullptr || rec->m_chValueType != D_VB_IPADDRESS) return "";
    return std::string(rec->m_strValue, static_cast<size_t>(rec->m_nLength));
  }
  std::string Managers() const { return ReadFile(Conf("ManagerInfo.conf")); }

  CManagerMonitorLabor* m_mml = nullptr;
};

TEST_F(ManagerMonitor, TableShowsEverySessionByIndex) {
  ScopedManualClock clock(kStart);
  Start();
  Session(1)->m_nConnectFlag = 1;
  Session(1)->m_nConnectTime = kStart - 5;
  Session(4)->m_nAliveResponseCheckCount = 2;
  ASSERT_EQ(m_mml->fINVGatherStart(nullptr), 1);
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"2.3.1.1.1", "1 66 3 1"},      {"2.3.1.2.1", "1 66 3 1"},      {"2.3.1.3.1", "1 4 3 key-one"},
      {"2.3.1.5.1", "1 66 3 7001"},   {"2.3.1.7.1", "1 66 3 1"},      {"2.3.1.7.3", "1 66 3 2"},
      {"2.3.1.8.4", "1 1 3 0"},       {"2.3.1.9.1", "1 1 3 1"},       {"2.3.1.9.3", "1 1 3 0"},
      {"2.3.1.10.1", "1 67 3 " + std::to_string(kStart - 5)},        {"2.3.1.99.4", "1 66 3 2"},
      {"2.3.1.5.3", "1 66 3 7003"},   {"2.3", "0"},                   {"2.3.1", "0"},
      {"2.3.1.1.2", "-1"},            {"2.3.2.0", "-1"},              {"2.3.3.0", "-1"},
  };
  for (const auto& r : rows) EXPECT_EQ(Answer(*m_mml, r.first), r.second) << r.first;
  EXPECT_EQ(Address("2.3.1.4.3"), "10.0.0.3");
  EXPECT_EQ(Address("2.3.1.6.1"), "10.0.0.100");

  // The refresh follows address, port, connect flag and time; a new session waits for the build.
  Session(3)->m_nManagerPort = 9003;
  Session(1)->m_nConnectFlag = 0;
  clock.clock.advance(10);
  m_mml->fTAVGatherStart(nullptr);
  EXPECT_EQ(Item(5, 3), "1 66 3 9003");
  EXPECT_EQ(Item(9, 1), "1 1 3 0");
  EXPECT_EQ(g_nIsManagerFlag, 1);
}

TEST_F(ManagerMonitor, PrintModeFileLeavesTheKeysOut) {
  ScopedManualClock clock(kStart);
  Start();
  ASSERT_EQ(m_mml->fINVGatherStart(nullptr), 1);
  g_nPrint = 1;
  testing::internal::CaptureStderr();
  ASSERT_EQ(m_igu->fOidWrite(m_mml), 1);
  const std::string echoed = testing::internal::GetCapturedStderr();
  const std::string text = ReadFile(m_dir.file("Orvane/aproc/inv/2.3.inv"));
  EXPECT_NE(text.find("2.3.1.5.1:"), std::string::npos) << text;
  for (const std::string& t : {text, echoed}) {
    EXPECT_EQ(t.find("2.3.1.3."), std::string::npos);
    EXPECT_EQ(t.find("key-"), std::string::npos);
  }
}

TEST_F(ManagerMonitor, SetsChangeTheSessions) {
  struct Case {
    const char* name;
    std::vector<Vb> vbs;
    char pdu;
    int result;
    int count;
    std::string logged;
    std::vector<std::pair<std::string, std::string>> items;  // table items afterwards
    std::vector<std::string> fileHas;                        // ManagerInfo.conf after the write-back
    std::vector<std::string> fileLacks;
  };
  const Case cases[] = {
      {"add with mask 143",
       {{"2.3.1.1.7", U, "7"}, {"2.3.1.2.7", U, "5"}, {"2.3.1.3.7", S, "key-seven"}, {"2.3.1.4.7", I, "10.0.0.7"},
        {"2.3.1.8.7", B, "1"}},
       D_PDU_SET, 1, 5, "labor set-oid end",
       {{"2.3.1.1.7", "1 66 3 7"}, {"2.3.1.5.7", "1 66 3 0"}, {"2.3.1.7.7", "1 66 3 0"}, {"2.3.1.3.7", "1 4 3 key-seven"}},
       {"MANAGER7_KEY=key-seven", "MANAGER7_IP=10.0.0.7", "MANAGER7_PORT=0", "MANAGER7_CONNECT_TYPE=0",
        "MANAGER7_ID=5"},
       {}},
      {"mask 159 refused",
       {{"2.3.1.1.7", U, "7"}, {"2.3.1.2.7", U, "5"}, {"2.3.1.3.7", S, "key-seven"}, {"2.3.1.4.7", I, "10.0.0.7"},
        {"2.3.1.5.7", U, "80"}, {"2.3.1.8.7", B, "1"}},
       D_PDU_SET, 0, 6, "set item count is not equal[flag:159]", {{"2.3.1.1.7", "-1"}}, {}, {"MANAGER7_"}},
      {"port alone", {{"2.3.1.5.3", U, "9000"}}, D_PDU_SET, 1, 1, "labor set-oid end", {{"2.3.1.5.3", "1 66 3 9000"}},
       {"MANAGER3_PORT=9000"}, {}},
      {"port with manager id", {{"2.3.1.5.3", U, "9100"}, {"2.3.1.2.3", U, "8"}}, D_PDU_SET, 0, 2,
       "update can't other item(flag:2)", {{"2.3.1.5.3", "1 66 3 9100"}}, {"MANAGER3_PORT=9100", "MANAGER3_ID=3"}, {}},
      {"delete", {{"2.3.1.1.3", N, ""}}, D_PDU_SET, 1, 0, "labor set-oid end",
       {{"2.3.1.1.3", "-1"}, {"2.3.1.10.3", "-1"}, {"2.3.1.99.3", "1 66 3 0"}}, {"MANAGER1_KEY=key-one"},
       {"MANAGER3_"}},
      {"mismatched index", {{"2.3.1.4.3", I, "10.9.9.9"}, {"2.3.1.5.4", U, "1"}}, D_PDU_SET, 1, 1,
       "request set manager port oid index[2.3.1.5.4] is not equal manager port oid index[2.3.1.5.3] error.",
       {{"2.3.1.5.4", "1 66 3 7004"}}, {"MANAGER3_IP=10.9.9.9", "MANAGER4_PORT=7004"},
       {}},
      {"connect flag alone", {{"2.3.1.9.3", B, "1"}}, D_PDU_SET, 0, 0, "set oid check error.", {}, {}, {}},
      {"RESPONSE", {{"2.3.1.5.3", U, "1"}}, D_PDU_RESPONSE, -1, -1, "", {{"2.3.1.5.3", "1 66 3 7003"}}, {}, {}},
      {"key with a line end", {{"2.3.1.1.8", U, "8"}, {"2.3.1.2.8", U, "8"}, {"2.3.1.3.8", S, "k\nMANAGER9_KEY=x"}},
       D_PDU_SET, 0, 2, "manager key of session 8 holds a line end or NUL", {{"2.3.1.1.8", "-1"}}, {},
       {"MANAGER9_", "MANAGER8_"}},
      {"address not dotted", {{"2.3.1.6.3", I, "10.0.0.3\nX=1"}}, D_PDU_SET, 0, 0,
       "manager-agent ip of session 3 is not a dotted IPv4 address", {}, {"MANAGER3_AGENT_IP=10.0.0.100"}, {"X=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedManualClock clock(kStart);
    Start();
    ASSERT_EQ(m_mml->fINVGatherStart(nullptr), 1);
    m_tmu->fUpdateSessionList();
    const std::string before = Managers();
    int count = 0;
    EXPECT_EQ(Set(c.vbs, &count, c.pdu), c.result);
    EXPECT_EQ(count, c.count);
    if (!c.logged.empty()) {
      EXPECT_TRUE(Logged(c.logged)) << c.logged;
    }
    for (const auto& item : c.items) EXPECT_EQ(Answer(*m_mml, item.first), item.second) << item.first;
    // The TCP unit's next pass carries out drops and writes the sessions back.
    m_tmu->fDropMarkedSessions();
    m_tmu->fUpdateSessionList();
    const std::string after = Managers();
    for (const std::string& line : c.fileHas) EXPECT_NE(after.find(line + "\n"), std::string::npos) << line;
    for (const std::string& piece : c.fileLacks) EXPECT_EQ(after.find(piece), std::string::npos) << piece;
    if (c.result != 1 && c.fileHas.empty()) {
      EXPECT_EQ(after, before);
    }
  }
}

TEST_F(ManagerMonitor, DeleteIsCarriedOutAfterTheReply) {
  ScopedManualClock clock(kStart);
  Start();
  ASSERT_EQ(m_mml->fINVGatherStart(nullptr), 1);
  int count = 0;
  ASSERT_EQ(Set({{"2.3.1.1.3", N, ""}}, &count), 1);
  // Handed over: look-ups pass it by, the record is still there for the reply.
  EXPECT_EQ(m_tmu->fGetManagerSession()->fGetNode(const_cast<char*>("key-three")), nullptr);
  EXPECT_EQ(m_tmu->fGetManagerSession()->fGetNodeCnt(), 3);
  EXPECT_EQ(m_tmu->fDropMarkedSessions(), 1);
  EXPECT_EQ(m_tmu->fGetManagerSession()->fGetNodeCnt(), 2);
  EXPECT_EQ(Managers().find("key-three"), std::string::npos);
  // A second delete of it finds nothing.
  EXPECT_EQ(Set({{"2.3.1.1.3", N, ""}}, &count), 0);
  EXPECT_TRUE(Logged("delete oid[2.3.1.1.3] not found"));
}

TEST_F(ManagerMonitor, EmptySessionListRefusesEverySet) {
  ScopedManualClock clock(kStart);
  Start("# no managers\n");
  int count = 0;
  EXPECT_EQ(m_mml->fINVGatherStart(nullptr), 0);
  EXPECT_EQ(Set({{"2.3.1.1.1", U, "1"}, {"2.3.1.2.1", U, "1"}, {"2.3.1.3.1", S, "k"}, {"2.3.1.4.1", I, "10.0.0.1"},
                 {"2.3.1.8.1", B, "1"}},
                &count),
            0);
  EXPECT_TRUE(Logged("labor SET failed : manager info empty"));
  EXPECT_EQ(m_tmu->fGetManagerSession()->fGetNodeCnt(), 0);
}

class ManagerConnect : public ManagerMonitor {
 protected:
  void StartConnect() {
    Start(kManagers, "CPU_STR_GATHER=1\nCONN_MANAGER_REQ_INTERVAL=60\nMANAGER_LIST_REQ_INTERVAL=3600\n");
    ASSERT_EQ(g_nCpuStrType, 1);
  }
  // The GETs handed to the TCP unit since the last call: "<key>:<oid>:<request id>".
  std::vector<std::string> Requests() {
    std::vector<std::string> out;
    for (const orvtest::Handed& h : m_tmu->handed) {
      if (h.pdu != D_PDU_GET) continue;
      const std::string key = h.command.substr(h.command.rfind('|') + 1);
      out.push_back(key + ":" + (h.oids.empty() ? "" : h.oids[0]) + ":" + std::to_string(h.requestID));
    }
    m_tmu->handed.clear();
    return out;
  }
  // A RESPONSE of one binding as it comes from manager session index.
  int Respond(const char* oid, const std::string& value, unsigned int requestId, int index) {
    m_mml->fSetSessionOrigin(index, 1);
    int count = 0;
    return Set({{oid, S, value}}, &count, D_PDU_RESPONSE, requestId);
  }
};

TEST_F(ManagerConnect, FreshSessionIsAskedOnceAndIntervalsRepeat) {
  ScopedManualClock clock(kStart);
  StartConnect();
  m_mml->fINVGatherStart(nullptr);  // start-up step
  EXPECT_TRUE(Requests().empty());
  Session(1)->m_nConnectFlag = 1;
  Session(1)->m_nConnectTime = kStart - 20;
  m_mml->fTAVGatherStart(nullptr);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"key-one:2.3.3.0:1", "key-one:2.3.2.0:1"}));
  EXPECT_STREQ(m_mml->m_strOldQuorixIpPort, "10.0.0.1:7001");
  clock.clock.advance(5);
  m_mml->m_lRctGtrTimeTav = 0;
  m_mml->fTAVGatherStart(nullptr);
  // Still fresh: not asked again; the connect-information interval (first opportunity) and
  // the missing distribution file ask again.
  EXPECT_EQ(Requests(), (std::vector<std::string>{"key-one:2.3.3.0:2", "key-one:2.3.2.0:2"}));
  clock.clock.advance(10);
  m_mml->m_lRctGtrTimeTav = 0;
  m_mml->fTAVGatherStart(nullptr);
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(Logged("keep session"));
  EXPECT_EQ(m_mml->m_nOldManagerGetFlag, 0);
  // The interval passes: connect information again, and the list while the file is missing.
  clock.clock.advance(60);
  m_mml->m_lRctGtrTimeTav = 0;
  m_mml->fTAVGatherStart(nullptr);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"key-one:2.3.3.0:3", "key-one:2.3.2.0:3"}));
  // The clock set back resets the interval instead of waiting for it.
  Session(1)->m_nConnectFlag = 0;
  clock.clock.set(kStart - 1000);
  m_mml->m_lRctGtrTimeTav = 0;
  m_mml->fTAVGatherStart(nullptr);
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(m_mml->m_nOldTAVTime, 0);
  m_mml->m_lRctGtrTimeTav = 0;
  m_mml->fTAVGatherStart(nullptr);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"key-one:2.3.3.0:4", "key-one:2.3.2.0:4"}));
  // The list interval of the inventory gather.
  clock.clock.advance(3600);
  m_mml->fINVGatherStart(nullptr);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"key-one:2.3.2.0:5"}));
}

TEST_F(ManagerConnect, WithoutTypeOneManagerNothingIsSent) {
  ScopedManualClock clock(kStart);
  Start("MANAGER2_ID=2\nMANAGER2_KEY=k2\nMANAGER2_IP=10.0.0.2\nMANAGER2_PORT=1\nMANAGER2_CONNECT_TYPE=2\n",
        "CPU_STR_GATHER=1\n");
  EXPECT_EQ(m_mml->fGetManagerList(), -1);
  EXPECT_EQ(m_mml->fGetManagerConnectInfo(), -1);
  EXPECT_TRUE(Logged("manager-type2, getlist-skip"));
  EXPECT_TRUE(Logged("manager-type2, getconnectinfo-skip"));
  EXPECT_TRUE(Requests().empty());
}

TEST_F(ManagerConnect, ResponsesAreTakenOnlyAsAnswers) {
  ScopedManualClock clock(kStart);
  StartConnect();
  ASSERT_EQ(m_mml->fGetManagerList(), 0);
  ASSERT_EQ(m_mml->fGetManagerConnectInfo(), 0);
  const char list[] = "127.0.0.1:7101~127.0.0.1:7102";
  // Wrong request id, wrong session, and the other item's id: nothing changes.
  EXPECT_EQ(Respond("2.3.2.0", list, 2, 1), 1);
  EXPECT_EQ(Respond("2.3.2.0", list, 1, 3), 1);
  EXPECT_EQ(Respond("2.3.3.0", "10.0.0.9:7009", 1, 4), 1);
  EXPECT_TRUE(Logged("labor RESPONSE refused : 2.3.2.0 is no answer to the request sent"));
  EXPECT_EQ(m_tmu->fGetDistbManagerSession()->fGetNodeCnt(), 0);
  EXPECT_STREQ(m_mml->m_strSetManagerIPPort, "");
  EXPECT_EQ(ReadFile(Conf("DistbManagerList.conf")), "");
  // The answer: two distribution sessions, the file holding exactly the list.
  EXPECT_EQ(Respond("2.3.2.0", list, 1, 1), 1);
  EXPECT_EQ(ReadFile(Conf("DistbManagerList.conf")), list);
  EXPECT_EQ(ReadFile(Conf("DistbManagerList.conf_w")), list);
  CTcpSessionList* distb = m_tmu->fGetDistbManagerSession();
  ASSERT_EQ(distb->fGetNodeCnt(), 2);
  EXPECT_STREQ(distb->fGetHeadNode()->m_pstrManagerKey, "ManagKey_1");
  EXPECT_EQ(distb->fGetHeadNode()->m_nManagerPort, 7101);
  EXPECT_EQ(distb->fGetHeadNode()->m_pstNext->m_nManagerPort, 7102);
  EXPECT_EQ(m_mml->m_nDistbFileSize, static_cast<int>(sizeof(list) - 1));
  // The same list again is ignored; an invalid one is refused.
  EXPECT_EQ(m_mml->fSetManagerList(list), 0);
  EXPECT_TRUE(Logged("fSetManagerList data equql"));
  EXPECT_EQ(m_mml->fSetManagerList("~1.2.3.4:5"), 0);
  EXPECT_TRUE(Logged("set manager list ip,port info invalid[~1.2.3.4:5]"));
  EXPECT_EQ(ReadFile(Conf("DistbManagerList.conf")), list);
  // A SET of the connect target stays as it was: taken from any manager.
  int count = 0;
  EXPECT_EQ(Set({{"2.3.3.0", S, "10.0.0.9:7009"}}, &count), 1);
  EXPECT_EQ(count, 1);
  EXPECT_STREQ(m_mml->m_strSetManagerIPPort, "10.0.0.9:7009");
}

TEST_F(ManagerConnect, DistributionFileRecordsWithoutColonAreSkipped) {
  ScopedManualClock clock(kStart);
  StartConnect();
  WriteConf("DistbManagerList.conf", "127.0.0.1:7201~nocolon~:7203");
  m_mml->fINVGatherStart(nullptr);
  CTcpSessionList* distb = m_tmu->fGetDistbManagerSession();
  ASSERT_EQ(distb->fGetNodeCnt(), 2);
  EXPECT_STREQ(distb->fGetHeadNode()->m_strManagerIP, "127.0.0.1");
  EXPECT_STREQ(distb->fGetHeadNode()->m_pstNext->m_strManagerIP, "");
  EXPECT_EQ(distb->fGetHeadNode()->m_pstNext->m_nManagerPort, 7203);
  EXPECT_STREQ(m_mml->m_strOldQuorixIpPort, "10.0.0.1:7001");
}

TEST_F(ManagerConnect, ConnectTargetReplacesEverySession) {
  struct Case {
    const char* target;
    int replaced;
    const char* logged;
  };
  const Case cases[] = {
      {"10.0.0.1:7001", 0, "current manager ip,port is the same as the previous manager ip,port"},
      {"10.0.0.1", 0, "set manager ip,port info invalid[10.0.0.1]"},
      {":7001", 0, "set manager ip,port info invalid[:7001]"},
      {"10.0.0.1:", 0, "set manager ip,port info invalid[10.0.0.1:]"},
      {"10.0.0.9:7009", 1, "manager session all disconnect completed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    ScopedManualClock clock(kStart);
    StartConnect();
    Session(1)->m_nConnectFlag = 1;
    std::snprintf(m_mml->m_strOldQuorixIpPort, sizeof(m_mml->m_strOldQuorixIpPort), "%s", "10.0.0.1:7001");
    EXPECT_EQ(m_mml->fSetQuorixIpPort(c.target, m_tmu->fGetManagerSession()), c.replaced);
    EXPECT_TRUE(Logged(c.logged));
    m_tmu->fDropMarkedSessions();
    CTcpSessionList* sessions = m_tmu->fGetManagerSession();
    if (c.replaced == 0) {
      EXPECT_EQ(sessions->fGetNodeCnt(), 3);
      continue;
    }
    // One session 1 to the target, its key a random placeholder until a key exchange.
    ASSERT_EQ(sessions->fGetNodeCnt(), 1);
    const ST_TCPSESSION_LNKLST_* s = sessions->fGetHeadNode();
    EXPECT_EQ(s->m_nIndex, 1);
    EXPECT_STREQ(s->m_strManagerIP, "10.0.0.9");
    EXPECT_EQ(s->m_nManagerPort, 7009);
    EXPECT_EQ(s->m_nConnectType, 1);
    EXPECT_STREQ(s->m_strAgentIP, "10.0.0.100");
    ASSERT_NE(s->m_pstrManagerKey, nullptr);
    EXPECT_EQ(std::strlen(s->m_pstrManagerKey), 32u);
    EXPECT_EQ(std::string(s->m_pstrManagerKey).find_first_not_of("0123456789abcdef"), std::string::npos);
    const std::string file = Managers();
    EXPECT_EQ(file.find("MANAGER1_KEY=1\n"), std::string::npos);
    EXPECT_NE(file.find(std::string("MANAGER1_KEY=") + s->m_pstrManagerKey + "\n"), std::string::npos);
    EXPECT_EQ(file.find("key-three"), std::string::npos);
    EXPECT_EQ(sessions->fGetNode(const_cast<char*>("1")), nullptr);
  }
}

TEST_F(ManagerConnect, TargetFromResponseIsAppliedByTheNextGather) {
  ScopedManualClock clock(kStart);
  StartConnect();
  m_mml->fINVGatherStart(nullptr);
  Session(1)->m_nConnectFlag = 1;
  Session(1)->m_nConnectTime = kStart - 100;
  ASSERT_EQ(m_mml->fGetManagerConnectInfo(), 0);
  Requests();
  EXPECT_EQ(Respond("2.3.3.0", "10.0.0.9:7009", 1, 1), 1);
  EXPECT_STREQ(m_mml->m_strSetManagerIPPort, "10.0.0.9:7009");
  m_mml->m_lRctGtrTimeTav = 0;
  m_mml->fTAVGatherStart(nullptr);
  EXPECT_STREQ(m_mml->m_strSetManagerIPPort, "");
  // Handed over: the old sessions stay until the unit's next pass, passed by in look-ups.
  EXPECT_EQ(m_tmu->fGetManagerSession()->fGetNode(const_cast<char*>("key-one")), nullptr);
  EXPECT_EQ(m_tmu->fDropMarkedSessions(), 3);
  ASSERT_EQ(m_tmu->fGetManagerSession()->fGetNodeCnt(), 1);
  EXPECT_STREQ(m_tmu->fGetManagerSession()->fGetHeadNode()->m_strManagerIP, "10.0.0.9");
}

}  // namespace
