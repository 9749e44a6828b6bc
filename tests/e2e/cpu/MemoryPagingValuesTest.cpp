// The memory, swap and paging labors' values read end to end through the master, once in each
// setting (runs alone: it compares with the kernel's figures for the whole machine). A sampler
// reads /proc/meminfo, /proc/vmstat and /proc/stat every 20 ms, so each value is checked against
// what the kernel showed while the labor could have read it: memory and swap within 1%, paging
// rates within 10% or 50 a second (against sar in the direct setting, where a request's gather
// can open and close sar's window; against the counters at the moments the agent logs its
// gather thread's reads in the thread setting, whose window sar cannot share).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "AgentPair.h"
#include "support/SarAverages.h"

namespace {

using e2e::AgentPair;
using Clock = std::chrono::steady_clock;

// One binding of an answer line: identifier, type and value (hex, "-" when empty).
struct Binding {
  std::string oid;
  int type;
  std::string hex;
};

std::vector<Binding> Bindings(const std::string& line) {
  std::vector<Binding> out;
  for (size_t at = line.find(" oid="); at != std::string::npos; at = line.find(" oid=", at + 1)) {
    std::istringstream in(line.substr(at));
    std::string oid, type, key;
    in >> oid >> type >> key;
    out.push_back({oid.substr(4), std::atoi(type.c_str() + 5), key.substr(4)});
  }
  return out;
}

// The number a binding holds: a float (type 9, 4 bytes big-endian) or an unsigned integer (the
// 64-bit sizes, type 0xC1); NAN for an empty value or another type.
double Number(const Binding& b) {
  if (b.hex == "-") return NAN;
  if (b.type == 9 && b.hex.size() == 8) {
    const uint32_t bits = static_cast<uint32_t>(std::strtoul(b.hex.c_str(), nullptr, 16));
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
  }
  if (b.type == 0xC1) return static_cast<double>(std::strtoull(b.hex.c_str(), nullptr, 16));
  return NAN;
}

// The kernel's figures at one moment.
struct Kernel {
  Clock::time_point at;
  std::map<std::string, double> mem;  // /proc/meminfo, KB
  double pgpgin = 0, pgpgout = 0, faults = 0, ctxt = 0;
};

Kernel ReadKernel() {
  Kernel k;
  k.at = Clock::now();
  std::ifstream meminfo("/proc/meminfo");
  for (std::string name; meminfo >> name;) {
    double value = 0;
    meminfo >> value;
    meminfo.ignore(64, '\n');
    k.mem[name.substr(0, name.size() - 1)] = value;
  }
  std::ifstream vmstat("/proc/vmstat");
  for (std::string name; vmstat >> name;) {
    double value = 0;
    vmstat >> value;
    if (name == "pgpgin") k.pgpgin = value;
    if (name == "pgpgout") k.pgpgout = value;
    if (name == "pgfault" || name == "pgmajfault") k.faults += value;  // as the reader counts them
  }
  std::ifstream stat("/proc/stat");
  for (std::string name; stat >> name;) {
    if (name == "ctxt") stat >> k.ctxt;
    stat.ignore(1 << 20, '\n');
  }
  return k;
}

// Reads the kernel's figures every 20 ms while it lives.
class KernelSampler {
 public:
  KernelSampler() : m_thread([this] { Run(); }) {}
  ~KernelSampler() {
    m_stop = true;
    m_thread.join();
  }
  std::vector<Kernel> Between(Clock::time_point from, Clock::time_point to) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Kernel> out;
    for (const Kernel& k : m_samples) {
      if (k.at >= from && k.at <= to) out.push_back(k);
    }
    return out;
  }

 private:
  void Run() {
    while (!m_stop) {
      Kernel k = ReadKernel();
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_samples.push_back(std::move(k));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::vector<Kernel> m_samples;
  std::thread m_thread;
};

// The agent's log as it grows, read from where the last look ended.
class LogWatch {
 public:
  explicit LogWatch(std::string dir) : m_dir(std::move(dir)) {}
  // Waits until a line holding piece appears after everything seen so far; false after seconds.
  bool Next(const std::string& piece, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    do {
      ReadNew();
      const size_t at = m_text.find(piece);
      if (at != std::string::npos) {
        m_text.erase(0, at + piece.size());
        return true;
      }
      // Keep only what may still begin a match.
      if (m_text.size() > piece.size()) m_text.erase(0, m_text.size() - piece.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (Clock::now() < end);
    return false;
  }
  // Everything logged so far counts as seen.
  void SkipAll() {
    ReadNew();
    m_text.clear();
  }

 private:
  void ReadNew() {
    DIR* d = ::opendir(m_dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::ifstream in(m_dir + "/" + name, std::ios::binary);
      in.seekg(static_cast<std::streamoff>(m_offset[name]));
      std::string added((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      m_offset[name] += added.size();
      m_text += added;
    }
  }

  std::string m_dir;
  std::map<std::string, size_t> m_offset;
  std::string m_text;  // read but not yet matched
};

// A command's standard output.
std::string Capture(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[256];
  for (size_t n; (n = std::fread(buf, 1, sizeof(buf), p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Checks a figure against the kernel's over samples: within 1% of the span they mark (and
// 64 KB for small figures).
void Within(const char* what, double ours, const std::vector<Kernel>& samples,
            double (*theirs)(const Kernel&)) {
  ASSERT_FALSE(samples.empty()) << what;
  double lo = theirs(samples.front());
  double hi = lo;
  for (const Kernel& k : samples) {
    lo = std::min(lo, theirs(k));
    hi = std::max(hi, theirs(k));
  }
  std::printf("%-28s agent %14.0f  kernel %14.0f .. %14.0f\n", what, ours, lo, hi);
  EXPECT_GE(ours, lo - std::max(lo * 0.01, 64.0)) << what;
  EXPECT_LE(ours, hi + std::max(hi * 0.01, 64.0)) << what;
}

// A rate against another over the same window: within 10% or 50 a second.
bool RateAgrees(const char* what, double ours, double theirs) {
  const double tol = std::max(0.10 * std::max(ours, theirs), 50.0);
  const bool ok = std::fabs(ours - theirs) <= tol;
  std::printf("%-9s agent %12.2f  reference %12.2f  (tolerance %.2f)%s\n", what, ours, theirs, tol, ok ? "" : "  OFF");
  return ok;
}

const char kMemOids[] = "4.4.1.0 4.4.3.0 4.4.4.0 4.4.5.0 4.4.12.0 4.4.13.0 4.4.24.0 4.4.31.0";
const char kSwapItems[] = "4.8.1 4.8.2 4.8.3 4.8.4 4.8.5 4.8.6";
const char kPageItems[] = "4.9.1 4.9.2 4.9.5 4.9.6 4.9.11 4.9.12";

class PairMemory : public AgentPair {
 protected:
  // Starts the pair in the setting (CPU_STR_GATHER) with every free-memory word named, and
  // waits until the memory labor answers its total.
  void Start(int strType) {
    WriteConfs("CHECK_INTERVAL=-1\n", "MIN_TAV_INTERVAL=5\nLINUX_MEM_FREE=free buffers cached SReclaimable\n"
                                      "CPU_STR_GATHER=" + std::to_string(strType) + "\n");
    // In the thread setting the gather threads run every second (paging: every 3 seconds).
    if (strType == 1) m_dir.write("tree/TAVAgent/bin/GatherIntervalFile.txt", "4.4=1\n4.8=1\n4.9=3\n");
    StartMaster();
    std::string answer;
    m_manager = Manager(e2e::kManagerKey, &answer);
    ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();
    ASSERT_EQ(Field(GetWhenConnected(*m_manager), "err"), "0") << MasterLog() << AgentLog();
    ASSERT_TRUE(WaitForNumber("4.4.1.0")) << AgentLog();
  }

  // The answer's bindings to a GET (pdu 3) or WALK (pdu 5).
  std::vector<Binding> Ask(int pdu, const std::string& oids) {
    const std::string line = Get(*m_manager, 4, oids, 10, pdu);
    EXPECT_EQ(Field(line, "err"), "0") << line;
    return Bindings(line);
  }
  // GETs of the identifier every 100 ms until it holds a number; false after 20 seconds.
  bool WaitForNumber(const std::string& oid) {
    return WaitUntil(
        [&] {
          if (!std::isnan(Value(oid))) return true;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          return false;
        },
        20);
  }
  // A GET of one identifier: its number, NAN while the agent does not answer it yet.
  double Value(const std::string& oid) {
    const std::string line = Get(*m_manager, 4, oid);
    const std::vector<Binding> b = Bindings(line);
    return Field(line, "err") == "0" && b.size() == 1 ? Number(b[0]) : NAN;
  }

  // The eight memory items against the kernel's figures of the samples from since on.
  void CheckMemory(Clock::time_point since) {
    // In the thread setting the items are empty until the first cycle is copied.
    ASSERT_TRUE(WaitForNumber("4.4.3.0")) << AgentLog();
    const std::vector<Binding> b = Ask(3, kMemOids);
    const std::vector<Kernel> samples = m_kernel.Between(since, Clock::now());
    ASSERT_EQ(b.size(), 8u);
    double v[8];
    for (int i = 0; i < 8; ++i) {
      v[i] = Number(b[i]);
      ASSERT_FALSE(std::isnan(v[i])) << b[i].oid;
    }
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(v[0], samples.back().mem.at("MemTotal"));
    EXPECT_EQ(v[1] + v[2], v[0]);                     // used and free of one reading
    EXPECT_NEAR(v[3], v[1] / v[0] * 100.0, 0.01);     // used share
    EXPECT_NEAR(v[6], v[5] / v[0] * 100.0, 0.01);     // cached share
    Within("4.4.4.0 free+buffers+cache", v[2], samples, [](const Kernel& k) {
      return k.mem.at("MemFree") + k.mem.at("Buffers") + k.mem.at("Cached") + k.mem.at("SReclaimable");
    });
    Within("4.4.12.0 buffers", v[4], samples, [](const Kernel& k) { return k.mem.at("Buffers"); });
    Within("4.4.13.0 cache", v[5], samples,
           [](const Kernel& k) { return k.mem.at("Cached") + k.mem.at("SReclaimable"); });
    Within("4.4.31.0 available", v[7], samples, [](const Kernel& k) { return k.mem.at("MemAvailable"); });
  }

  // The six swap items read by a WALK of each; values once they are there.
  void CheckSwap(int strType) {
    // A WALK of the labor answers what lies one level below "4.8", all of it under "4.8".
    for (const Binding& b : Ask(5, "4.8")) EXPECT_EQ(b.oid.compare(0, 3, "4.8"), 0) << b.oid;
    std::vector<Binding> b;
    // In the thread setting the first copy shows empty items.
    ASSERT_TRUE(WaitUntil(
        [&] {
          b = Ask(5, kSwapItems);
          if (b.size() == 6 && !std::isnan(Number(b[5]))) return true;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          return false;
        },
        20))
        << AgentLog();
    const auto now = Clock::now();
    const std::vector<Kernel> samples = m_kernel.Between(now - std::chrono::seconds(5), now);
    ASSERT_FALSE(samples.empty());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(b[i].oid, "4.8." + std::to_string(i + 1) + ".0");
    const double total = samples.back().mem.at("SwapTotal");
    EXPECT_EQ(Number(b[0]), total);
    if (total == 0) {
      // No swap (as on this machine): zeros, the share 0.00 in the direct setting as well.
      std::printf("no swap configured: %s setting answers zeros\n", strType == 1 ? "thread" : "direct");
      for (const Binding& x : b) EXPECT_EQ(Number(x), 0.0) << x.oid;
      return;
    }
    Within("4.8.2.0 swap used", Number(b[1]), samples,
           [](const Kernel& k) { return k.mem.at("SwapTotal") - k.mem.at("SwapFree"); });
    Within("4.8.3.0 swap free", Number(b[2]), samples, [](const Kernel& k) { return k.mem.at("SwapFree"); });
  }

  KernelSampler m_kernel;
  std::unique_ptr<PeerProcess> m_manager;
};

// The four paging rates of an answer against reference values; 4.9.11.0 and 4.9.12.0 are the
// first two in pages.
bool PagingAgrees(const std::vector<Binding>& b, double pgpgin, double pgpgout, double faults, double ctxt) {
  if (b.size() != 6) return false;
  const double pageKb = ::getpagesize() / 1024.0;
  EXPECT_NEAR(Number(b[4]) * pageKb, Number(b[0]), std::max(pageKb, Number(b[0]) * 0.001));
  EXPECT_NEAR(Number(b[5]) * pageKb, Number(b[1]), std::max(pageKb, Number(b[1]) * 0.001));
  bool ok = RateAgrees("4.9.1.0", Number(b[0]), pgpgin);
  ok = RateAgrees("4.9.2.0", Number(b[1]), pgpgout) && ok;
  ok = RateAgrees("4.9.5.0", Number(b[2]), faults) && ok;
  return RateAgrees("4.9.6.0", Number(b[3]), ctxt) && ok;
}

TEST_F(PairMemory, DirectSettingValuesAgreeWithTheKernel) {
  Start(0);
  // A GET gathers the memory labor unless it gathered less than 4 s before: the reading is at
  // most that old.
  CheckMemory(Clock::now() - std::chrono::seconds(5));
  CheckSwap(0);
  // A WALK gathers the paging labor when at least 4 s passed since its previous gather (which
  // the labor logs), so two WALKs around sar's 5 seconds cover its window; the closing WALK
  // opens the next window. The first window opens with the first WALK that gathers.
  LogWatch log(Home("TAVAgent") + "log");
  ASSERT_TRUE(WaitUntil(
      [&] {
        log.SkipAll();
        EXPECT_EQ(Ask(5, kPageItems).size(), 6u);
        if (log.Next("CPageLabor.cpp", 0)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return false;
      },
      10))
      << AgentLog();
  bool agreed = false;
  for (int attempt = 0; attempt < 3 && !agreed; ++attempt) {
    const std::string out = Capture("LC_ALL=C sar -B -w 5 1");
    const std::vector<Binding> b = Ask(5, kPageItems);
    const SarAverages sar = ParseSarAverages(out);
    ASSERT_TRUE(sar.complete()) << out;
    agreed = PagingAgrees(b, sar.paging[0], sar.paging[1], sar.paging[2] + sar.paging[3], sar.tasks[1]);
  }
  EXPECT_TRUE(agreed) << "no window of three agreed with sar";
  m_manager->Finish();  // the pair itself ends with the test (the stop is the pair test's)
}

TEST_F(PairMemory, ThreadSettingValuesAgreeWithTheKernel) {
  Start(1);
  // The thread reads when a second has passed by the clock's seconds, within its 400 ms nap,
  // and its reading is copied within the next second: at most about 3.5 s old when answered.
  CheckMemory(Clock::now() - std::chrono::seconds(4));
  CheckSwap(1);
  // The kernel's counters read when the agent logs the start of two gather cycles of the paging
  // labor, whose reads follow at once; its copy of the second is answered after it logs the copy.
  LogWatch log(Home("TAVAgent") + "log");
  bool agreed = false;
  for (int attempt = 0; attempt < 3 && !agreed; ++attempt) {
    log.SkipAll();
    ASSERT_TRUE(log.Next("[4.9]TAV Thread Start", 15)) << AgentLog();
    const Kernel first = ReadKernel();
    ASSERT_TRUE(log.Next("[4.9]TAV Thread Start", 15));
    const Kernel second = ReadKernel();
    ASSERT_TRUE(log.Next("[4.9]TAV start(", 5));
    const std::vector<Binding> b = Ask(3, "4.9.1.0 4.9.2.0 4.9.5.0 4.9.6.0 4.9.11.0 4.9.12.0");
    const double s = std::chrono::duration<double>(second.at - first.at).count();
    agreed = PagingAgrees(b, (second.pgpgin - first.pgpgin) / s, (second.pgpgout - first.pgpgout) / s,
                          (second.faults - first.faults) / s, (second.ctxt - first.ctxt) / s);
  }
  EXPECT_TRUE(agreed) << "no window of three agreed with the kernel's counters";
  m_manager->Finish();  // the pair itself ends with the test (the stop is the pair test's)
}

}  // namespace
