// The agent monitor labor ("2.2"): its performance gather over 1 and 50 connected agent
// sessions with six watched labors of the monitoring agent, beside its floor (the six stat
// calls of the end marker files and one walk of the session records), and its table build at
// 1 and 50 agents. Run by hand: build-rel/bench/bench_agentmonitor
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "common/Clock.h"
#include "messaging/CQapData.h"
#include "messaging/CTcpSessionList.h"
#include "orvane/CDTCPManagerUnit.h"
#include "orvane/CDUnitManagerUnit.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/labors/CAgentMonitorLabor.h"
#include "MasterBench.h"

namespace {

const char* const kWatched[] = {"4.3", "4.4", "4.5", "4.7", "4.12", "4.14"};

// A run-time tree with n module agents (ids 4 and up, all connected), the six watched labors
// with fresh end markers, and the master's top unit, TCP unit and labor on it. The working
// directory is the master's bin folder while it lives.
class Tree {
 public:
  explicit Tree(int agents)
      : m_tree({"/Orvane/aproc/shell", "/TAVAgent", "/TAVAgent/conf", "/TAVAgent/bin", "/TAVAgent/aproc",
                "/TAVAgent/aproc/shell"}) {
    const std::string& dir = m_tree.Dir();
    std::string master = "MASTER_AGENT_HOME_PATH=" + dir + "/Orvane/\nMASTER_AGENT_KEY=bench-key\n"
                         "MASTER_AGENT_LISTEN_PORT=7700\nMASTER_AGENT_ID=2\nLOG_PATH=log/\n";
    for (int n = 1; n <= agents; ++n) {
      const std::string p = "MODULE" + std::to_string(n) + "_AGENT_";
      master += p + "ID=" + std::to_string(n + 3) + "\n" + p + "VERSION=5.1." + std::to_string(n) + "\n" + p +
                "HOME_PATH=" + dir + "/TAVAgent/\n" + p + "START_CMD=start " + std::to_string(n) + "\n" + p +
                "STOP_CMD=stop " + std::to_string(n) + "\n" + p + "BIN_TYPE=LINUX_X64\n" + p + "AUTO_RUN=TRUE\n";
    }
    bench::Write(dir + "/Orvane/conf/MasterAgent.conf", master);
    bench::Write(dir + "/Orvane/conf/ManagerInfo.conf", "# managers\n");
    bench::Write(dir + "/TAVAgent/conf/TAVAgent.conf", "TAV_WATCH_CLASS=4.3|4.4|4.5|4.7|4.12|4.14\n");
    for (const char* code : kWatched) {
      for (const char* end : {"_start", "_end"}) bench::Write(dir + "/TAVAgent/aproc/shell/" + code + end, "");
    }
    m_tree.Start();
    const time_t now = fgClockNow();
    for (ST_TCPSESSION_LNKLST_* s = Sessions()->fGetHeadNode(); s != nullptr; s = s->m_pstNext) {
      s->m_nConnectFlag = 1;
      s->m_nConnectTime = now - 100;
    }
    labor.fSetTCPManagerUnit(m_tree.Tmu());
    labor.fSetPropManager(m_tree.Registry());
    g_nIsManagerFlag = 1;
  }
  std::string EndFile(const char* code) const { return m_tree.Dir() + "/TAVAgent/aproc/shell/" + code + "_end"; }
  CTcpSessionList* Sessions() { return m_tree.Tmu()->fGetAgentSession(); }

  CAgentMonitorLabor labor;

 private:
  bench::MasterTree m_tree;
};

// One performance pass with every agent known and every marker fresh (the steady state).
void BM_PerformanceGather(benchmark::State& state) {
  Tree tree(static_cast<int>(state.range(0)));
  tree.labor.fINVGatherStart(nullptr);
  CQapData msg;
  for (int pass = 0; pass < 20; ++pass) {  // past the watch's warm-up and the first reports
    g_nAliveSendFlag = 0;
    tree.labor.m_lRctGtrTimeTav = 0;
    tree.labor.fTAVGatherStart(&msg);
  }
  for (auto _ : state) {
    g_nAliveSendFlag = 0;
    tree.labor.m_lRctGtrTimeTav = 0;
    benchmark::DoNotOptimize(tree.labor.fTAVGatherStart(&msg));
  }
  if (msg.getVBLength() != static_cast<int>(state.range(0))) state.SkipWithError("unexpected reports");
}
BENCHMARK(BM_PerformanceGather)->Arg(1)->Arg(50);

// The floor: the six stat calls and one walk of the session records.
void BM_StatsAndSessionWalk(benchmark::State& state) {
  Tree tree(static_cast<int>(state.range(0)));
  std::string ends[6];
  for (int i = 0; i < 6; ++i) ends[i] = tree.EndFile(kWatched[i]);
  for (auto _ : state) {
    long sum = 0;
    for (const std::string& end : ends) {
      struct stat st;
      if (::stat(end.c_str(), &st) == 0) sum += st.st_mtime;
    }
    for (const ST_TCPSESSION_LNKLST_* s = tree.Sessions()->fGetHeadNode(); s != nullptr; s = s->m_pstNext) {
      sum += s->m_nConnectFlag + s->m_nConnectTime + s->m_nIndex;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_StatsAndSessionWalk)->Arg(1)->Arg(50);

void BM_TableBuild(benchmark::State& state) {
  Tree tree(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tree.labor.fINVGatherStart(nullptr));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TableBuild)->Arg(1)->Arg(50);

}  // namespace

BENCHMARK_MAIN();
