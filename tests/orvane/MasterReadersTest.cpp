// The master agent's own memory and network readers and CPU-share helper: memory by the free
// mask on generated hosts and against free -k -w, the network pass on generated
// /proc/net/dev files (names matched exactly, bandwidth from the link speed or the bandwidth
// script's answer, bonds), the bond file, link speeds and per-mille shares.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "metrics/MetricTestUtil.h"
#include "orvane/metrics/MasterMem.h"
#include "orvane/metrics/MasterNwt.h"
#include "support/TempDir.h"

namespace {

std::string NetDev(const std::vector<std::string>& rows) {
  std::string text =
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
      "carrier compressed\n";
  for (const std::string& r : rows) text += r + "\n";
  return text;
}

// One line of /proc/net/dev: rx bytes, packets, errors; tx bytes, packets, errors, collisions.
std::string Dev(const std::string& name, unsigned long long rxBytes, unsigned long long rxPkts, unsigned long long txBytes,
                unsigned long long txPkts, unsigned long long rxErr = 0, unsigned long long txErr = 0) {
  std::ostringstream o;
  o << name << ": " << rxBytes << " " << rxPkts << " " << rxErr << " 0 0 0 0 0 " << txBytes << " " << txPkts << " "
    << txErr << " 0 0 0 0 0";
  return o.str();
}

// Runs the test in the bin folder of a run-time tree, so the relative script result files
// land in it.
struct AgentHome {
  RunTree tree;
  ScopedChdir cd{tree.bin()};
};

struct Pass {
  std::vector<ST_NETTRAFF> rows;
};

Pass Collect(orvmaster::CMM_NWT_Info* r, double interval) {
  Pass p;
  if (r->fMGetNetworkStat(interval) == nullptr) return p;
  while (ST_NETTRAFF* n = r->fMGetNetworkStatNext()) p.rows.push_back(*n);
  return p;
}

}  // namespace

// Free by the mask's counters, used never below 0, null without one of the four lines.
TEST(MasterMemReader, FreeMask) {
  struct Case {
    const char* name;
    std::string meminfo;
    int mask;
    bool ok;
    unsigned long total, used, free;
  };
  const std::string base = "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 20 kB\nCached: 300 kB\nSwapCached: 7 kB\n";
  const Case cases[] = {
      {"default mask 7", base, 7, true, 1000, 580, 420},
      {"MemFree only", base, 1, true, 1000, 900, 100},
      {"MemFree and Buffers", base, 3, true, 1000, 880, 120},
      {"Cached only", base, 4, true, 1000, 700, 300},
      {"free above total: used 0", "MemTotal: 100 kB\nMemFree: 90 kB\nBuffers: 20 kB\nCached: 30 kB\n", 7, true, 100, 0,
       140},
      {"no Buffers line", "MemTotal: 1000 kB\nMemFree: 100 kB\nCached: 300 kB\n", 7, false, 0, 0, 0},
      {"no Cached line (SwapCached is not it)", "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 1 kB\nSwapCached: 3 kB\n",
       7, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    root.write("proc/meminfo", c.meminfo);
    orvmaster::CMM_MEM_Info mem;
    mem.fSetHostRoot(root.path().c_str());
    EXPECT_EQ(mem.fGetMemFreeFlag(), 7);
    mem.fSetMemFreeFlag(c.mask);
    const unsigned long* v = mem.fMGetMem();
    ASSERT_EQ(v != nullptr, c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(v[orvmaster::MMEM_TOTAL], c.total);
    EXPECT_EQ(v[orvmaster::MMEM_USED], c.used);
    EXPECT_EQ(v[orvmaster::MMEM_FREE], c.free);
  }
  TempDir none;
  orvmaster::CMM_MEM_Info mem;
  mem.fSetHostRoot(none.path().c_str());
  EXPECT_EQ(mem.fMGetMem(), nullptr);
  EXPECT_EQ(mem.fMGetSwap(), nullptr);
}

namespace {
bool Near(double a, double b, double share) { return std::abs(a - b) <= std::abs(b) * share + 1.0; }
}  // namespace

// Against free -k -w on this host: totals exactly, the rest within 1 % (free = MemFree +
// Buffers + Cached by the default mask; free's cache column holds SReclaimable too).
TEST(MasterMemReader, AgainstFree) {
  orvmaster::CMM_MEM_Info mem;
  const unsigned long* v = mem.fMGetMem();
  ASSERT_NE(v, nullptr);
  const unsigned long total = v[orvmaster::MMEM_TOTAL], used = v[orvmaster::MMEM_USED], free = v[orvmaster::MMEM_FREE];
  const unsigned long* s = mem.fMGetSwap();
  ASSERT_NE(s, nullptr);
  TempDir tmp;
  ASSERT_EQ(std::system(("free -k -w > " + tmp.file("free")).c_str()), 0);
  const unsigned long long sreclaimable = MemInfoKb("SReclaimable");
  std::istringstream in(ReadFile(tmp.file("free")));
  std::vector<double> m, sw;
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string head;
    w >> head;
    std::vector<double>* to = head == "Mem:" ? &m : head == "Swap:" ? &sw : nullptr;
    for (double x; to != nullptr && w >> x;) to->push_back(x);
  }
  ASSERT_GE(m.size(), 6u);
  ASSERT_GE(sw.size(), 3u);
  EXPECT_EQ(static_cast<double>(total), m[0]);
  const double freeKb = m[2] + m[4] + m[5] - static_cast<double>(sreclaimable);
  EXPECT_TRUE(Near(static_cast<double>(free), freeKb, 0.01)) << free << " " << freeKb;
  EXPECT_TRUE(Near(static_cast<double>(used), m[0] - freeKb, 0.01)) << used;
  EXPECT_EQ(static_cast<double>(s[0]), sw[0]);
  EXPECT_TRUE(Near(static_cast<double>(s[2]), sw[2], 0.01));
}

TEST(MasterUtil, CpuPerMille) {
  struct Case {
    std::vector<unsigned long> old, now;
    std::vector<int> out;
    int total;
  };
  const Case cases[] = {
      {{0, 0, 0}, {10, 30, 60}, {100, 300, 600}, 100},
      {{5, 5, 5}, {5, 5, 5}, {0, 0, 0}, 1},           // no ticks: total 1
      {{0, 0}, {1, 2}, {333, 667}, 3},                 // rounded to nearest
      {{0, 0}, {6000000000UL, 2000000000UL}, {750, 250}, static_cast<int>(8000000000UL)},  // 64-bit deltas
  };
  orvmaster::CSSUtil util;
  for (const Case& c : cases) {
    std::vector<unsigned long> old = c.old, now = c.now;
    std::vector<int> out(now.size(), -1);
    EXPECT_EQ(util.fGetCpuPct(static_cast<int>(now.size()), out.data(), now.data(), old.data()), c.total);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(old, now);
  }
  int out = 0;
  unsigned long a = 1, b = 0;
  EXPECT_EQ(util.fGetCpuPct(0, &out, &a, &b), 1);
}

TEST(MasterNwt, SpeedCodes) {
  const struct {
    long mbps;
    unsigned long long code;
  } cases[] = {{10, 10000000ULL}, {100, 100000000ULL}, {1000, 1000000000ULL}, {10000, 8888}, {2500, 8888},
               {0, 8888},         {-1, 9999}};
  for (const auto& c : cases) EXPECT_EQ(orvmaster::fgSpeedCode(c.mbps), c.code) << c.mbps;
  EXPECT_EQ(orvmaster::fGetSpeed("no-such-if0"), 9999u);
}

TEST(MasterNwt, BondFile) {
  const struct {
    const char* name;
    const char* text;  // null: no file
    int rc;
    const char* slave;
  } cases[] = {
      {"active slave", "Bonding Mode: active-backup\nCurrently Active Slave: eth1\nMII Status: up\n", 1, "eth1"},
      {"last line without newline", "Currently Active Slave: eth2", 1, "eth2"},
      {"none named", "Currently Active Slave: None\n", 1, "None"},
      {"no such line", "Bonding Mode: balance-rr\n", -1, ""},
      {"no file", nullptr, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    if (c.text != nullptr) root.write("proc/net/bonding/bond0", c.text);
    char slave[64] = {};
    EXPECT_EQ(orvmaster::fGetBondInfo("bond0", slave, sizeof(slave), root.path().c_str()), c.rc);
    if (c.rc == 1) {
      EXPECT_STREQ(slave, c.slave);
    }
  }
  char slave[64];
  EXPECT_EQ(orvmaster::fGetBondInfo("../x", slave, sizeof(slave), "/"), -1);
}

// eth1 and eth10 keep their own counters: a stored name matches only when equal.
TEST(MasterNwt, NamesMatchExactly) {
  AgentHome home;
  TempDir root;
  orvmaster::CMM_NWT_Info r;
  r.fSetHostRoot(root.path().c_str());
  r.fSetSpeed([](const char*) { return 1000000000ULL; });
  root.write("proc/net/dev", NetDev({Dev("lo", 1, 1, 1, 1), Dev("eth10", 100000, 100, 0, 0), Dev("eth1", 500, 5, 700, 7)}));
  Pass first = Collect(&r, 2.0);
  ASSERT_EQ(first.rows.size(), 2u);
  EXPECT_EQ(r.fMGetNNetworkStat(), 2);
  for (const ST_NETTRAFF& n : first.rows) EXPECT_EQ(n.l_dInByte, 0.0) << n.l_strIfName;  // first sample
  root.write("proc/net/dev", NetDev({Dev("eth10", 104000, 140, 0, 0), Dev("eth1", 1500, 15, 900, 9)}));
  Pass second = Collect(&r, 2.0);
  ASSERT_EQ(second.rows.size(), 2u);
  EXPECT_STREQ(second.rows[0].l_strIfName, "eth10");
  EXPECT_DOUBLE_EQ(second.rows[0].l_dInByte, 2000.0);
  EXPECT_DOUBLE_EQ(second.rows[0].l_dInPkt, 20.0);
  EXPECT_STREQ(second.rows[1].l_strIfName, "eth1");
  EXPECT_DOUBLE_EQ(second.rows[1].l_dInByte, 500.0);
  EXPECT_DOUBLE_EQ(second.rows[1].l_dOutByte, 100.0);
  // Full duplex at 1000 Mb/s: the busier direction against 125,000,000 bytes per second.
  EXPECT_DOUBLE_EQ(second.rows[1].l_dPortRate, 500.0 / 125000000.0 * 100.0);
  // No interface at all: null.
  root.write("proc/net/dev", NetDev({Dev("lo", 1, 1, 1, 1)}));
  EXPECT_EQ(r.fMGetNetworkStat(1.0), nullptr);
  EXPECT_EQ(r.fMGetNNetworkStat(), 0);
  TempDir empty;
  r.fSetHostRoot(empty.path().c_str());
  EXPECT_EQ(r.fMGetNetworkStat(1.0), nullptr);
}

// The bandwidth behind the port rates: the link speed; for an unknown speed 100 Mb/s or the
// bandwidth script's "NNNMb" answer, the script running only when its result is missing or
// old; no bandwidth gives port rates of 0.
TEST(MasterNwt, Bandwidth) {
  struct Case {
    const char* name;
    unsigned long long speed;
    const char* result;  // the result file's text; null: none
    bool old;            // the result file is 301 seconds old
    bool scriptRuns;
    double bandwidth;    // bits per second; 0: none
  };
  const Case cases[] = {
      {"1000 Mb/s link", 1000000000ULL, nullptr, false, false, 1e9},
      {"other speed, no answer", 8888, nullptr, false, true, 1e8},
      {"other speed, fresh answer", 8888, "10000Mb\n", false, false, 1e10},
      {"failed query, old answer", 9999, "40000Mb\n", true, true, 4e10},
      {"answer without Mb", 8888, "unknown\n", false, false, 1e8},
      {"no bandwidth", 0, nullptr, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AgentHome home;
    TempDir root;
    if (c.result != nullptr) {
      const std::string file = home.tree.dir().write("TAVAgent/aproc/shell/BandWidth_eth0.dat", c.result);
      if (c.old) {
        ASSERT_EQ(std::system(("touch -d '-400 seconds' " + file).c_str()), 0);
      }
    }
    std::vector<std::string> commands;
    orvmaster::CMM_NWT_Info r;
    r.fSetHostRoot(root.path().c_str());
    r.fSetSpeed([&](const char*) { return c.speed; });
    r.fSetRunner([&](const char* key, const char* cmd) {
      commands.push_back(std::string(key) + "|" + cmd);
      return 0;
    });
    root.write("proc/net/dev", NetDev({Dev("eth0", 0, 0, 0, 0)}));
    Collect(&r, 1.0);
    root.write("proc/net/dev", NetDev({Dev("eth0", 1000000, 1000, 250000, 250)}));
    Pass p = Collect(&r, 1.0);
    ASSERT_EQ(p.rows.size(), 1u);
    const double expected = c.bandwidth == 0 ? 0.0 : 1000000.0 / (c.bandwidth / 8.0) * 100.0;
    EXPECT_NEAR(p.rows[0].l_dPortRate, expected, expected * 1e-9);
    EXPECT_NEAR(p.rows[0].l_dPortTxRate, c.bandwidth == 0 ? 0.0 : expected / 4.0, expected * 1e-9);
    if (c.scriptRuns) {
      ASSERT_EQ(commands.size(), 2u);  // once a pass while the answer is missing or old
      EXPECT_EQ(commands[0],
                "NWT_BandWidth_eth0_../aproc/shell/BandWidth_eth0.dat|../../utils/ETC/Runto 5 "
                "./shell/LINUX/BandWidth.sh 'eth0' '../aproc/shell/BandWidth_eth0.dat' 2> /dev/null");
    } else {
      EXPECT_TRUE(commands.empty());
    }
  }
}

// The script gets the interface name as one quoted word, whatever the name holds.
TEST(MasterNwt, ScriptNameQuoted) {
  AgentHome home;
  TempDir root;
  std::vector<std::string> commands;
  orvmaster::CMM_NWT_Info r;
  r.fSetHostRoot(root.path().c_str());
  r.fSetSpeed([](const char*) { return 8888ULL; });
  r.fSetRunner([&](const char*, const char* cmd) {
    commands.push_back(cmd);
    return 0;
  });
  root.write("proc/net/dev", NetDev({Dev("a;b'$x", 0, 0, 0, 0)}));
  Collect(&r, 1.0);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_NE(commands[0].find("BandWidth.sh 'a;b'\\''$x' "), std::string::npos) << commands[0];
}

// A bond takes the speed of the active slave its bonding file names.
TEST(MasterNwt, BondSpeedFromSlave) {
  AgentHome home;
  TempDir root;
  root.write("proc/net/bonding/bond0", "Currently Active Slave: eth3\n");
  root.write("proc/net/dev", NetDev({Dev("bond0", 0, 0, 0, 0), Dev("bond1", 0, 0, 0, 0)}));
  std::vector<std::string> asked;
  orvmaster::CMM_NWT_Info r;
  r.fSetHostRoot(root.path().c_str());
  r.fSetSpeed([&](const char* name) {
    asked.push_back(name);
    return 1000000000ULL;
  });
  Collect(&r, 1.0);
  EXPECT_EQ(asked, (std::vector<std::string>{"eth3", "bond1"}));
}
