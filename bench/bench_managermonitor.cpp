// The manager monitor labor ("2.3"): its table build over 1, 50 and 1,000 manager sessions, and
// the module agent's WALK of seven items ("2.3.1.1" to .5, .7, .9) answered by the master's
// event unit from that table, beside the same WALK over a plain table labor holding the very
// same records (the floor: the event unit's own work). Run by hand, in a build without
// sanitizers: build-rel/bench/bench_managermonitor
#include <cstdio>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "common/CObjectList.h"
#include "messaging/CQapData.h"
#include "messaging/CTcpSessionList.h"
#include "messaging/CVorMsg.h"
#include "orvane/CDTCPManagerUnit.h"
#include "orvane/CDUnitManagerUnit.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/labors/CManagerMonitorLabor.h"
#include "unit/CEventUnit.h"
#include "MasterBench.h"

namespace {

// A run-time tree with the master's top unit, its TCP unit holding n manager sessions (indexes
// 1 to n, every one connected) and the labor on them. The working directory is the master's
// bin folder while it lives.
class Tree {
 public:
  explicit Tree(int managers) {
    const std::string& dir = m_tree.Dir();
    bench::Write(dir + "/Orvane/conf/MasterAgent.conf", "MASTER_AGENT_HOME_PATH=" + dir +
                                                            "/Orvane/\nMASTER_AGENT_KEY=bench-key\n"
                                                            "MASTER_AGENT_LISTEN_PORT=7700\nMASTER_AGENT_ID=2\n"
                                                            "LOG_PATH=log/\n");
    bench::Write(dir + "/Orvane/conf/ManagerInfo.conf", "# managers\n");
    m_tree.Start();
    // The file holds 50 slots at most; the list itself takes any number.
    for (int n = 1; n <= managers; ++n) {
      ST_TCPSESSION_LNKLST_ r{};
      r.m_nIndex = n;
      r.m_chRemoteProcessID = 1;
      r.m_pstrManagerKey = ::strdup(("manager-key-" + std::to_string(n)).c_str());
      std::snprintf(r.m_strManagerIP, sizeof r.m_strManagerIP, "10.0.%d.%d", n / 250, n % 250 + 1);
      std::snprintf(r.m_strAgentIP, sizeof r.m_strAgentIP, "10.0.0.1");
      r.m_nManagerPort = 7000 + n;
      r.m_nConnectType = 2;
      r.m_nConnectFlag = 1;
      r.m_nConnectTime = 1800000000;
      r.m_nEventFlag = 1;
      m_tree.Tmu()->fGetManagerSession()->fAddNode(&r);
    }
    labor.fSetTCPManagerUnit(m_tree.Tmu());
    labor.fSetPropManager(m_tree.Registry());
  }

  CManagerMonitorLabor labor;

 private:
  bench::MasterTree m_tree;
};

void BM_TableBuild(benchmark::State& state) {
  Tree tree(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tree.labor.fINVGatherStart(nullptr));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TableBuild)->Arg(1)->Arg(50)->Arg(1000);

// The master's event unit (process id 2) without a gather unit: it answers from the tables.
class MasterEvents : public CEventUnit {
 public:
  MasterEvents() { fSetCode("EVU"); }
  int fDInitUnit(CPropManager*) override { return 1; }
};

// The module agent's WALK of the seven items over labor, timed per answered binding.
void Walk(benchmark::State& state, CLaborAbstract* labor, int sessions) {
  bench::SinkUnit sink;
  MasterEvents evu;
  CObjectList labors;
  ST_OBJECTLIST_LNKLST_ node{};
  node.m_nIndex = 3;
  node.m_pvdData = labor;
  labors.fAddNode(&node);
  evu.fSetLaborList(&labors);
  evu.fSetProcessID(2);
  evu.fSetTCPManagerUnit(&sink);
  ST_TCPSESSION_LNKLST_ session{};
  session.m_chRemoteProcessID = 4;
  CQapData request;
  request.setPduType(D_PDU_WALK);
  request.setProcessID(2);
  for (const char* item : {"2.3.1.1", "2.3.1.2", "2.3.1.3", "2.3.1.4", "2.3.1.5", "2.3.1.7", "2.3.1.9"}) {
    request.set_vb(item, D_VB_NULL, "");
  }
  request.makePacket();
  CVorMsg msg;
  msg.fSetQapData(&request);
  msg.fSetSession(&session);
  for (auto _ : state) benchmark::DoNotOptimize(evu.fWALKEvent(&msg));
  state.SetItemsProcessed(state.iterations() * 7 * sessions);
  if (sink.bindings != 7 * sessions) state.SkipWithError("not every session answered");
}

void BM_WalkSevenItems(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Tree tree(n);
  tree.labor.fINVGatherStart(nullptr);
  Walk(state, &tree.labor, n);
}
BENCHMARK(BM_WalkSevenItems)->Arg(1)->Arg(50)->Arg(1000);

// The floor: the same WALK over a plain labor holding a copy of the labor's table.
void BM_WalkSevenItemsPlainLabor(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Tree tree(n);
  tree.labor.fINVGatherStart(nullptr);
  bench::TableLabor plain("2.3");
  CVBList* table = tree.labor.fGetVBList();
  table->fMoveFirst();
  for (ST_VB_LNKLST_* rec = table->fMoveNext(); rec != nullptr; rec = table->fMoveNext()) {
    void* value = rec->m_nLength >= static_cast<int>(sizeof rec->m_strValue) ? rec->m_pvdValue : rec->m_strValue;
    plain.fAddVBList(rec->m_strOID, rec->m_chValueType, rec->m_nLength, value, rec->m_nGtrFlag);
  }
  Walk(state, &plain, n);
}
BENCHMARK(BM_WalkSevenItemsPlainLabor)->Arg(1)->Arg(50)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
