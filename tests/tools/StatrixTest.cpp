// The metric dump tool statrix: its pass loop on a fixture host (sections, pauses, passes),
// the print formats, its command line, and its figures against free, df and /proc/loadavg.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ToolTest.h"
#include "metrics/MetricTestUtil.h"
#include "support/TempDir.h"
#include "tools/statrix/Statrix.h"

using tooltest::Drain;
using tooltest::Lines;
using tooltest::Sh;

namespace {

// A host with load, memory, paging and CPU files.
void WriteHost(const TempDir& root, bool withLoad = true) {
  if (withLoad) root.write("proc/loadavg", "0.50 1.25 10.00 2/300 4000\n");
  root.write("proc/meminfo",
             "MemTotal:        2000000 kB\nMemFree:          500000 kB\nBuffers:          100000 kB\n"
             "Cached:           300000 kB\nSReclaimable:      50000 kB\nSwapTotal:       1000000 kB\n"
             "SwapFree:         900000 kB\n");
  root.write("proc/vmstat", "pgpgin 100\npgpgout 200\npswpin 3\npswpout 4\npgfault 1000\npgmajfault 5\n");
  root.write("proc/stat", "cpu  10 0 10 100 0 0 0 0 0 0\ncpu0 10 0 10 100 0 0 0 0 0 0\nintr 5000 1 2\nctxt 700\n");
}

// One run of the pass loop on a fixture host, with the pauses recorded.
struct LoopRun {
  std::string out, err;
  std::vector<long> pauses;
  int passes = 0;
};

LoopRun RunLoop(const TempDir& root, int option, int cycle, int count) {
  statrix::fgStatrixSettings();
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  LoopRun r;
  {
    statrix::CStatrix tool(root.path(), out, err);
    tool.fSetSleep([&](long us) { r.pauses.push_back(us); });
    r.passes = tool.test_lib(option, cycle, count);
  }
  r.out = Drain(out);
  r.err = Drain(err);
  std::fclose(out);
  std::fclose(err);
  return r;
}

std::string Header(int pass) { return "////////////////[ " + std::to_string(pass) + " ]/////////////////// \n"; }

std::string Headers(int passes) {
  std::string text;
  for (int i = 1; i <= passes; ++i) text += Header(i);
  return text;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

// Passes, pauses and the sections each option prints.
TEST(StatrixLoop, EdgeCases) {
  struct Case {
    const char* name;
    int option, cycle, count;
    bool load;
    std::vector<long> pauses;
    std::string err;  // whole standard error, or "" when checked by parts below
    std::string out;
  };
  const Case cases[] = {
      {"option 0: headers only", 0, 1, 2, true, {1000000, 1000000}, Headers(2), ""},
      {"option 13: headers only", 13, 2, 1, true, {2000000}, Headers(1), ""},
      {"count 3, cycle 0: three passes, no pause", 2, 0, 3, true, {},
       Header(1) + " 1Min:  0.50, 5Min:  1.25, 15Min: 10.00\n" + Header(2) +
           " 1Min:  0.50, 5Min:  1.25, 15Min: 10.00\n" + Header(3) + " 1Min:  0.50, 5Min:  1.25, 15Min: 10.00\n",
       ""},
      {"memory", 3, 1, 1, true, {1000000}, Headers(1),
       " mem : 2000000 (T)KB 1100000 (U)KB  900000 (F)KB   100000 (Buf)KB,  300000 (Cache)KB\n"
       " swp : 1000000 (T)KB  100000 (U)KB  900000 (F)KB,       3(in),       4(out)\n"},
      // The VM reader needs a previous sample: the first pass fails and the second follows at
      // once; from then on each pass pauses.
      {"VM first pass", 8, 5, 3, true, {5000000, 5000000}, "", ""},
      // A reader that keeps failing pauses from its second failing pass on.
      {"failing reader", 2, 2, 3, false, {2000000, 2000000},
       Header(1) + "Load Average Gather failed\n" + Header(2) + "Load Average Gather failed\n" + Header(3) +
           "Load Average Gather failed\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    WriteHost(root, c.load);
    const LoopRun r = RunLoop(root, c.option, c.cycle, c.count);
    EXPECT_EQ(r.passes, c.count);
    EXPECT_EQ(r.pauses, c.pauses);
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
    if (c.option != 8) {
      EXPECT_EQ(r.out, c.out);
    }
  }
}

TEST(StatrixLoop, VmLineFromTheSecondPass) {
  TempDir root;
  WriteHost(root);
  const LoopRun r = RunLoop(root, 8, 5, 2);
  EXPECT_EQ(r.err, Header(1) + "VM Gather failed\n" + Header(2));
  ASSERT_EQ(Lines(r.out).size(), 1u) << r.out;
  EXPECT_EQ(r.out.rfind("vm stat :  1.0(rq)", 0), 0u) << r.out;  // running entities less the reader
  EXPECT_NE(r.out.find("(pocnt)\n"), std::string::npos);
}

// Option 9 prints sections 1 to 8 and never those of options 10 to 12.
TEST(StatrixLoop, AllSectionsLeaveOutOtherHbaAndGpu) {
  TempDir root;
  WriteHost(root);
  const LoopRun r = RunLoop(root, 9, 0, 2);
  EXPECT_EQ(Count(r.err, "////////////////[ "), 2u);
  EXPECT_EQ(Count(r.err, "CPU string"), 2u) << r.err;
  EXPECT_EQ(Count(r.err, " 1Min: "), 2u);
  EXPECT_EQ(Count(r.out, " mem : "), 2u);
  EXPECT_EQ(Count(r.out, "vm stat : "), 1u);  // the first pass ends at the VM section
  EXPECT_EQ(r.err.find("nic number"), std::string::npos);
  EXPECT_EQ(r.err.find("HBATAV="), std::string::npos);
  EXPECT_EQ(r.err.find("INV="), std::string::npos);
  // The other sections print on their own options.
  const LoopRun other = RunLoop(root, 10, 0, 1);
  EXPECT_NE(other.err.find(" nic number = [0]\n"), std::string::npos) << other.err;
  const LoopRun gpu = RunLoop(root, 12, 0, 1);
  EXPECT_EQ(gpu.err, Header(1) + "INV= \nINV= \nTAV= \nPRO= \n");
}

TEST(StatrixArgs, Parse) {
  struct Case {
    std::vector<const char*> args;
    int rc, option, cycle, count;
  };
  const Case cases[] = {
      {{"statrix"}, 0, 0, 1, 0},          {{"statrix", "3"}, 1, 3, 1, 0},
      {{"statrix", "5", "2"}, 1, 5, 2, 0}, {{"statrix", "8", "0", "3"}, 1, 8, 0, 3},
      {{"statrix", "x"}, -1, 0, 1, 0},    {{"statrix", "3", "-1"}, -1, 3, 1, 0},
      {{"statrix", "3", "1", "2z"}, -1, 3, 1, 0},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    int option = -5, cycle = -5, count = -5;
    EXPECT_EQ(statrix::fgParseArgs(static_cast<int>(argv.size()), argv.data(), &option, &cycle, &count), c.rc)
        << c.args.size();
    if (c.rc >= 0) {
      EXPECT_EQ(option, c.option);
      EXPECT_EQ(cycle, c.cycle);
      EXPECT_EQ(count, c.count);
    }
  }
}

TEST(StatrixArgs, TypeListsInSlots) {
  statrix::fgStatrixSettings();
  EXPECT_EQ(g_nExcludeFilesystemCnt, 23);
  EXPECT_STREQ(g_strExcludeFilesystem[0], "cdrfs");
  EXPECT_STREQ(g_strExcludeFilesystem[22], "fd");
  EXPECT_EQ(g_nTotExcludeFilesystemCnt, 1);
  EXPECT_STREQ(g_strTotExcludeFilesystem[0], "binfmt_misc");
  std::string many;
  for (int i = 0; i < 101; ++i) many += (i ? "," : "") + std::string("t") + std::to_string(i);
  char table[D_FS_LIST_MAX][D_FS_LIST_LEN];
  EXPECT_EQ(statrix::fgSplitTypes(many.c_str(), table), 100);
  EXPECT_STREQ(table[99], "t99");
}

// The program: usage without arguments, a clear error for a bad one, exit 0 both times.
TEST(StatrixProgram, UsageAndBadArguments) {
  TempDir tmp;
  std::string err;
  ASSERT_EQ(tooltest::Run({ORV_STATRIX}, tmp.path(), tmp, &err), 0);
  EXPECT_EQ(err,
            "Usage: ./statrix [option select][execute cycle time(sec)]\n"
            "option: 1-[cpu performance]\n"
            "      : 2-[Loadaverage performance]\n"
            "      : 3-[Memory performance]\n"
            "      : 4-[Filesystem performance]\n"
            "      : 5-[DiskIO performance]\n"
            "      : 6-[Network traffic performance]\n"
            "      : 7-[Process performance]\n"
            "      : 8-[VM performance]\n"
            "      : 9-[All performance]\n"
            "      : 10-[other performance]\n"
            "      : 11-[hba]\n"
            "      : 12-[gpu]\n");
  ASSERT_EQ(tooltest::Run({ORV_STATRIX, "3", "abc"}, tmp.path(), tmp, &err), 0);
  EXPECT_EQ(err.rfind("statrix: option, cycle", 0), 0u) << err;
}

namespace {

// Runs the program on the real host from a temporary folder; its standard output.
std::string RunStatrix(const TempDir& tmp, const std::string& args) {
  const std::string out = tmp.file("statrix.out");
  Sh("cd " + tmp.path() + " && " + ORV_STATRIX + " " + args + " > " + out + " 2> " + tmp.file("statrix.err"));
  return ReadFile(out);
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

bool Near(double a, double b, double share) { return std::abs(a - b) <= std::abs(b) * share + 1.0; }

}  // namespace

// Memory against free -k: totals exactly, the rest within 1 %.
TEST(StatrixPeers, MemoryAgainstFree) {
  TempDir tmp;
  // Other programs (parallel tests) move memory by hundreds of MB between two readings, so the
  // pass is taken between two `free` readings that agree: free's second reading and statrix's
  // then describe the same memory. Tried until such a quiet interval comes, at most 30 times.
  std::string out, memLine, swpLine, freeMem, freeSwap;
  unsigned long long sreclaimable = 0;
  for (int attempt = 0; attempt < 30; ++attempt) {
    Sh("free -k -w > " + tmp.file("free0.out"));
    out = RunStatrix(tmp, "3 0 1");
    Sh("free -k -w > " + tmp.file("free.out"));
    sreclaimable = MemInfoKb("SReclaimable");
    memLine.clear();
    swpLine.clear();
    freeMem.clear();
    freeSwap.clear();
    std::string firstMem;
    for (const std::string& l : Lines(out)) {
      if (l.rfind(" mem :", 0) == 0) memLine = l;
      if (l.rfind(" swp :", 0) == 0) swpLine = l;
    }
    for (const std::string& l : Lines(ReadFile(tmp.file("free0.out")))) {
      if (l.rfind("Mem:", 0) == 0) firstMem = l;
    }
    for (const std::string& l : Lines(ReadFile(tmp.file("free.out")))) {
      if (l.rfind("Mem:", 0) == 0) freeMem = l;
      if (l.rfind("Swap:", 0) == 0) freeSwap = l;
    }
    const std::vector<std::string> a = Words(firstMem), b = Words(freeMem);
    if (a.size() < 7 || b.size() < 7) break;
    // Quiet: used, free, buffers and cache each moved by under 0.2 % of the total.
    const double total = std::stod(b[1]);
    bool quiet = true;
    for (int col : {2, 3, 5, 6}) quiet = quiet && std::abs(std::stod(a[col]) - std::stod(b[col])) <= total * 0.002;
    if (quiet) break;
  }
  ASSERT_FALSE(memLine.empty()) << out;
  ASSERT_FALSE(freeMem.empty());
  // " mem : T (T)KB U (U)KB F (F)KB  B (Buf)KB, C (Cache)KB"; free -w: total used free shared
  // buffers cache available.
  const std::vector<std::string> m = Words(memLine), f = Words(freeMem), s = Words(swpLine), fs = Words(freeSwap);
  EXPECT_EQ(m[2], f[1]);
  const double freeKb = std::stod(f[3]), buffers = std::stod(f[5]), cache = std::stod(f[6]) - sreclaimable;
  EXPECT_TRUE(Near(std::stod(m[6]), freeKb + buffers + cache, 0.01)) << memLine << " / " << freeMem;
  EXPECT_TRUE(Near(std::stod(m[4]), std::stod(f[1]) - (freeKb + buffers + cache), 0.01)) << memLine << " / " << freeMem;
  EXPECT_TRUE(Near(std::stod(m[8]), buffers, 0.01)) << memLine << " / " << freeMem;
  ASSERT_FALSE(swpLine.empty()) << out;
  EXPECT_EQ(s[2], fs[1]);
  EXPECT_TRUE(Near(std::stod(s[6]), std::stod(fs[3]), 0.01)) << swpLine << " / " << freeSwap;
}

// Load averages as /proc/loadavg gives them in the same pass.
TEST(StatrixPeers, LoadAgainstLoadavg) {
  TempDir tmp;
  const std::string before = ReadFile("/proc/loadavg");
  RunStatrix(tmp, "2 0 1");
  const std::string after = ReadFile("/proc/loadavg");
  const std::string err = ReadFile(tmp.file("statrix.err"));
  auto expect = [](const std::string& loadavg) {
    const std::vector<std::string> w = Words(loadavg);
    char line[128];
    std::snprintf(line, sizeof(line), " 1Min: %5.2f, 5Min: %5.2f, 15Min: %5.2f\n", std::stod(w[0]), std::stod(w[1]),
                  std::stod(w[2]));
    return std::string(line);
  };
  EXPECT_TRUE(err.find(expect(before)) != std::string::npos || err.find(expect(after)) != std::string::npos)
      << err << before << after;
}

// File systems against df -k and df -i in the same second.
TEST(StatrixPeers, FileSystemsAgainstDf) {
  TempDir tmp;
  const std::string out = RunStatrix(tmp, "4 0 1");
  Sh("df -k -P > " + tmp.file("df.k") + " && df -i -P > " + tmp.file("df.i"));
  auto table = [](const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& l : Lines(text)) rows.push_back(Words(l));
    return rows;
  };
  const auto dfk = table(ReadFile(tmp.file("df.k")));
  const auto dfi = table(ReadFile(tmp.file("df.i")));
  int compared = 0;
  for (const std::string& l : Lines(out)) {
    if (l.rfind(" Fs  ", 0) != 0) continue;
    // " Fs  000: T(T) U(U) F(F) P | T(T) U(U) F(F) A(A)P | mount type device"
    const std::vector<std::string> w = Words(l);
    const std::string mount = w[w.size() - 3];
    const double total = std::stod(w[2]), inodes = std::stod(w[7]);
    for (const auto& r : dfk) {
      if (r.size() == 6 && r[5] == mount) {
        EXPECT_TRUE(Near(total, std::stod(r[1]), 0.01)) << l;
        ++compared;
      }
    }
    for (const auto& r : dfi) {
      if (r.size() == 6 && r[5] == mount && r[1] != "-") {
        EXPECT_TRUE(Near(inodes, std::stod(r[1]), 0.01)) << l;
      }
    }
  }
  EXPECT_GT(compared, 0) << out;
}

// Disks against iostat -y -d -x -k 1 3 (the extended report gives reads and writes per second
// apart), the two started together: statrix 5 2 2 measures some two seconds inside iostat's
// three one-second windows, so its rates lie between the lowest and the highest of those
// windows (5 %, 1 op/s and 4 kB/s given either way). Disk traffic of other programs comes in
// bursts; one window of iostat's would not cover exactly statrix's two seconds.
TEST(StatrixPeers, DisksAgainstIostat) {
  TempDir tmp;
  const std::string cmd = "cd " + tmp.path() + " && (iostat -y -d -x -k 1 3 > iostat.out 2>&1 & " + ORV_STATRIX +
                          " 5 2 2 > statrix.out 2> statrix.err; wait)";
  ASSERT_EQ(Sh(cmd), 0);
  // iostat: per device, the windows' reads and writes per second and kB read and written per
  // second, found by the header's column names.
  std::map<std::string, std::vector<std::vector<double>>> io;
  std::vector<std::string> head;
  for (const std::string& l : Lines(ReadFile(tmp.file("iostat.out")))) {
    const std::vector<std::string> w = Words(l);
    if (!w.empty() && w[0].rfind("Device", 0) == 0) {
      head = w;
      continue;
    }
    if (head.empty() || w.size() != head.size()) continue;
    auto col = [&](const char* name) {
      for (size_t i = 0; i < head.size(); ++i) {
        if (head[i] == name) return std::stod(w[i]);
      }
      return -1.0;
    };
    io[w[0]].push_back({col("r/s") + col("w/s"), col("rkB/s"), col("wkB/s")});
  }
  ASSERT_FALSE(io.empty()) << ReadFile(tmp.file("iostat.out"));
  // statrix: " Io  NNN: R([R]cnt/s) W([W]cnt/s) RK([R]kb/s) WK([W]kb/s) B(Busy) /dev/name", the
  // second pass's rows being the last of each device.
  std::map<std::string, std::vector<double>> mine;
  for (const std::string& l : Lines(ReadFile(tmp.file("statrix.out")))) {
    if (l.rfind(" Io  ", 0) != 0) continue;
    const std::vector<std::string> w = Words(l);
    std::string dev = w.back();
    if (dev.rfind("/dev/", 0) == 0) dev = dev.substr(5);
    auto num = [](const std::string& s) { return std::stod(s.substr(0, s.find('('))); };
    mine[dev] = {num(w[2]) + num(w[3]), num(w[4]), num(w[5])};
  }
  const char* what[3] = {"ops/s", "kB/s read", "kB/s written"};
  const double floors[3] = {1.0, 4.0, 4.0};
  int compared = 0;
  for (const auto& d : mine) {
    auto it = io.find(d.first);
    if (it == io.end() || it->second.size() != 3) continue;
    SCOPED_TRACE(d.first);
    for (int k = 0; k < 3; ++k) {
      double lo = it->second[0][k], hi = lo;
      for (const std::vector<double>& win : it->second) {
        lo = std::min(lo, win[k]);
        hi = std::max(hi, win[k]);
      }
      EXPECT_GE(d.second[k], std::min(lo * 0.95, lo - floors[k])) << what[k] << " " << lo << "-" << hi;
      EXPECT_LE(d.second[k], std::max(hi * 1.05, hi + floors[k])) << what[k] << " " << lo << "-" << hi;
    }
    ++compared;
  }
  EXPECT_GT(compared, 0) << ReadFile(tmp.file("statrix.out"));
}
