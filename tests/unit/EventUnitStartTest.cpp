// Event unit start-up: the home directory from MasterAgent.conf, the gather unit found in the
// unit's own registry, and a start without a registry.
#include <gtest/gtest.h>

#include <string>

#include "EventUnitFixture.h"
#include "UnitLogCapture.h"
#include "common/CConfManager.h"
#include "support/TempDir.h"

namespace {

struct HomeCase {
  const char* name;
  int processID;
  const char* conf;  // null: no MasterAgent.conf registered
  const char* home;  // expected; empty when not found
};

TEST(EventUnitStart, HomeDirectoryFromMasterAgentConf) {
  const std::string tooLong(600, 'x');
  const std::string longMaster = "MASTER_AGENT_ID=2\nMASTER_AGENT_HOME_PATH=/" + tooLong + "\n";
  const HomeCase cases[] = {
      {"master agent", 2, "MASTER_AGENT_ID=2\nMASTER_AGENT_HOME_PATH=/opt/Orvane/\n", "/opt/Orvane/"},
      {"module agent", 4,
       "MASTER_AGENT_ID=2\nMODULE1_AGENT_ID=16\nMODULE2_AGENT_ID=4\nMODULE2_AGENT_HOME_PATH=/opt/TAVAgent/\n",
       "/opt/TAVAgent/"},
      {"module agent not listed", 4, "MASTER_AGENT_ID=2\nMODULE1_AGENT_ID=16\n", ""},
      {"no master id", 2, "MASTER_AGENT_HOME_PATH=/opt/Orvane/\n", ""},
      {"master without home", 2, "MASTER_AGENT_ID=2\n", ""},
      {"home longer than the buffer", 2, longMaster.c_str(), ""},
      {"no file", 4, nullptr, ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    CPropManager pm;
    if (c.conf != nullptr) {
      auto* conf = new CConfManager();
      conf->fFileInfoSet(dir.write("MasterAgent.conf", c.conf).c_str(), nullptr);
      pm.fAddConfManager("MasterAgent.conf", conf);
    }
    RecordingTcpUnit tcp;
    TestEventUnit evu(&tcp, c.processID);
    EXPECT_EQ(evu.fInitUnit(&pm), 1) << c.name;
    EXPECT_STREQ(evu.fGetHomePath(), c.home) << c.name;
    EXPECT_EQ(evu.fGetProcessID(), c.processID);
    EXPECT_EQ(evu.fGetTCPManagerUnit(), &tcp);
  }
}

TEST(EventUnitStart, StartWithoutRegistryOrGatherUnit) {
  UnitLogCapture log;
  RecordingTcpUnit tcp;
  TestEventUnit evu(&tcp, 4);
  evu.initResult = 7;
  EXPECT_EQ(evu.fInitUnit(nullptr), 0);
  EXPECT_EQ(evu.fGetTCPManagerUnit(), nullptr);  // fDInitUnit never ran
  CPropManager pm;
  EXPECT_EQ(evu.fInitUnit(&pm), 7);
  EXPECT_TRUE(log.Has("MasterAgent.conf file not found"));
  EXPECT_TRUE(log.Has("Get current process(4) home path failed."));

  // Without "IGU" requests are answered from the stored values.
  CObjectList labors;
  FakeLabor cpu("4.3");
  cpu.AddText("4.3.1.0", "v");
  ST_OBJECTLIST_LNKLST_ node{};
  node.m_nIndex = 3;
  node.m_pvdData = &cpu;
  labors.fAddNode(&node);
  evu.fSetLaborList(&labors);
  ST_TCPSESSION_LNKLST_ session{};
  session.m_chRemoteProcessID = 2;
  CQapData request;
  request.setPduType(D_PDU_GET);
  request.set_vb("4.3.1.0", D_VB_NULL, "");
  request.makePacket();
  CVorMsg msg;
  msg.fSetQapData(&request);
  msg.fSetSession(&session);
  msg.fSetCommand("GET", "EVU");
  EXPECT_EQ(evu.fEventListen(&msg), 1);
  EXPECT_EQ(cpu.tavCalls, 0);
  ASSERT_EQ(tcp.sent.size(), 1u);
  EXPECT_EQ(Bindings(*tcp.sent[0]), (std::vector<Vb>{{"4.3.1.0", kOctet, "v"}}));
  // The request id of the reply is the request's; every new message takes another.
  EXPECT_EQ(tcp.sent[0]->getRequestID(), request.getRequestID());
}

TEST(EventUnitStart, ConstructorClearsTheSetSkipFlag) {
  g_nSETRespSkip = 1;
  TestEventUnit evu(nullptr, 4);
  EXPECT_EQ(g_nSETRespSkip, 0);
  EXPECT_EQ(evu.fGetManagerProcessID(static_cast<char>(200)), 1);
  EXPECT_EQ(evu.fSetProcessID(2), 2);
}

}  // namespace
