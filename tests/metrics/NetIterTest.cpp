// The interface counter iterator: the line and head parsers by table, walks of the fixture
// files of every format, the two copies apart, the link text in a network namespace of its
// own, and the link type names.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "MetricTestUtil.h"
#include "metrics/NetDevIter.h"

namespace {

struct Walked {
  std::string name, link;
  unsigned long long inPkt, outPkt, inByte, outByte, inErr, outErr, coll;
};

// Every interface a walk of the copy hands out.
std::vector<Walked> Walk(CNetDevIter& it, const std::string& root) {
  std::vector<Walked> out;
  it.fSetHostRoot(root);
  if (it.fInit() != 0) return out;
  char name[16];
  char link[16];
  Walked w{};
  while (it.fNext(name, link, &w.inPkt, &w.outPkt, &w.inByte, &w.outByte, &w.inErr, &w.outErr, &w.coll, nullptr) == 0) {
    w.name = name;
    w.link = link;
    out.push_back(w);
  }
  it.fFin();
  return out;
}

}  // namespace

TEST(NetDevParser, LinesOfEveryFormat) {
  struct Case {
    const char* what;
    int vsn;
    const char* line;
    int rc;
    const char* name;
    unsigned long long rxBytes, rxPackets, rxErrs, txBytes, txPackets, txErrs, colls, rxMulticast, txCompressed;
  } cases[] = {
      {"version 3, all sixteen values", 3, "  eth0: 987654321 1234567 5 2 1 4 3 44 123456789 765432 1 6 0 9 8 7", 1,
       "eth0", 987654321, 1234567, 5, 123456789, 765432, 1, 9, 44, 7},
      {"version 2, thirteen values, no multicast", 2, "  eth0:98765432   98765 3 1 0 2 12345678 54321 2 0 0 7 1", 1,
       "eth0", 98765432, 98765, 3, 12345678, 54321, 2, 7, 0, 0},
      {"version 1, packets only: bytes stay 0", 1, "  eth0:  98765 3 1 0 2 54321 2 0 0 7 1", 1, "eth0", 0, 98765, 3, 0,
       54321, 2, 7, 0, 0},
      {"version 1 takes signed numbers", 1, "  eth0: -1 0 0 0 0 5 0 0 0 0 0", 1, "eth0", 0, ~0ULL, 0, 0, 5, 0, 0, 0, 0},
      {"alias eth0:1: keeps its number", 2, "eth0:1:   5000 50 0 0 0 0 6000 60 0 0 0 0 0", 1, "eth0:1", 5000, 50, 0,
       6000, 60, 0, 0, 0, 0},
      {"eth0:10 is eth0 with a first value of 10", 2, "  eth0:10 20 1 2 3 4 30 40 5 6 7 8 9", 1, "eth0", 10, 20, 1, 30,
       40, 5, 8, 0, 0},
      {"loopback is handed out like any other", 3, "    lo: 100 1 0 0 0 0 0 0 100 1 0 0 0 0 0 0", 1, "lo", 100, 1, 0,
       100, 1, 0, 0, 0, 0},
      {"15-character name, counters at 2^64 - 1", 3,
       "enp0s20f0u1u2c2: 18446744073709551615 4294967296 0 0 0 0 0 0 42 7 0 0 0 0 0 0", 1, "enp0s20f0u1u2c2",
       18446744073709551615ULL, 4294967296ULL, 0, 42, 7, 0, 0, 0, 0},
      {"extra values are ignored", 2, "  eth0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", 1, "eth0", 1, 2, 3, 7, 8, 9, 12, 0,
       0},
      {"16-character name", 3, "enp0s20f0u1u2c2x: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0", 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"alias too long for the name", 3, "enp0s20f0u1u2:12: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0", 0, "", 0, 0, 0, 0, 0, 0,
       0, 0, 0},
      {"head line", 3, " face |bytes    packets errs drop fifo frame compressed multicast|bytes", 0, "", 0, 0, 0, 0, 0,
       0, 0, 0, 0},
      {"no colon", 3, "ens1f5 1000 10 0 0 0 0 0 0 2000 20 0 0 0 0 0 0", 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"blank line", 3, "   ", 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"cut after five values", 3, "  ens1f1: 1000 10 0 0 0", -1, "ens1f1", 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"name and colon only", 3, "  ens1f2:", -1, "ens1f2", 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"a word among the numbers", 3, "  ens1f3: 1000 10 0 0 0 0 0 0 2000 20 0 0 0 0 0 x", -1, "ens1f3", 0, 0, 0, 0, 0,
       0, 0, 0, 0},
      {"a number above 2^64 - 1", 3, "  ens1f4: 18446744073709551616 10 0 0 0 0 0 0 2000 20 0 0 0 0 0 0", -1, "ens1f4",
       0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"a minus sign in an unsigned format", 3, "  ens1f4: -5 10 0 0 0 0 0 0 2000 20 0 0 0 0 0 0", -1, "ens1f4", 0, 0,
       0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The line is handed over without its terminator: a byte after it must not be read.
    std::string buf = std::string(c.line) + "9";
    struct interface ife;
    EXPECT_EQ(fgParseNetDevLine(buf.data(), buf.size() - 1, c.vsn, &ife), c.rc);
    EXPECT_STREQ(ife.name, c.name);
    EXPECT_EQ(ife.stats.rx_bytes, c.rxBytes);
    EXPECT_EQ(ife.stats.rx_packets, c.rxPackets);
    EXPECT_EQ(ife.stats.rx_errors, c.rxErrs);
    EXPECT_EQ(ife.stats.tx_bytes, c.txBytes);
    EXPECT_EQ(ife.stats.tx_packets, c.txPackets);
    EXPECT_EQ(ife.stats.tx_errors, c.txErrs);
    EXPECT_EQ(ife.stats.collisions, c.colls);
    EXPECT_EQ(ife.stats.rx_multicast, c.rxMulticast);
    EXPECT_EQ(ife.stats.tx_compressed, c.txCompressed);
  }
}

TEST(NetDevParser, FormatVersionFromTheSecondHeadLine) {
  struct Case {
    const char* line;
    int vsn;
  } cases[] = {
      {" face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
       "carrier "
       "compressed",
       3},
      {" face |bytes    packets errs drop fifo frame|bytes    packets errs drop fifo colls carrier", 2},
      {" face |packets errs drop fifo frame|packets errs drop fifo colls carrier", 1},
      {"", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(fgNetDevVersion(c.line, std::strlen(c.line)), c.vsn);
  }
}

TEST(NetDevIter, WalksTheFixturesOfEveryFormat) {
  struct Case {
    const char* fixture;
    int vsn;
    std::vector<std::string> names;
    unsigned long long eth0InByte, eth0InPkt, eth0OutErr, eth0Coll;
  } cases[] = {
      {"net-dev-v1", 1, {"lo", "eth0"}, 0, 98765, 2, 7},
      {"net-dev-v2", 2, {"lo", "eth0"}, 98765432, 98765, 2, 7},
      {"net-dev-v3", 3, {"lo", "eth0", "ifb0"}, 987654321, 1234567, 1, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    CNetDevIter& it = fgNetInfoPoll();
    it.fSetHostRoot(FixtureRoot(c.fixture));
    ASSERT_EQ(init_netinfo(), 0);
    EXPECT_EQ(it.fGetVersion(), c.vsn);
    std::vector<std::string> names;
    char name[16];
    char link[16];
    unsigned long long v[7];
    unsigned long long bandwidth = 12345;
    while (get_next_netinfo(name, link, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &bandwidth) == 0) {
      names.push_back(name);
      if (std::string(name) == "eth0") {
        EXPECT_EQ(v[0], c.eth0InPkt);
        EXPECT_EQ(v[2], c.eth0InByte);
        EXPECT_EQ(v[5], c.eth0OutErr);
        EXPECT_EQ(v[6], c.eth0Coll);
      }
    }
    EXPECT_EQ(bandwidth, 12345u);  // never written
    EXPECT_EQ(get_next_netinfo(name, link, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], nullptr), -1);
    EXPECT_EQ(fin_netinfo(), 0);
    EXPECT_EQ(names, c.names);
  }
}

TEST(NetDevIter, AliasLongAndMalformedLines) {
  std::vector<Walked> alias = Walk(fgNetInfoPoll(), FixtureRoot("net-dev-alias"));
  ASSERT_EQ(alias.size(), 2u);
  EXPECT_EQ(alias[0].name, "eth0:1");
  EXPECT_EQ(alias[0].inByte, 5000u);
  EXPECT_EQ(alias[1].name, "eth0");
  EXPECT_EQ(alias[1].inByte, 10u);
  EXPECT_EQ(alias[1].inPkt, 20u);

  std::vector<Walked> longName = Walk(fgNetInfoPoll(), FixtureRoot("net-dev-longname"));
  ASSERT_EQ(longName.size(), 2u);  // the 16-character line names no interface
  EXPECT_EQ(longName[1].name, "enp0s20f0u1u2c2");
  EXPECT_EQ(longName[1].inByte, 18446744073709551615ULL);

  // Short and malformed lines are passed over (and counted); the walk goes on after them.
  CNetDevIter& it = fgNetInfoPush();
  std::vector<Walked> bad = Walk(it, FixtureRoot("net-dev-malformed"));
  ASSERT_EQ(bad.size(), 2u);
  EXPECT_EQ(bad[0].name, "ens1f0");
  EXPECT_EQ(bad[1].name, "ens1f6");
  EXPECT_EQ(bad[1].outByte, 4000u);
  it.fSetHostRoot(FixtureRoot("net-dev-malformed"));
  ASSERT_EQ(init_push_netinfo(), 0);
  while (get_push_next_netinfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr) == 0) {
  }
  EXPECT_EQ(it.fGetBadLines(), 4);
  EXPECT_EQ(fin_push_netinfo(), 0);
}

TEST(NetDevIter, PollAndPushCopiesKeepTheirOwnWalks) {
  fgNetInfoPoll().fSetHostRoot(FixtureRoot("net-dev-v3"));
  fgNetInfoPush().fSetHostRoot(FixtureRoot("net-dev-v1"));
  ASSERT_EQ(init_netinfo(), 0);
  ASSERT_EQ(init_push_netinfo(), 0);
  char name[16];
  unsigned long long in = 0;
  ASSERT_EQ(get_next_netinfo(name, nullptr, &in, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(name, "lo");
  EXPECT_EQ(in, 14522u);
  ASSERT_EQ(get_push_next_netinfo(name, nullptr, &in, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_STREQ(name, "lo");
  EXPECT_EQ(in, 1234u);
  ASSERT_EQ(get_next_netinfo(name, nullptr, &in, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(name, "eth0");
  EXPECT_EQ(in, 1234567u);
  // Ending the poll walk leaves the push walk where it was.
  EXPECT_EQ(fin_netinfo(), 0);
  ASSERT_EQ(get_push_next_netinfo(name, nullptr, &in, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_STREQ(name, "eth0");
  EXPECT_EQ(in, 98765u);
  EXPECT_EQ(fin_push_netinfo(), 0);
}

TEST(NetDevIter, NoWalkWithoutStartOrFile) {
  char name[16];
  EXPECT_EQ(get_next_netinfo(name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            -1);
  TempDir empty;
  fgNetInfoPoll().fSetHostRoot(empty.path());
  EXPECT_EQ(init_netinfo(), -1);
  EXPECT_EQ(get_next_netinfo(name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            -1);
  EXPECT_EQ(fin_netinfo(), 0);
  // Starting again without an end ends the old walk first.
  fgNetInfoPoll().fSetHostRoot(FixtureRoot("net-dev-v2"));
  ASSERT_EQ(init_netinfo(), 0);
  ASSERT_EQ(init_netinfo(), 0);
  ASSERT_EQ(get_next_netinfo(name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(name, "lo");
  fin_netinfo();
}

TEST(NetDevIter, LinkTypeNames) {
  struct Case {
    int family;
    const char* text;
  } cases[] = {
      {1, "Ethernet"}, {3, "AX.25 Level 2"}, {6, "IEEE 802.2 Ethernet/TR/TB"},          {8, "APPLEtalk"},
      {19, "ATM"},     {772, "Loopback"},    {774, "Fiber Distributed Data Interface"}, {32, "UNKNOWN"},  // InfiniBand
      {0, "UNKNOWN"}};
  for (const Case& c : cases) EXPECT_STREQ(fgNetTypeName(c.family), c.text) << c.family;
  char type[NETINFO_TYPE_SIZE] = "kept";
  EXPECT_EQ(get_net_type("orvnosuch0", type), -1);
  EXPECT_STREQ(type, "kept");
}

// In a network namespace of its own the loopback interface starts down: the walk says
// LINKDOWN, and LINKUP once it is brought up; an interface the kernel doesn't know is UNKNOWN.
TEST(NetDevIter, LinkTextFollowsTheUpFlag) {
  TempDir root;
  root.write("proc/net/dev",
             "Inter-|   Receive\n face |bytes    packets errs drop fifo frame compressed multicast|bytes\n"
             "    lo: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n orvnosuch0: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    std::string out;
    if (unshare(CLONE_NEWNET) != 0) {
      out = "skip";
    } else {
      auto links = [&] {
        std::string s;
        for (const Walked& w : Walk(fgNetInfoPoll(), root.path())) s += w.name + "=" + w.link + " ";
        return s;
      };
      out = links();
      char type[NETINFO_TYPE_SIZE] = "";
      out += get_net_type("lo", type) == 1 ? std::string(type) : std::string("-1");
      int sk = socket(AF_INET, SOCK_DGRAM, 0);
      struct ifreq ifr;
      std::memset(&ifr, 0, sizeof(ifr));
      std::strcpy(ifr.ifr_name, "lo");
      ioctl(sk, SIOCGIFFLAGS, &ifr);
      ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
      ioctl(sk, SIOCSIFFLAGS, &ifr);
      close(sk);
      out += " | " + links();
    }
    ssize_t w = write(fds[1], out.data(), out.size());
    _exit(w == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof(buf))) > 0) got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got == "skip") GTEST_SKIP() << "no network namespace can be made here (needs CAP_SYS_ADMIN)";
  EXPECT_EQ(got, "lo=LINKDOWN orvnosuch0=UNKNOWN Loopback | lo=LINKUP orvnosuch0=UNKNOWN ");
}
