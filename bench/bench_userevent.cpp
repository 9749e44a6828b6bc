// User events and system logs: p50 and p99 of 20,000 header-text-answer exchanges with the
// user-event receiver beside a plain loopback UDP echo of the same exchange, resident memory
// across a 100,000-datagram flood, system-log lines per second (pauses off) beside grep -c '',
// and last logins from 10,000 and 100,000 wtmp records:
// build-rel/bench/bench_userevent (a build without sanitizers; files go to $TMPDIR or /tmp).
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "NewestFileBench.h"
#include "labors/filemon/CSystemLogGatherLabor.h"
#include "labors/filemon/CUserEventLabor.h"
#include "labors/filemon/UserEventGlobals.h"
#include "messaging/CQapData.h"

namespace {

constexpr int kExchanges = 20000;

std::string Scratch() { return BenchScratch("bench-userevent"); }

int Bound(int* port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

int Connected(int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  return fd;
}

std::string Header(int32_t length) {
  std::string h(42, '\0');
  const uint32_t marker = 0x0F0F0F0F, level = 2;
  std::memcpy(&h[0], &marker, 4);
  std::memcpy(&h[4], &length, 4);
  std::memcpy(&h[8], "bench", 5);
  std::memcpy(&h[38], &level, 4);
  return h;
}

// One exchange as evsend makes it: header, text, then the 12-byte answer. Microseconds.
double Exchange(int fd, const std::string& header, const std::string& text) {
  const auto t0 = std::chrono::steady_clock::now();
  ::send(fd, header.data(), header.size(), 0);
  ::send(fd, text.data(), text.size(), 0);
  char answer[12];
  ::recv(fd, answer, sizeof(answer), 0);
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

void Percentiles(benchmark::State& state, std::vector<double>* us) {
  std::sort(us->begin(), us->end());
  state.counters["p50_us"] = (*us)[us->size() / 2];
  state.counters["p99_us"] = (*us)[us->size() * 99 / 100];
}

// Binds labor to a free loopback port (in *port) and starts its receiver.
void Listening(CUserEventLabor* labor, int* port) {
  g_nEvsendFirstFlag = 2;
  ::close(Bound(port));
  labor->fSetUDPPort(*port);
  labor->fUserEventMonitoringThStart();
}

void BM_UserEventExchange(benchmark::State& state) {
  int port = 0;
  CUserEventLabor labor;
  Listening(&labor, &port);
  const int fd = Connected(port);
  const std::string text = "disk usage above threshold on /var";
  const std::string header = Header(static_cast<int32_t>(text.size()));
  std::deque<_ST_USEREVENT_INFO> drained;
  for (auto _ : state) {
    std::vector<double> us;
    us.reserve(kExchanges);
    for (int i = 0; i < kExchanges; ++i) {
      us.push_back(Exchange(fd, header, text));
      if (i % 1000 == 999) labor.m_clEventList.fTakeAll(&drained);
    }
    Percentiles(state, &us);
  }
  ::close(fd);
}
BENCHMARK(BM_UserEventExchange)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlainUdpEchoFloor(benchmark::State& state) {
  int port = 0;
  const int server = Bound(&port);
  std::atomic<bool> run{true};
  std::thread echo([&] {
    char buf[65536];
    sockaddr_in from{};
    while (run) {
      socklen_t len = sizeof(from);
      if (::recvfrom(server, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len) != 42) continue;
      len = sizeof(from);
      ::recvfrom(server, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
      ::sendto(server, buf, 12, 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  });
  const int fd = Connected(port);
  const std::string text = "disk usage above threshold on /var";
  const std::string header = Header(static_cast<int32_t>(text.size()));
  for (auto _ : state) {
    std::vector<double> us;
    us.reserve(kExchanges);
    for (int i = 0; i < kExchanges; ++i) us.push_back(Exchange(fd, header, text));
    Percentiles(state, &us);
  }
  run = false;
  ::send(fd, header.data(), header.size(), 0);
  ::send(fd, "x", 1, 0);
  echo.join();
  ::close(fd);
  ::close(server);
}
BENCHMARK(BM_PlainUdpEchoFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

long RssKb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * ::sysconf(_SC_PAGESIZE) / 1024;
}

// 100,000 datagrams as fast as they go, from 200 senders, nobody reading answers or draining
// the queue: the queue stops at 2,000 records and the pending table at 64 senders.
void BM_UserEventFlood(benchmark::State& state) {
  int port = 0;
  CUserEventLabor labor;
  Listening(&labor, &port);
  std::vector<int> senders;
  for (int i = 0; i < 200; ++i) senders.push_back(Connected(port));
  const std::string text(1000, 't');
  const std::string header = Header(static_cast<int32_t>(text.size()));
  for (auto _ : state) {
    const long before = RssKb();
    long peak = before;
    for (int i = 0; i < 50000; ++i) {
      const int fd = senders[static_cast<size_t>(i) % senders.size()];
      ::send(fd, header.data(), header.size(), MSG_DONTWAIT);
      ::send(fd, text.data(), text.size(), MSG_DONTWAIT);
      if (i % 5000 == 0) peak = std::max(peak, RssKb());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    state.counters["rss_before_kb"] = static_cast<double>(before);
    state.counters["rss_peak_kb"] = static_cast<double>(std::max(peak, RssKb()));
    state.counters["queued"] = static_cast<double>(labor.m_clEventList.fGetNodeCnt());
  }
  for (int fd : senders) ::close(fd);
}
BENCHMARK(BM_UserEventFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

// The system log: 1 million lines of about 100 bytes appended after the first pass; passes
// until all are read, then grep -c '' over the same file. Arg 1: each line becomes an event
// binding as in the agent; arg 0: the read loop alone (no message).
void BM_SystemLogLines(benchmark::State& state) {
  const std::string log = Scratch() + "/messages";
  std::fclose(std::fopen(log.c_str(), "w"));
  CSystemLogGatherLabor labor;
  labor.m_nSystemLogGatherFlag = 1;
  labor.m_strSystemLogPath = log;
  labor.m_lPauseUs = 0;
  labor.fINVGatherStart(nullptr);
  labor.fTAVGatherStart(nullptr);
  {
    FILE* f = std::fopen(log.c_str(), "a");
    for (int i = 0; i < 1000000; ++i)
      std::fprintf(f, "Dec 17 22:00:00 host kernel: [%9d] eth0: link state changed, carrier detected %07d\n", i, i);
    std::fclose(f);
  }
  long lines = 0;
  double laborSec = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (;;) {
      CQapData msg;
      labor.fINVGatherStart(nullptr);
      labor.fTAVGatherStart(state.range(0) == 1 ? &msg : nullptr);
      if (labor.m_nPieceCount == 0) break;
      lines += labor.m_nPieceCount;
    }
    laborSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const auto t1 = std::chrono::steady_clock::now();
  const std::string cmd = "grep -c '' '" + log + "' > /dev/null";
  if (std::system(cmd.c_str()) != 0) state.SkipWithError("grep failed");
  const double grepSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["labor_lines_per_s"] = lines / laborSec;
  state.counters["grep_lines_per_s"] = 1000000 / grepSec;
  ::unlink(log.c_str());
}
BENCHMARK(BM_SystemLogLines)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Last logins from n new wtmp records of 50 users that all exist (root), after the first pass.
void BM_WtmpRecords(benchmark::State& state) {
  const std::string wtmp = Scratch() + "/wtmp";
  std::fclose(std::fopen(wtmp.c_str(), "w"));
  CSystemLogGatherLabor labor;
  labor.m_nSystemLogGatherFlag = 1;
  labor.m_strWtmpPath = wtmp;
  CLastLogoutList first;
  labor.fWtmpLogGather(&first);
  std::vector<char> rec(384 * static_cast<size_t>(state.range(0)), '\0');
  for (long i = 0; i < state.range(0); ++i) {
    char* r = rec.data() + i * 384;
    r[0] = 7;
    std::memcpy(r + 44, i % 2 == 0 ? "root" : "daemon", i % 2 == 0 ? 4 : 6);
    const int32_t t = static_cast<int32_t>(1700000000 + i);
    std::memcpy(r + 340, &t, 4);
  }
  FILE* f = std::fopen(wtmp.c_str(), "a");
  std::fwrite(rec.data(), 1, rec.size(), f);
  std::fclose(f);
  for (auto _ : state) {
    CLastLogoutList users;
    labor.fWtmpLogGather(&users);
    benchmark::DoNotOptimize(users.fGetLinkedListCnt());
  }
  ::unlink(wtmp.c_str());
}
BENCHMARK(BM_WtmpRecords)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
