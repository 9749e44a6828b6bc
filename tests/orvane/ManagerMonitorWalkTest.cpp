// The monitoring agent's read of the manager sessions: its WALK of "2.3.1.1" to .5, .7 and .9
// answered by the master's event unit from the manager monitor labor's table, over 50
// manager sessions, every item's records in ascending session index.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messaging/CVorMsg.h"
#include "orvane/AgentMonitorFixture.h"
#include "orvane/labors/CManagerMonitorLabor.h"
#include "unit/CEventUnit.h"
#include "unit/CInfoGatherUnit.h"

namespace {

// Stands in for "TMU": keeps a copy of every message it is given to send.
class RecordingTcpUnit : public CAbstractUnitIF {
 public:
  RecordingTcpUnit() { fSetCode("TMU"); }
  int fInitUnit(CPropManager*) override { return 1; }
  int fSetEvent(CVorMsg* msg) override {
    CQapData* q = msg->fGetQapData();
    if (q != nullptr) sent.push_back(std::make_unique<CQapData>(q->getData(), q->getDataSize()));
    return 1;
  }
  std::vector<std::unique_ptr<CQapData>> sent;
};

// Runs a labor's inventory wrapper when the event unit asks for a gather.
class WrapperGatherUnit : public CInfoGatherUnit {
 public:
  WrapperGatherUnit() { fSetCode("IGU"); }
  int fDInitUnit(CPropManager*) override { return 1; }
  int fDInfoGather(CLaborAbstract* labor) override {
    if (labor != nullptr) labor->fSyncINVGather(nullptr);
    return 1;
  }
};

// The master's event unit: process id 2, answering through the recording unit.
class MasterEventUnit : public CEventUnit {
 public:
  explicit MasterEventUnit(CAbstractUnitIF* tcp) : m_tcp(tcp) { fSetCode("EVU"); }
  int fDInitUnit(CPropManager*) override {
    fSetTCPManagerUnit(m_tcp);
    fSetProcessID(2);
    return 1;
  }

 private:
  CAbstractUnitIF* m_tcp;
};

class ManagerMonitorWalk : public orvtest::AgentMonitorTree {};

TEST_F(ManagerMonitorWalk, ModuleAgentWalkAnswersEverySessionInIndexOrder) {
  ScopedManualClock clock(kStart);
  // Fifty managers, written in descending slot order.
  std::string managers;
  for (int n = 50; n >= 1; --n) {
    const std::string p = "MANAGER" + std::to_string(n);
    managers += p + "_ID=" + std::to_string(n) + "\n" + p + "_KEY=key-" + std::to_string(n) + "\n" + p +
                "_IP=10.0.1." + std::to_string(n) + "\n" + p + "_PORT=" + std::to_string(7000 + n) + "\n" + p +
                "_CONNECT_TYPE=2\n" + p + "_EVENT_FLAG=1\n";
  }
  Build("", "# monitoring agent\n", managers);
  CManagerMonitorLabor* labor = m_igu->m_pclManagerMonitorLabor;
  ASSERT_EQ(labor->fINVGatherStart(nullptr), 1);
  // The table is current: the event unit answers without gathering first.
  labor->fSetCheckFlag(1);

  RecordingTcpUnit tcp;
  WrapperGatherUnit igu;
  MasterEventUnit evu(&tcp);
  CPropManager pm;
  evu.fAddUnit("TMU", &tcp);
  evu.fAddUnit("IGU", &igu);
  ASSERT_EQ(evu.fInitUnit(&pm), 1);
  evu.fSetLaborList(m_igu->fGetLaborList());

  const std::vector<int> items = {1, 2, 3, 4, 5, 7, 9};
  CQapData request;
  request.setPduType(D_PDU_WALK);
  request.setProcessID(4);
  request.setRequestID(77);
  for (int item : items) request.set_vb(("2.3.1." + std::to_string(item)).c_str(), D_VB_NULL, "");
  request.makePacket();
  char key[] = "master-secret-key";
  ST_TCPSESSION_LNKLST_ session{};
  session.m_nIndex = 1;
  session.m_chRemoteProcessID = 4;
  session.m_pstrManagerKey = key;
  CVorMsg msg;
  msg.fSetQapData(&request);
  msg.fSetSession(&session);
  msg.fSetCommand("WALK", "EVU|EVU");
  ASSERT_EQ(evu.fEventListen(&msg), 1);
  ASSERT_FALSE(tcp.sent.empty());
  const std::vector<std::string> got = orvtest::Bindings(*tcp.sent.back());
  ASSERT_EQ(got.size(), items.size() * 50);
  size_t at = 0;
  for (int item : items) {
    for (int n = 1; n <= 50; ++n, ++at) {
      const std::string oid = "2.3.1." + std::to_string(item) + "." + std::to_string(n);
      ASSERT_EQ(got[at].substr(0, oid.size() + 1), oid + " ");
      if (item == 3) {
        EXPECT_EQ(got[at], oid + " 4 key-" + std::to_string(n));
      }
    }
  }
}

}  // namespace
