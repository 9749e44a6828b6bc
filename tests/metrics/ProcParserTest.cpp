// Pure parts of the process reader: the stat, statm, io and cmdline parsers, the row value
// rules and the rate computation, each a table of cases.
#include <gtest/gtest.h>

#include <string>

#include "MetricTestUtil.h"
#include "metrics/CMM_PROC_Info.h"

namespace {
const std::string kStat618 =
    "18459 (sleep) S 1 18453 6704 0 -1 4194304 210 0 1 0 12 3 0 0 20 0 1 0 39554 2990080 413 "
    "18446744073709551615 94792009269248 94792009287177 140726384301264 0 0 0 0 6 0 1 0 0 17 0 0 0 0 0 0 "
    "94792009301264 94792009302528 94792239382528 140726384302729 140726384302739 140726384302739 "
    "140726384304105 0\n";
const std::string kTail = " 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
}  // namespace

TEST(PidStatParser, ReadsEachLayoutAndRejectsBrokenText) {
  struct Case {
    const char* name;
    std::string text;
    int ok;
    const char* cmd = "";
    char state = 0;
    int pid = 0, ppid = 0, session = 0, tty = 0, priority = 0, nice = 0;
    unsigned long long utime = 0, stime = 0, threads = 0, start = 0, vsize = 0, rss = 0;
  } cases[] = {
      {"6.18 line", kStat618, 1, "sleep", 'S', 18459, 1, 6704, -1, 20, 0, 12, 3, 1, 39554, 2990080, 413},
      {"name with ') ' and blanks", ReadFile(FixtureRoot("proc-odd-name") + "/proc/18464/stat"), 1, "we) ird (na me",
       'S', 18464, 1, 6704, -1, 20, 0, 0, 0, 1, 39556, 2990080, 390},
      {"kernel thread with a 33-character name", ReadFile(FixtureRoot("proc-state-i") + "/proc/12/stat"), 1,
       "kworker/u32:0-kvfree_rcu_reclaim", 'I', 12, 2, 0, -1, 20, 0, 0, 24, 1, 19, 0, 0},
      {"2.4 layout: no thread count", ReadFile(FixtureRoot("proc-2.4-ps") + "/proc/2002/stat"), 1, "my daemon", 'R',
       2002, 1, 2002, 34816, 25, 0, 5, 5, 0, 900, 2000000, 300},
      {"real-time priority, negative nice, terminal",
       "77 (rt) S 1 77 77 34817 77 0 0 0 0 0 7 8 0 0 -51 -20 4 0 100 4096 2 5" + kTail, 1, "rt", 'S', 77, 1, 77,
       34817, -51, -20, 7, 8, 4, 100, 4096, 2},
      {"counters past 2^32 and at 2^64 - 1",
       "9 (big) R 1 9 9 0 -1 0 0 0 0 0 4294967296 8589934592 0 0 20 0 600 0 4294967297 "
       "18446744073709551615 4294967295" + kTail,
       1, "big", 'R', 9, 1, 9, -1, 20, 0, 4294967296ULL, 8589934592ULL, 600, 4294967297ULL,
       18446744073709551615ULL, 4294967295ULL},
      {"name longer than 64 characters is cut", "5 (" + std::string(70, 'n') + ") S 1 5 5 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 3 4 5" + kTail, 1,
       "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", 'S', 5, 1, 5, -1, 20, 0, 1, 2, 1, 3, 4, 5},
      {"one field short", "5 (x) S 1 5 5 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 3 4 5 0 0 0 0 0 0 0 0 0 0\n", 0},
      {"cut in the middle of the fields", kStat618.substr(0, 60), 0},
      {"no closing parenthesis", "5 (x S 1 5 5 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 3 4 5" + kTail, 0},
      {"no opening parenthesis", "5 x) S 1 5 5 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 3 4 5" + kTail, 0},
      {"no pid before the name", "(x) S 1 5 5 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 3 4 5" + kTail, 0},
      {"a word where a number belongs", "5 (x) S 1 5 5 0 -1 0 0 0 0 0 1 two 0 0 20 0 1 0 3 4 5" + kTail, 0},
      {"no state", "5 (x)" + std::string(40, ' '), 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    proc_t p{};
    ASSERT_EQ(CMM_PROC_Info::fMStat2Proc(c.text.data(), c.text.size(), &p), c.ok);
    if (!c.ok) continue;
    EXPECT_STREQ(p.cmd, c.cmd);
    EXPECT_EQ(p.state, c.state);
    EXPECT_EQ(p.pid, c.pid);
    EXPECT_EQ(p.ppid, c.ppid);
    EXPECT_EQ(p.session, c.session);
    EXPECT_EQ(p.tty, c.tty);
    EXPECT_EQ(p.priority, c.priority);
    EXPECT_EQ(p.nice, c.nice);
    EXPECT_EQ(p.utime, c.utime);
    EXPECT_EQ(p.stime, c.stime);
    EXPECT_EQ(p.num_threads, c.threads);
    EXPECT_EQ(p.start_time, c.start);
    EXPECT_EQ(p.vsize, c.vsize);
    EXPECT_EQ(p.rss, c.rss);
  }
}

TEST(PidStatParser, NeverReadsPastTheLengthGiven) {
  // The text goes on past the length: a stat whose last ")" lies beyond it has no name end.
  const std::string text = "5 (a) b) S 1 5 5 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 3 4 5" + kTail;
  proc_t p{};
  EXPECT_EQ(CMM_PROC_Info::fMStat2Proc(text.data(), 4, &p), 0);
  // Within the length the name runs to the last ")" there.
  ASSERT_EQ(CMM_PROC_Info::fMStat2Proc(text.data(), text.size(), &p), 1);
  EXPECT_STREQ(p.cmd, "a) b");
  // The last field ends at the length, not at a terminator.
  const std::string noEnd = "5 (x) S 1 5 5 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 3 4 5 0 0 0 0 0 0 0 0 0 0 77777";
  ASSERT_EQ(CMM_PROC_Info::fMStat2Proc(noEnd.data(), noEnd.size() - 3, &p), 1);
  EXPECT_EQ(p.wchan, 77u);
}

TEST(PidStatmParser, ReadsSevenPageCounts) {
  struct Case {
    const char* name;
    std::string text;
    int ok;
    long long size = 0, resident = 0, dt = 0;
  } cases[] = {
      {"6.18 sleep", "730 456 429 5 0 89 0\n", 1, 730, 456, 0},
      {"zombie", "0 0 0 0 0 0 0\n", 1, 0, 0, 0},
      {"no newline", "1 2 3 4 5 6 7", 1, 1, 2, 7},
      {"counts past 2^32", "4294967296 4294967295 1 1 0 1 0\n", 1, 4294967296LL, 4294967295LL, 0},
      {"three numbers", "1 2 3\n", 0},
      {"a word", "1 2 3 4 5 6 x\n", 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    proc_t p{};
    ASSERT_EQ(CMM_PROC_Info::fMStatm2Proc(c.text.data(), c.text.size(), &p), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(p.size, c.size);
    EXPECT_EQ(p.resident, c.resident);
    EXPECT_EQ(p.dt, c.dt);
  }
}

TEST(PidIoParser, TakesReadAndWriteBytesOnly) {
  struct Case {
    const char* name;
    std::string text;
    unsigned long long read, write;
  } cases[] = {
      {"6.18 io", ReadFile(FixtureRoot("proc-long-cmdline") + "/proc/18465/io"), 2211840, 61440},
      {"cancelled writes are not writes", "read_bytes: 5\ncancelled_write_bytes: 99\n", 5, 0},
      {"counters near 2^32", ReadFile(FixtureRoot("proc-counters-2p32") + "/proc/18459/io"), 4294967295ULL,
       4294967296ULL},
      {"rchar and wchar are not disk bytes", "rchar: 100\nwchar: 200\n", 0, 0},
      {"no number", "read_bytes: x\nwrite_bytes:\n", 0, 0},
      {"last line without newline", "read_bytes: 1\nwrite_bytes: 2", 1, 2},
      {"empty", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    proc_t p{};
    p.io_read = p.io_write = 7;  // cleared by the parser
    EXPECT_EQ(CMM_PROC_Info::fMIo2Proc(c.text.data(), c.text.size(), &p), 1);
    EXPECT_EQ(p.io_read, c.read);
    EXPECT_EQ(p.io_write, c.write);
  }
  // The length bounds the text: "write_bytes: 2" cut after "write_bytes: " gives no number.
  const std::string cut = "write_bytes: 2";
  proc_t p{};
  CMM_PROC_Info::fMIo2Proc(cut.data(), cut.size() - 1, &p);
  EXPECT_EQ(p.io_write, 0u);
}

TEST(PidCmdline, JoinsArgumentsWithBlanks) {
  const std::string longRaw = ReadFile(FixtureRoot("proc-long-cmdline") + "/proc/18465/cmdline");
  ASSERT_EQ(longRaw.size(), 199u);
  struct Case {
    const char* name;
    std::string raw;
    size_t size;
    std::string line;
  } cases[] = {
      {"sleep 10", std::string("sleep\0" "10\0", 9), 64, "sleep 10 "},
      {"seven arguments of 199 bytes", longRaw, 10241,
       "sh -c sleep 600 long-args " + std::string(60, 'x') + " " + std::string(60, 'y') + " " +
           std::string(50, 'z') + " "},
      {"cut to the size", std::string("abcdef\0", 7), 4, "abc"},
      {"separator bytes cannot forge fields", std::string("a\x03\x1f~b\x03\x1f|c\0", 10), 64, "a?\x1f~b?\x1f|c "},
      {"empty", "", 16, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out(c.size, '#');
    size_t n = CMM_PROC_Info::xfrm_cmdline(c.raw.data(), c.raw.size(), &out[0], c.size);
    EXPECT_EQ(n, c.line.size());
    EXPECT_EQ(std::string(out.c_str()), c.line);
  }
}

TEST(ProcRowRules, TrimsArgsAndMapsStates) {
  struct Trim {
    const char* in;
    const char* out;
  } trims[] = {{"sleep 10 ", "sleep 10"}, {"a b   ", "a b"}, {"   ", "<defunct>"}, {"", "<defunct>"}, {"x", "x"}};
  for (const Trim& t : trims) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%s", t.in);
    CMM_PROC_Info::fTrimArgs(buf, sizeof(buf));
    EXPECT_STREQ(buf, t.out) << "'" << t.in << "'";
  }
  // D shows as S; I, X, t, W and anything else as ?.
  const char in[] = "DSRTZIXtWK";
  const char out[] = "SSRTZ?????";
  for (size_t i = 0; i < sizeof(in) - 1; ++i) EXPECT_EQ(CMM_PROC_Info::fStatusOf(in[i]), out[i]) << in[i];
}

TEST(ProcRates, ComputesSharesAgainstThePreviousSample) {
  struct Case {
    const char* name;
    unsigned long long prevStart, start;
    long long prevUser, prevSys, user, sys;
    double prevIo, io;  // KB since start
    double elapsed;     // hundredths of a second
    double pcpu, puser, psys, ioByte, ioRate;
  } cases[] = {
      {"250 ticks in 5 s", 100, 100, 1000, 500, 1200, 550, 32, 5152, 500, 50, 40, 10, 5120, 1024},
      {"two CPUs busy", 100, 100, 0, 0, 800, 200, 0, 0, 500, 200, 160, 40, 0, 0},
      {"reused id with more CPU time: the whole time counts", 100, 4000, 120, 30, 400, 100, 1024, 4096, 500, 100, 80,
       20, 4096, 819.2},
      {"reused id with less CPU time", 100, 4000, 9000, 1000, 40, 10, 9999, 10, 500, 10, 8, 2, 10, 2},
      {"CPU time going back in one process gives 0", 100, 100, 500, 500, 400, 400, 10, 5, 500, 0, 0, 0, 0, 0},
      {"no time passed", 100, 100, 0, 0, 50, 50, 0, 100, 0, 0, 0, 0, 100, 0},
      {"clock set back", 100, 100, 0, 0, 50, 50, 0, 100, -300, 0, 0, 0, 100, 0},
      {"CPU times past 2^31 ticks do not wrap", 100, 100, 2147483000LL, 0, 2147484000LL, 0, 0, 0, 1000, 100, 100, 0,
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ST_PROC_OLD_LIST prev{};
    prev.m_ullStartTime = c.prevStart;
    prev.m_fOldUserCpuTime = c.prevUser;
    prev.m_fOldSysCpuTime = c.prevSys;
    prev.m_fOldCpuTime = c.prevUser + c.prevSys;
    prev.m_dIOByteCom = c.prevIo;
    prev.m_dCurTime = 100000.0;
    proc_t p{};
    p.start_time = c.start;
    ST_PROC_T* rec = new ST_PROC_T();
    rec->l_nUTime = c.user;
    rec->l_nSTime = c.sys;
    rec->l_nCTime = c.user + c.sys;
    rec->l_dIOByteCom = c.io;
    CMM_PROC_Info::fMNewCompute(rec, p, &prev, 100000.0 + c.elapsed);
    EXPECT_NEAR(rec->l_dPCPU, c.pcpu, 1e-3);
    EXPECT_NEAR(rec->l_dPUserCpu, c.puser, 1e-6);
    EXPECT_NEAR(rec->l_dPSysCpu, c.psys, 1e-6);
    EXPECT_NEAR(rec->l_dIOByte, c.ioByte, 1e-6);
    EXPECT_NEAR(rec->l_dIOByteRate, c.ioRate, 1e-6);
    delete rec;
  }
}
