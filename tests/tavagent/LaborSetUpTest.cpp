// The labors' set-up that the registry relies on: the user-event labor's UDP bind and the
// gather-set labor's bindings and saved settings.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "AgentTree.h"
#include "common/CObjectList.h"
#include "labors/filemon/CUserEventLabor.h"
#include "labors/filemon/UserEventGlobals.h"
#include "labors/jobs/CGatherSetLabor.h"

namespace {

TEST(UserEventLaborTest, PortOutsideTheRangeIsRefused) {
  for (int port : {0, -5, 65536}) {
    CUserEventLabor labor;
    EXPECT_EQ(labor.fSetUDPPort(port), -1) << port;
    EXPECT_EQ(labor.fGetSocket(), 0);
  }
}

TEST(UserEventLaborTest, PortHeldByAnotherSocketFailsTheBindAndClearsTheCheck) {
  const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  g_nUDPPortCheck = 1;
  CUserEventLabor labor;
  EXPECT_EQ(labor.fSetUDPPort(ntohs(addr.sin_port)), -1);
  EXPECT_EQ(labor.fGetSocket(), 0);
  EXPECT_EQ(g_nUDPPortCheck, 0);
  EXPECT_EQ(g_nUserEventDataSync, 0);
  ::close(holder);
  g_nUDPPortCheck = 1;
  // Free again: it binds, and a second call rebinds in place of the first socket.
  EXPECT_EQ(labor.fSetUDPPort(ntohs(addr.sin_port)), 1);
  EXPECT_GT(labor.fGetSocket(), 0);
  EXPECT_EQ(labor.fSetUDPPort(FreeUdpPort()), 1);
}

TEST(GatherSetLaborTest, ConstructionHoldsItsTwoInventoryBindings) {
  CGatherSetLabor labor;
  EXPECT_STREQ(labor.fGetCode(), "4.32");
  EXPECT_EQ(labor.fGetGtrType(), 1);
  CVBList* table = labor.fGetVBList();
  ASSERT_EQ(table->fGetNodeCnt(), 2);
  for (const char* oid : {"4.32.1.0", "4.32.2.0"}) {
    ST_VB_LNKLST_* rec = table->fGetNode(oid);
    ASSERT_NE(rec, nullptr) << oid;
    EXPECT_EQ(rec->m_chValueType, 4);
    EXPECT_EQ(rec->m_nGtrFlag, 1);
    EXPECT_STREQ(rec->m_strValue, "4.32");
  }
  EXPECT_STREQ(labor.m_strFilePath, "./GatherStatusFile.txt");
  EXPECT_STREQ(labor.m_strIntervalPath, "./GatherIntervalFile.txt");
  EXPECT_STREQ(labor.m_strPushIntervalPath, "./GatherPushIntervalFile.txt");
  EXPECT_EQ(labor.fSetPropManager(nullptr), -1);
}

// A stopped labor is emptied; one set again after a stop gathers its inventory once first;
// malformed and repeated lines are left out; a negative interval is not applied.
TEST(GatherSetLaborTest, SavedSettingsAreAppliedByCode) {
  AgentTree tree;  // its bin is the working directory
  tree.dir().write("TAVAgent/bin/GatherStatusFile.txt", "4.8=0\n4.4=1\n4.8=1\nnoequals\n4.9=0");
  tree.dir().write("TAVAgent/bin/GatherIntervalFile.txt", "4.4=-5\n4.8=30\n");
  HeldLabor swap("4.8"), mem("4.4"), page("4.9");
  swap.Text("4.8.1.0", "x");
  mem.fSetGtrRunType(0);
  CObjectList list(D_LIST_ASCENDING, 100, 0);
  for (HeldLabor* l : {&swap, &mem, &page}) {
    ST_OBJECTLIST_LNKLST_ node{std::atoi(l->fGetCode() + 2), l, nullptr, nullptr};
    list.fAddNode(&node);
  }
  CGatherSetLabor labor;
  labor.fSetLaborList(&list);
  EXPECT_EQ(labor.fGatherFileChk(), 1);
  EXPECT_EQ(swap.fGetGtrRunType(), 0);
  EXPECT_EQ(swap.fGetVBList()->fGetNodeCnt(), 0);
  EXPECT_EQ(mem.fGetGtrRunType(), 1);
  EXPECT_EQ(mem.invCalls, 1);
  EXPECT_EQ(page.fGetGtrRunType(), 1);  // its line has no line end
  EXPECT_EQ(mem.fGetGtrTime(), 60);
  EXPECT_EQ(swap.fGetGtrTime(), 30);
}

}  // namespace
