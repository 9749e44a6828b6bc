// The module agent's run around its main loop: the idle wait on the master session, which
// ends as soon as the master sends, and a run that finds no labor list.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "AgentTree.h"
#include "messaging/CNClientSocket.h"
#include "messaging/CTcpSessionList.h"
#include "support/ManualClock.h"
#include "tavagent/CDTCPManagerUnit.h"
#include "tavagent/CDUnitManagerUnit.h"
#include "tavagent/SessionIdleWait.h"

namespace {

using Clock = std::chrono::steady_clock;

// A connected loopback pair: the agent's end goes into the master session, the test keeps the
// master's end.
class MasterSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(m_tcp.fInitUnit(m_tree.Registry()), 1);
    const int srv = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ASSERT_EQ(::bind(srv, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(srv, 1), 0);
    ASSERT_EQ(::getsockname(srv, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int agentFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(agentFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    m_master = ::accept(srv, nullptr, nullptr);
    ::close(srv);
    ASSERT_GT(m_master, 0);
    auto* socket = new CNClientSocket();
    ASSERT_EQ(socket->fSetSocketFd(agentFd), 1);
    ST_TCPSESSION_LNKLST_* session = m_tcp.fGetAgentSession()->fGetHeadNode();
    ASSERT_NE(session, nullptr);
    session->m_pclClientSocket = socket;  // the list deletes it
    session->m_nConnectFlag = 1;
  }
  void TearDown() override {
    if (m_master > 0) ::close(m_master);
  }
  // Real seconds one idle wait of the microseconds took.
  double Waited(long us) {
    const auto start = Clock::now();
    fgSessionIdleWait(&m_tcp, us);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  AgentTree m_tree;
  CDTCPManagerUnit m_tcp;
  int m_master = -1;
};

TEST_F(MasterSession, IdleWaitEndsAtOnceWhenTheMasterHasSent) {
  ASSERT_EQ(::write(m_master, "x", 1), 1);
  EXPECT_LT(Waited(20 * 1000000L), 5.0);
}

TEST_F(MasterSession, IdleWaitKeepsItsBoundWhileTheSessionIsQuiet) {
  const double waited = Waited(100000);
  EXPECT_GE(waited, 0.099);
  EXPECT_LT(waited, 5.0);
}

TEST(SessionIdleWait, WithoutAConnectedSessionItSleepsTheWholeWait) {
  AgentTree tree;
  CDTCPManagerUnit tcp;
  ASSERT_EQ(tcp.fInitUnit(tree.Registry()), 1);
  ScopedManualClock clock(1700000000);
  fgSessionIdleWait(&tcp, 100000);
  fgSessionIdleWait(nullptr, 100000);
  struct timeval now {};
  fgClockNowTv(&now);
  EXPECT_EQ(now.tv_sec, 1700000000);
  EXPECT_EQ(now.tv_usec, 200000);
}

// Sets the paths the settings loader would set.
class UnitWithHome : public CDUnitManagerUnit {
 public:
  explicit UnitWithHome(const std::string& home) {
    m_pstrMasterStart = home;
    m_pstrStatus = home + "bin/tavagent_status_1";
  }
  const std::string& Status() const { return m_pstrStatus; }
};

TEST(AgentRun, WithoutALaborListTheRunEndsWithMinusOneAndNoStatusFile) {
  AgentTree tree;
  UnitWithHome unit(tree.home);
  ASSERT_EQ(unit.fDCreateUnit(), 1);  // created, never initialised: the gather unit holds no list
  EXPECT_EQ(unit.fDUnitRun(), -1);
  EXPECT_EQ(unit.fGetRunStarted(), 1);
  EXPECT_FALSE(tree.Exists(unit.Status()));
  EXPECT_EQ(unit.m_pcQueue, nullptr);  // no push sender was started
}

}  // namespace
