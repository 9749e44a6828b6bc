// Remote jobs, run by hand (use a build without sanitizers):
//   build-rel/bench/bench_remotejobs [--benchmark_filter=...]
// - BM_ShJobLine: 20 `sh -c "true > out 2>&1;echo $? > ret 2>&1"` started at once, each timed
//   from its fork to its exit (the floor of one command job);
// - BM_CmdJobs/check:0|1: 20 jobs of the command `true` through the remote command labor at
//   once, each timed from its SET to its answer reaching the manager unit, the finishing pass
//   run every millisecond; check:1 with the shipped ./ProcCheck.sh in bin, check:0 without.
//   Goal: within 2 x the floor plus the job thread's 50 ms wait step;
// - BM_WatchedTransfer: one xfersend paced to about 20 s (4 KiB packets, a 10 ms pause after
//   each) against tests/support/xfer_server.py through the file-transfer labor, the finishing
//   pass run every second; cpu_pct is this process's CPU (the labor's threads; the client is a
//   child and not counted) over the transfer's wall time. Goal: under 1 % of a core.
// Counters are milliseconds per job (p50, p90, max over all rounds).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "labors/jobs/CPLUCmdLabor.h"
#include "labors/jobs/CPLUFileTransferLabor.h"
#include "messaging/CQapData.h"
#include "messaging/CVorMsg.h"
#include "messaging/QapTypes.h"
#include "tavagent/CDTCPManagerUnit.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kJobs = 20;

double MsSince(Clock::time_point t0, Clock::time_point t1) {
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// A run-time tree in a temporary folder (<root>/TAVAgent/{bin,conf,aproc/shell}, the managers'
// keys in <root>/Orvane/conf) whose bin is the working directory while it lives.
class BenchTree {
 public:
  BenchTree() {
    char templ[] = "/tmp/orv-bench-jobs.XXXXXX";
    root = ::mkdtemp(templ) != nullptr ? templ : "/tmp";
    for (const char* d : {"/TAVAgent", "/TAVAgent/bin", "/TAVAgent/bin/file", "/TAVAgent/conf", "/TAVAgent/aproc",
                          "/TAVAgent/aproc/shell", "/Orvane", "/Orvane/conf"}) {
      ::mkdir((root + d).c_str(), 0755);
    }
    bin = root + "/TAVAgent/bin/";
    Write("/TAVAgent/conf/TAVAgent.conf", "TAV_AGENT_HOME_PATH=" + root + "/TAVAgent/\nSOCKET_IPV6_FLAG=0\n");
    Write("/Orvane/conf/ManagerInfo.conf", "MANAGER1_KEY=key-one\n");
    registry.fAddConfManager("TAVAgent.conf", Conf("/TAVAgent/conf/TAVAgent.conf"));
    registry.fAddConfManager("ManagerInfo.conf", Conf("/Orvane/conf/ManagerInfo.conf"));
    if (::chdir(bin.c_str()) != 0) std::perror("chdir");
  }
  ~BenchTree() {
    if (::chdir("/") != 0) std::perror("chdir");
    const std::string rm = "rm -rf '" + root + "'";
    if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "%s failed\n", rm.c_str());
  }
  void Write(const std::string& relative, const std::string& text) const {
    std::ofstream(root + relative, std::ios::binary) << text;
  }

  std::string root;
  std::string bin;
  CPropManager registry;

 private:
  CConfManager* Conf(const std::string& relative) const {
    auto* conf = new CConfManager();
    conf->fFileInfoSet((root + relative).c_str(), nullptr);
    return conf;
  }
};

// Stands in for "TMU": notes when each answer arrived, by the index its first binding names.
class StampingTmu : public CDTCPManagerUnit {
 public:
  int fSetEvent(CVorMsg* msg) override {
    const Clock::time_point now = Clock::now();
    if (CQapData* q = msg->fGetQapData(); q != nullptr && q->getVBLength() > 0) {
      char oid[256] = {};
      char value[64] = {};
      q->get_vb(0, oid, sizeof(oid), value, sizeof(value));
      const char* dot = std::strrchr(oid, '.');
      answered[dot != nullptr ? std::atoi(dot + 1) : 0] = now;
    }
    return 1;
  }
  std::map<int, Clock::time_point> answered;
};

struct Spread {
  double p50;
  double p90;
  double max;
};

Spread Of(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return {0, 0, 0};
  return {ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back()};
}

void Report(benchmark::State& state, const std::vector<double>& ms) {
  const Spread s = Of(ms);
  state.counters["p50_ms"] = s.p50;
  state.counters["p90_ms"] = s.p90;
  state.counters["max_ms"] = s.max;
}

void BM_ShJobLine(benchmark::State& state) {
  BenchTree tree;
  std::vector<double> ms;
  for (auto _ : state) {
    std::vector<std::pair<pid_t, Clock::time_point>> started;
    for (int i = 0; i < kJobs; ++i) {
      const std::string out = tree.root + "/TAVAgent/aproc/shell/" + std::to_string(i);
      const std::string line = "true > " + out + "_out 2>&1;echo $? > " + out + "_ret 2>&1";
      const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
      pid_t pid = 0;
      const Clock::time_point t0 = Clock::now();
      if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
        started.emplace_back(pid, t0);
      }
    }
    // Each job's end is taken as its own exit is reaped.
    std::map<pid_t, Clock::time_point> ended;
    while (ended.size() < started.size()) {
      int status = 0;
      const pid_t pid = ::waitpid(-1, &status, 0);
      if (pid < 0) break;
      ended[pid] = Clock::now();
    }
    for (const auto& s : started) ms.push_back(MsSince(s.second, ended[s.first]));
  }
  Report(state, ms);
}
BENCHMARK(BM_ShJobLine)->Iterations(10)->Unit(benchmark::kMillisecond);

// One run request of the command labor: job index, command `true`, script "./bench<index>.sh".
void CmdSet(CQapData* msg, unsigned int index) {
  auto oid = [index](int column) { return "4.57.1." + std::to_string(column) + "." + std::to_string(index); };
  msg->setVersion(1);
  msg->setPduType(D_PDU_SET);
  msg->setRequestID(index);
  msg->setManagerID(1);
  const char control[4] = {1, 0, 0, 0};
  msg->set_vb(oid(1).c_str(), D_VB_UNSIGNED32, std::to_string(index).c_str());
  msg->set_vb_packet(oid(2).c_str(), control, 4);
  msg->set_vb(oid(3).c_str(), D_VB_OCTETSTRING, "true");
  for (int c = 4; c <= 10; ++c) msg->set_vb(oid(c).c_str(), D_VB_NULL, "");
  msg->set_vb(oid(11).c_str(), D_VB_OCTETSTRING, ("./bench" + std::to_string(index) + ".sh").c_str());
  msg->set_vb(oid(12).c_str(), D_VB_OCTETSTRING, "#!/bin/sh\ntrue\n");
}

void BM_CmdJobs(benchmark::State& state) {
  BenchTree tree;
  if (state.range(0) == 1) {
    const std::string copy = "cp '" ORV_SOURCE_DIR "/dist/tree/TAVAgent/bin/ProcCheck.sh' '" + tree.bin + "'";
    if (std::system(copy.c_str()) != 0) state.SkipWithError("ProcCheck.sh not copied");
  }
  StampingTmu tmu;
  CPLUCmdLabor labor;
  labor.fSetPropManager(&tree.registry);
  labor.fSetTCPManagerUnit(&tmu);
  std::vector<double> ms;
  unsigned int next = 1;
  for (auto _ : state) {
    tmu.answered.clear();
    std::map<int, Clock::time_point> asked;
    for (int i = 0; i < kJobs; ++i, ++next) {
      CQapData request;
      CQapData reply;
      CmdSet(&request, next);
      int count = 0;
      asked[static_cast<int>(next)] = Clock::now();
      labor.fSetOID(&request, 0, &count, &reply);
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    while (tmu.answered.size() < asked.size() && Clock::now() < deadline) {
      labor.fTAVGatherStart(nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (tmu.answered.size() < asked.size()) state.SkipWithError("jobs not answered within 60 s");
    for (const auto& a : asked) {
      const auto it = tmu.answered.find(a.first);
      if (it != tmu.answered.end()) ms.push_back(MsSince(a.second, it->second));
    }
  }
  Report(state, ms);
}
BENCHMARK(BM_CmdJobs)->ArgName("check")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

// The process's user and system time so far, in seconds (its threads, not its children).
double OwnCpu() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// One send request of the transfer labor: index 1, packets of 4 KiB with a 10 ms pause after
// each, the file at full, total bytes.
void XferSet(CQapData* msg, int port, const std::string& full, unsigned long long total) {
  auto oid = [](int k) { return "4.61.1." + std::to_string(k) + ".1"; };
  msg->setVersion(1);
  msg->setPduType(D_PDU_SET);
  msg->setRequestID(1);
  msg->setManagerID(1);
  const char control[4] = {1, 0, 0, 0};
  const std::vector<std::pair<char, std::string>> items = {
      {D_VB_UNSIGNED32, "1"},         {D_VB_NPACKET, ""},          {D_VB_OCTETSTRING, "127.0.0.1"},
      {D_VB_UNSIGNED32, std::to_string(port)}, {D_VB_UNSIGNED32, "1"}, {D_VB_UNSIGNED32, "10"},
      {D_VB_OCTETSTRING, full},       {D_VB_OCTETSTRING, "root"},   {D_VB_OCTETSTRING, "root"},
      {D_VB_OCTETSTRING, "rw-r-----"}, {D_VB_UNSIGNED32, "1"},      {D_VB_UNSIGNED32, "1"},
      {D_VB_NLONG64, "0"},            {D_VB_UNSIGNED32, "4096"},    {D_VB_NLONG64, std::to_string(total)},
      {D_VB_NULL, ""},                {D_VB_UNSIGNED32, "0"}};
  for (int k = 1; k <= 17; ++k) {
    const auto& item = items[static_cast<size_t>(k - 1)];
    if (k == 2) {
      msg->set_vb_packet(oid(k).c_str(), control, 4);
    } else {
      msg->set_vb(oid(k).c_str(), item.first, item.second.c_str());
    }
  }
}

// Starts the file server; its port once it wrote its port file, or 0.
int StartServer(const BenchTree& tree, pid_t* pid) {
  const std::string portFile = tree.root + "/server.port";
  const std::string record = tree.root + "/server.record";
  const char* argv[] = {"python3", ORV_SOURCE_DIR "/tests/support/xfer_server.py", "--port-file", portFile.c_str(),
                        "--record", record.c_str(), nullptr};
  if (::posix_spawnp(pid, "python3", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return 0;
  for (int i = 0; i < 1000; ++i) {
    int port = 0;
    std::ifstream(portFile) >> port;
    if (port > 0) return port;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

void BM_WatchedTransfer(benchmark::State& state) {
  BenchTree tree;
  if (::symlink(ORV_XFERSEND, (tree.bin + "xfersend").c_str()) != 0) state.SkipWithError("no xfersend link");
  const unsigned long long total = 2000ULL * 4096;  // 2,000 packets: about 20 s with the pauses
  const std::string source = tree.root + "/source.bin";
  tree.Write("/source.bin", std::string(total, 'x'));
  pid_t server = 0;
  const int port = StartServer(tree, &server);
  if (port == 0) state.SkipWithError("file server not started");
  StampingTmu tmu;
  CPLUFileTransferLabor labor;
  labor.fSetPropManager(&tree.registry);
  labor.fSetTCPManagerUnit(&tmu);
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    CQapData request;
    CQapData reply;
    XferSet(&request, port, source, total);
    int count = 0;
    const double cpu0 = OwnCpu();
    const Clock::time_point t0 = Clock::now();
    labor.fSetOID(&request, 0, &count, &reply);
    const Clock::time_point deadline = t0 + std::chrono::seconds(120);
    while (tmu.answered.empty() && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      labor.fTAVGatherStart(nullptr);
    }
    if (tmu.answered.empty()) state.SkipWithError("transfer not answered within 120 s");
    cpu += OwnCpu() - cpu0;
    wall += MsSince(t0, Clock::now()) / 1000.0;
  }
  state.counters["wall_s"] = wall;
  state.counters["cpu_ms"] = cpu * 1000.0;
  state.counters["cpu_pct"] = wall > 0 ? 100.0 * cpu / wall : 0;
  if (server > 0) {
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
  }
}
BENCHMARK(BM_WatchedTransfer)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
