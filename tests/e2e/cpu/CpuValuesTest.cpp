// The CPU labor's values read end to end through the master, against the kernel's own figures
// over the same moments: the load averages against /proc/loadavg, the used share under a
// steady load on every CPU the test may use against /proc/stat.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;

// The value of a 4-byte IEEE float binding as the peer prints it (hex, big-endian).
double FloatOf(const std::string& hex) {
  if (hex.size() != 8) return NAN;
  const unsigned long bits = std::strtoul(hex.c_str(), nullptr, 16);
  const uint32_t b = static_cast<uint32_t>(bits);
  float f;
  std::memcpy(&f, &b, sizeof(f));
  return f;
}

// The values of the bindings of an answer line, in order ("key=" fields).
std::vector<std::string> Values(const std::string& line) {
  std::vector<std::string> out;
  for (size_t at = line.find(" key="); at != std::string::npos; at = line.find(" key=", at + 1)) {
    const size_t end = line.find(' ', at + 5);
    out.push_back(line.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5));
  }
  return out;
}

class PairCpu : public AgentPair {};

// Reads the "cpu" line of /proc/stat every 50 ms while it lives.
class StatSampler {
 public:
  StatSampler() : m_thread([this] { Run(); }) {}
  ~StatSampler() {
    m_stop = true;
    m_thread.join();
  }
  // The lowest and the highest used share (100 - idle, in %) over the windows between two
  // samples that end within [from, to] and last minSec to maxSec; (101, -1) when there is none.
  std::pair<double, double> UsedRange(std::chrono::steady_clock::time_point from,
                                      std::chrono::steady_clock::time_point to, double minSec, double maxSec) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::pair<double, double> range(101.0, -1.0);
    for (size_t i = 0; i < m_samples.size(); ++i) {
      for (size_t j = i + 1; j < m_samples.size(); ++j) {
        const Sample& a = m_samples[i];
        const Sample& b = m_samples[j];
        const double length = std::chrono::duration<double>(b.when - a.when).count();
        if (b.when < from || b.when > to || length < minSec || length > maxSec || b.total <= a.total) {
          continue;
        }
        const double share = 100.0 * (1.0 - (b.idle - a.idle) / (b.total - a.total));
        range.first = std::min(range.first, share);
        range.second = std::max(range.second, share);
      }
    }
    return range;
  }

 private:
  struct Sample {
    std::chrono::steady_clock::time_point when;
    double idle;   // idle ticks
    double total;  // user, nice, system, idle, iowait, irq, softirq and steal ticks
  };
  void Run() {
    while (!m_stop) {
      std::ifstream in("/proc/stat");
      std::string cpu;
      double v[8] = {};
      if (in >> cpu && cpu == "cpu") {
        for (double& x : v) in >> x;
        double total = 0;
        for (double x : v) total += x;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_samples.push_back({std::chrono::steady_clock::now(), v[3], total});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::vector<Sample> m_samples;
  std::thread m_thread;
};

// Reads /proc/loadavg every 50 ms while it lives; the readings of the last seconds.
class LoadAvgSampler {
 public:
  LoadAvgSampler() : m_thread([this] { Run(); }) {}
  ~LoadAvgSampler() {
    m_stop = true;
    m_thread.join();
  }
  // The distinct first three fields seen since the time given.
  std::vector<std::string> Since(std::chrono::steady_clock::time_point from) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& s : m_samples) {
      if (s.first >= from) out.push_back(s.second);
    }
    return out;
  }

 private:
  void Run() {
    while (!m_stop) {
      std::ifstream in("/proc/loadavg");
      std::string a, b, c;
      if (in >> a >> b >> c) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_samples.emplace_back(std::chrono::steady_clock::now(), a + " " + b + " " + c);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> m_samples;
  std::thread m_thread;
};

// The load averages read through the master agree to two decimals with /proc/loadavg as it
// stood within the labor's gather window (MIN_TAV_INTERVAL 5: a value is at most about 5
// seconds old), and under a steady load the used share agrees with the kernel's counters.
TEST_F(PairCpu, CpuLaborValuesAgreeWithTheKernel) {
  WriteConfs("CHECK_INTERVAL=-1\n", "MIN_TAV_INTERVAL=5\n");
  LoadAvgSampler sampler;
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (std::chrono::steady_clock::now() < deadline && Field(got, "err") != "0") {
    got = Get(*manager, 4, "4.3.10.0");
    if (Field(got, "err") != "0") std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ASSERT_EQ(Field(got, "err"), "0") << MasterLog() << AgentLog();

  bool agreed = false;
  std::string last;
  for (int attempt = 0; attempt < 5 && !agreed; ++attempt) {
    const auto asked = std::chrono::steady_clock::now();
    got = Get(*manager, 4, "4.3.10.0 4.3.11.0 4.3.12.0");
    const std::vector<std::string> v = Values(got);
    ASSERT_EQ(v.size(), 3u) << got;
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f %.2f %.2f", FloatOf(v[0]), FloatOf(v[1]), FloatOf(v[2]));
    last = text;
    for (const std::string& seen : sampler.Since(asked - std::chrono::seconds(7))) agreed = agreed || seen == last;
    if (!agreed) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  EXPECT_TRUE(agreed) << "answered " << last;

  // Every CPU this test may use busy: the labor's used share over its gather window lies among
  // the kernel's used shares over the windows that it may have taken (4 to 8 seconds, the last
  // one ending when the GET was answered, the earliest 8 seconds before), which the sampler
  // gives from /proc/stat. A load from elsewhere moves both alike.
  StatSampler stat;
  cpu_set_t mask;
  CPU_ZERO(&mask);
  const int cpus = ::sched_getaffinity(0, sizeof(mask), &mask) == 0 ? CPU_COUNT(&mask) : 1;
  std::vector<pid_t> busy;
  for (int i = 0; i < cpus; ++i) {
    const pid_t p = ::fork();
    if (p == 0) {
      ::alarm(30);
      for (volatile unsigned long n = 0;; n = n + 1) {
      }
    }
    busy.push_back(p);
  }
  std::this_thread::sleep_for(std::chrono::seconds(11));  // the labor's last window is busy too
  got = Get(*manager, 4, "4.3.7.0");
  const auto answered = std::chrono::steady_clock::now();
  for (pid_t p : busy) {
    ::kill(p, SIGKILL);
    ::waitpid(p, nullptr, 0);
  }
  const std::vector<std::string> used = Values(got);
  ASSERT_EQ(used.size(), 1u) << got;
  const std::pair<double, double> range = stat.UsedRange(answered - std::chrono::seconds(8), answered, 4.0, 8.0);
  std::printf("labor's used share %.2f, the kernel's over the possible windows %.2f..%.2f\n", FloatOf(used[0]),
              range.first, range.second);
  ASSERT_LE(range.first, range.second) << "no window was sampled";
  EXPECT_GE(FloatOf(used[0]), range.first - 2.0) << got;
  EXPECT_LE(FloatOf(used[0]), range.second + 2.0) << got;

  manager->Finish();
  EXPECT_EQ(StopMaster(120), 0) << MasterLog();
}

}  // namespace
