// The network interface reader's passes: the rates of one interface and its table row by
// table (the edge cases of counters, intervals, bandwidth and duplex), then whole passes over
// fixture files in string and list mode, the push text, extension rows and failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "NetTestUtil.h"
#include "metrics/CMM_NWT_Info.h"
#include "metrics/MetricGlobals.h"
#include "support/ManualClock.h"

namespace {

const unsigned long long k2p64m = 18446744073709551615ULL;  // 2^64 - 1

ST_STATIC_NETWORK Counters(unsigned long long inPkt, unsigned long long outPkt, unsigned long long inByte,
                           unsigned long long outByte, unsigned long long inErr = 0, unsigned long long outErr = 0,
                           unsigned long long coll = 0) {
  ST_STATIC_NETWORK r;
  std::memset(&r, 0, sizeof(r));
  std::strcpy(r.l_strIfName, "x");
  std::strcpy(r.l_strLinkAlive, "LINKUP");
  r.l_ulInPkt = inPkt;
  r.l_ulOutPkt = outPkt;
  r.l_ulInByte = inByte;
  r.l_ulOutByte = outByte;
  r.l_ulInErr = inErr;
  r.l_ulOutErr = outErr;
  r.l_ulCollisions = coll;
  return r;
}

// The rows of a table text, without its head.
std::vector<std::string> Rows(const char* text) {
  std::vector<std::string> rows;
  if (text == nullptr) return rows;
  std::string t = Readable(text);
  size_t pos = t.find('|');
  while (pos != std::string::npos) {
    size_t next = t.find('|', pos + 1);
    rows.push_back(t.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
    pos = next;
  }
  return rows;
}

const char kHead[] =
    "INDEX~NAME~LINK~INPKT~OUTPKT~INBYTE~OUTBYTE~INERR~OUTERR~INERRRATE~OUTERRRATE~COLLISION~COLLISIONRATE~RATE~"
    "RXRATE~TXRATE~";

}  // namespace

TEST(NetReaderCompute, EdgeCasesOfOneInterface) {
  struct Case {
    const char* what;
    ST_STATIC_NETWORK old, now;
    double seconds;
    unsigned long long bandwidth;  // bits per second
    unsigned int duplex;
    double inByte, portRate;  // as computed (list mode)
    const char* row;          // as printed
  } cases[] = {
      {"a 32-bit byte counter 296 below 2^32 that reads 200 grew by 496", Counters(0, 0, 4294967000ULL, 0),
       Counters(0, 0, 200, 0), 1.0, 0, 0, 496.0, -1.0,
       "|1~x~1~0.00~0.00~0.48~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~"},
      {"a 32-bit packet counter wraps too", Counters(4294967290ULL, 0, 0, 0), Counters(4, 0, 0, 0), 2.0, 0, 0, 0.0,
       -1.0, "|1~x~1~5.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~"},
      {"a 64-bit counter above 2^32 that went down was reset: nothing counted",
       Counters(6000000000ULL, 0, 5000000000ULL, 0), Counters(5, 0, 100, 0), 1.0, 0, 0, 0.0, -1.0,
       "|1~x~1~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~"},
      {"a 64-bit counter near 2^64 goes on", Counters(0, 0, 0, k2p64m - 999), Counters(0, 0, 0, k2p64m - 399), 1.0, 0,
       0, 0.0, -1.0, "|1~x~1~0.00~0.00~0.00~0.59~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~"},
      {"errors and collisions that went down give 0; the ratios stay cumulative",
       Counters(10000, 20000, 0, 0, 500, 300, 900), Counters(10100, 20100, 0, 0, 2, 1, 0), 1.0, 0, 0, 0.0, -1.0,
       "|1~x~1~100.00~100.00~0.00~0.00~0.00~0.00~0.02~0.00~0.00~0.00~0.00~0.00~0.00~"},
      {"errors and collisions that rose", Counters(0, 0, 0, 0, 10, 5, 4), Counters(995, 200, 0, 0, 30, 15, 8), 2.0, 0,
       0, 0.0, -1.0, "|1~x~1~497.50~100.00~0.00~0.00~10.00~5.00~2.93~6.98~2.00~0.04~0.00~0.00~0.00~"},
      {"5 receive errors and 995 packets: 0.5 percent", Counters(995, 0, 0, 0, 5), Counters(995, 0, 0, 0, 5), 1.0, 0, 0,
       0.0, -1.0, "|1~x~1~0.00~0.00~0.00~0.00~0.00~0.00~0.50~0.00~0.00~0.00~0.00~0.00~0.00~"},
      {"half duplex sums both directions", Counters(0, 0, 0, 0), Counters(0, 0, 12500000, 12500000), 1.0, 1000000000ULL,
       2, 12500000.0, 20.0, "|1~x~1~0.00~0.00~12207.03~12207.03~0.00~0.00~0.00~0.00~0.00~0.00~20.00~10.00~10.00~"},
      {"full duplex takes the busier direction", Counters(0, 0, 0, 0), Counters(0, 0, 12500000, 12500000), 1.0,
       1000000000ULL, 1, 12500000.0, 10.0,
       "|1~x~1~0.00~0.00~12207.03~12207.03~0.00~0.00~0.00~0.00~0.00~0.00~10.00~10.00~10.00~"},
      {"2 GB/s on a 25 Gbit/s link shows its rate", Counters(0, 0, 0, 0), Counters(0, 0, 2000000000ULL, 0), 1.0,
       25000000000ULL, 1, 2000000000.0, 64.0,
       "|1~x~1~0.00~0.00~1953125.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~64.00~64.00~0.00~"},
      {"2 GB/s on a 10 Gbit/s link is beyond it", Counters(0, 0, 0, 0), Counters(0, 0, 2000000000ULL, 0), 1.0,
       10000000000ULL, 1, 2000000000.0, 160.0,
       "|1~x~1~0.00~0.00~-1.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~-1.00~-1.00~0.00~"},
      {"2 GB/s without a bandwidth keeps the 1,500,000 KB/s cap", Counters(0, 0, 0, 0),
       Counters(0, 0, 2000000000ULL, 0), 1.0, 0, 1, 2000000000.0, -1.0,
       "|1~x~1~0.00~0.00~-1.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~"},
      {"more than 10^9 packets a second print -1", Counters(0, 0, 0, 0), Counters(2000000000ULL, 0, 0, 0), 1.0, 0, 0,
       0.0, -1.0, "|1~x~1~-1.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~"},
      {"an interval of 0 gives no rates", Counters(0, 0, 0, 0, 0, 0, 0), Counters(50, 50, 5000, 5000, 5, 5, 5), 0.0,
       1000000000ULL, 1, 0.0, 0.0, "|1~x~1~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~"},
      {"a negative interval gives no rates", Counters(0, 0, 0, 0), Counters(50, 50, 5000, 5000), -3.0, 1000000000ULL, 1,
       0.0, 0.0, "|1~x~1~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.old.l_ulBandWidth = c.bandwidth;
    c.old.l_nDuplexFlag = c.duplex;
    ST_NETTRAFF r;
    CMM_NWT_Info::fMComputeNetwork(c.now, c.old, c.seconds, &r);
    EXPECT_STREQ(r.l_strIfName, "x");
    EXPECT_STREQ(r.l_strLinkAlive, "LINKUP");
    EXPECT_DOUBLE_EQ(r.l_dInByte, c.inByte);
    EXPECT_DOUBLE_EQ(r.l_dPortRate, c.portRate);
    std::string row;
    CMM_NWT_Info::fAppendTableRow(&row, 1, r.l_strIfName, 1, r, c.bandwidth);
    EXPECT_EQ(Readable(row), c.row);
  }
}

TEST(NetReader, StringModeTableOverTheWrapFixtures) {
  NetTree net(1, "ZARVSC|ens1f0|10000000|1\n");
  ASSERT_TRUE(net.ok());
  CMM_NWT_Info nwt;
  nwt.fSetHostRoot(FixtureRoot("net-2p32-t0").c_str());
  // The first pass only lays down counters.
  EXPECT_EQ(nwt.fMGetNetworkStat(1.0, -1), nullptr);
  EXPECT_EQ(nwt.fGetInterfaceTAVCnt(), 0);
  nwt.fSetHostRoot(FixtureRoot("net-2p32-t1").c_str());
  ASSERT_NE(nwt.fMGetNetworkStat(1.0, -1), nullptr);
  EXPECT_EQ(nwt.fGetInterfaceTAVCnt(), 1);
  EXPECT_EQ(nwt.fGetIfCnt(), 1);  // lo is left out
  const char* text = nwt.fGetStrInterfaceTAV();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(Readable(text),
            std::string(kHead) + "|1~ens1f0~1~10.00~20.00~0.48~2.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~");
}

TEST(NetReader, CountersNearTwoToTheSixtyFourAndErrorsThatGoDown) {
  NetTree net(1);
  ASSERT_TRUE(net.ok());
  struct Case {
    const char* t0;
    const char* t1;
    std::vector<std::string> rows;
  } cases[] = {
      {"net-2p64-t0",
       "net-2p64-t1",
       {"|1~ens2f0~1~0.00~10.00~0.00~0.59~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~"}},
      {"net-errs-t0",
       "net-errs-t1",
       {"|1~ens3f0~1~100.00~100.00~97.66~97.66~0.00~0.00~0.02~0.00~0.00~0.00~0.00~0.00~0.00~",
        "|2~ens3f1~1~100.00~100.00~97.66~97.66~10.00~10.00~0.20~0.07~10.00~0.00~0.00~0.00~0.00~"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t1);
    CMM_NWT_Info nwt;
    nwt.fSetHostRoot(FixtureRoot(c.t0).c_str());
    EXPECT_EQ(nwt.fMGetNetworkStat(1.0, 0), nullptr);
    nwt.fSetHostRoot(FixtureRoot(c.t1).c_str());
    ASSERT_NE(nwt.fMGetNetworkStat(1.0, 0), nullptr);
    EXPECT_EQ(Rows(nwt.fGetStrInterfaceTAV()), c.rows);
  }
}

TEST(NetReader, ListModeResults) {
  NetTree net(0, "ZARVSC|ens1f0|1000000|2\n");
  ASSERT_TRUE(net.ok());
  CMM_NWT_Info nwt;
  nwt.fSetHostRoot(FixtureRoot("net-2p64-t0").c_str());
  // The first pass gives zero results (and counts the interfaces).
  CSSList* list = nwt.fMGetNetworkStat(2.0, -1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(nwt.fGetIfCnt(), 1);
  ST_NETTRAFF* r = nwt.fMGetNetworkStatNext();
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->l_strIfName, "ens2f0");
  EXPECT_EQ(r->l_dOutByte, 0.0);
  EXPECT_EQ(r->l_dPortRate, 0.0);
  EXPECT_EQ(nwt.fMGetNetworkStatNext(), nullptr);

  nwt.fSetHostRoot(FixtureRoot("net-2p64-t1").c_str());
  ASSERT_NE(nwt.fMGetNetworkStat(2.0, -1), nullptr);
  r = nwt.fMGetNetworkStatNext();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->l_dInByte, 0.0);  // reset
  EXPECT_EQ(r->l_dInPkt, 0.0);
  EXPECT_EQ(r->l_dOutByte, 300.0);
  EXPECT_EQ(r->l_dOutPkt, 5.0);
  EXPECT_EQ(r->l_dPortRate, -1.0);  // not in the bandwidth list
  EXPECT_EQ(r->l_dPortRxRate, -1.0);
  EXPECT_EQ(r->l_dPortTxRate, -1.0);
  EXPECT_EQ(nwt.fMGetNetworkStatNext(), nullptr);

  // The pass over the labor's interval of 0 counts the interfaces without rates.
  nwt.fSetHostRoot(FixtureRoot("net-2p64-t0").c_str());
  ASSERT_NE(nwt.fMGetNetworkStat(0.0, -1), nullptr);
  EXPECT_EQ(nwt.fGetIfCnt(), 1);
  r = nwt.fMGetNetworkStatNext();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->l_dInByte, 0.0);
  EXPECT_EQ(r->l_dPortRate, 0.0);
}

TEST(NetReader, AnInterfaceFirstSeenLaterHasItsRowOnePassLater) {
  NetTree net(1);
  ASSERT_TRUE(net.ok());
  TempDir t0, t1, t2;
  t0.write("proc/net/dev", NetDev({{"ens1f0", 0, 0, 0, 0}}));
  t1.write("proc/net/dev", NetDev({{"ens1f0", 1024, 1, 0, 0}, {"ens1f1", 5000, 5, 0, 0}}));
  t2.write("proc/net/dev", NetDev({{"ens1f0", 2048, 2, 0, 0}, {"ens1f1", 7048, 7, 0, 0}}));
  CMM_NWT_Info nwt;
  nwt.fSetHostRoot(t0.path().c_str());
  EXPECT_EQ(nwt.fMGetNetworkStat(1.0, -1), nullptr);
  nwt.fSetHostRoot(t1.path().c_str());
  ASSERT_NE(nwt.fMGetNetworkStat(1.0, -1), nullptr);
  EXPECT_EQ(Rows(nwt.fGetStrInterfaceTAV()),
            std::vector<std::string>{"|1~ens1f0~1~1.00~0.00~1.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~"});
  nwt.fSetHostRoot(t2.path().c_str());
  ASSERT_NE(nwt.fMGetNetworkStat(1.0, -1), nullptr);
  EXPECT_EQ(
      Rows(nwt.fGetStrInterfaceTAV()),
      (std::vector<std::string>{"|1~ens1f0~1~1.00~0.00~1.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~",
                                "|2~ens1f1~1~2.00~0.00~2.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~"}));
}

// ethcpsu84 and ethd6i0oq share one ELFHash: each must still be measured against its own
// previous counters.
TEST(NetReader, PreviousCountersAreFoundByName) {
  NetTree net(1);
  ASSERT_TRUE(net.ok());
  TempDir t0, t1;
  t0.write("proc/net/dev", NetDev({{"ethcpsu84", 1000, 10, 0, 0}, {"ethd6i0oq", 1000000, 1000, 0, 0}}));
  t1.write("proc/net/dev", NetDev({{"ethcpsu84", 3048, 12, 0, 0}, {"ethd6i0oq", 1204800, 1300, 0, 0}}));
  CMM_NWT_Info nwt;
  nwt.fSetHostRoot(t0.path().c_str());
  nwt.fMGetNetworkStat(1.0, -1);
  nwt.fSetHostRoot(t1.path().c_str());
  ASSERT_NE(nwt.fMGetNetworkStat(1.0, -1), nullptr);
  EXPECT_EQ(Rows(nwt.fGetStrInterfaceTAV()),
            (std::vector<std::string>{
                "|1~ethcpsu84~1~2.00~0.00~2.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~",
                "|2~ethd6i0oq~1~300.00~0.00~200.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~"}));
}

TEST(NetReader, AnIntervalOfZeroOrLessOnlyLaysDownCounters) {
  ScopedManualClock clock;
  NetTree net(1);
  ASSERT_TRUE(net.ok());
  TempDir t0, t1, t2;
  t0.write("proc/net/dev", NetDev({{"ens1f0", 0, 0, 0, 0}}));
  t1.write("proc/net/dev", NetDev({{"ens1f0", 10240, 10, 0, 0}}));
  t2.write("proc/net/dev", NetDev({{"ens1f0", 20480, 30, 0, 0}}));
  CMM_NWT_Info nwt;
  nwt.fSetHostRoot(t0.path().c_str());
  clock.clock.advance(10);
  EXPECT_EQ(nwt.fMGetQuorixNetworkStat(0), nullptr);  // first pass
  // The clock was set back: the pass lays down t1's counters and reports nothing.
  clock.clock.advance(-60);
  nwt.fSetHostRoot(t1.path().c_str());
  EXPECT_EQ(nwt.fMGetQuorixNetworkStat(0), nullptr);
  EXPECT_LT(nwt.fGetElapsed(), 0.0);
  EXPECT_EQ(nwt.fGetInterfaceTAVCnt(), 0);
  EXPECT_EQ(Readable(nwt.fGetStrInterfaceTAV()), kHead);
  // The next pass measures against t1.
  clock.clock.advance(5);
  nwt.fSetHostRoot(t2.path().c_str());
  ASSERT_NE(nwt.fMGetQuorixNetworkStat(0), nullptr);
  EXPECT_DOUBLE_EQ(nwt.fGetElapsed(), 5.0);
  EXPECT_EQ(Rows(nwt.fGetStrInterfaceTAV()),
            std::vector<std::string>{"|1~ens1f0~1~4.00~0.00~2.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~"});
}

TEST(NetReader, PushTextAndExtensionRows) {
  ScopedSetting ext(&g_nNetworkExtGather, 1);
  char key[] = "AGENTKEY";
  char* oldKey = g_ptrAgentKey;
  g_ptrAgentKey = key;
  NetTree net(1);
  net.tree().dir().write("TAVAgent/aproc/shell/InterfaceINVStrInfo.dat",
                         ReadFile(FixtureRoot("net-inv") + "/InterfaceINVStrInfo.dat"));
  ASSERT_TRUE(net.ok());
  CMM_NWT_Info nwt;
  ASSERT_EQ(nwt.fGetInterfaceINV(), 1);
  ASSERT_NE(nwt.fGetNetworkExtList()->fGetInterfaceNode("ens9f0"), nullptr);
  nwt.fSetHostRoot(FixtureRoot("net-2p32-t0").c_str());
  EXPECT_EQ(nwt.fMGetNetworkStat(1.0, 0), nullptr);
  nwt.fSetHostRoot(FixtureRoot("net-2p32-t1").c_str());
  ASSERT_NE(nwt.fMGetNetworkStat(1.0, 0), nullptr);
  // ens1f0 of the inventory has its row from the kernel; ens9f0 has none, so it gets dashes.
  EXPECT_EQ(Rows(nwt.fGetStrInterfaceTAV()),
            (std::vector<std::string>{"|1~ens1f0~1~10.00~20.00~0.48~2.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~",
                                      "|2~ens9f0~1~-~-~-~-~-~-~-~-~-~-~-~-~-~"}));
  EXPECT_EQ(nwt.fGetInterfaceTAVCnt(), 2);
  EXPECT_EQ(nwt.fGetIfCnt(), 1);
  // A push pass walks the push copy, heads its text with the key and item, and adds no
  // extension rows.
  nwt.fSetHostRoot(FixtureRoot("net-2p32-t1").c_str());
  ASSERT_NE(nwt.fMGetNetworkStat(1.0, 1), nullptr);
  EXPECT_EQ(Readable(nwt.fGetStrInterfaceTAV()),
            std::string("AGENTKEY]4.6.7.0^") + kHead +
                "|1~ens1f0~1~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~0.00~");
  g_ptrAgentKey = oldKey;
}

TEST(NetReader, NoPassWithoutTheCountersFile) {
  NetTree net(0);
  ASSERT_TRUE(net.ok());
  CMM_NWT_Info nwt;
  TempDir empty;
  nwt.fSetHostRoot(empty.path().c_str());
  EXPECT_EQ(nwt.fMGetNetworkStat(1.0, -1), nullptr);
  EXPECT_EQ(nwt.fMGetNetworkStat(1.0, 1), nullptr);
  EXPECT_EQ(nwt.fMGetNetworkStatNext(), nullptr);
}
