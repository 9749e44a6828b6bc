// Event unit: time per answered binding of GET and GETNEXT against a labor of 10, 1,000 and
// 100,000 bindings, and per answer binding of a WALK over the whole table:
// build-rel/bench/bench_eventunit (use a build without sanitizers).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "common/CObjectList.h"
#include "messaging/CQapData.h"
#include "messaging/CVorMsg.h"
#include "unit/CEventUnit.h"
#include "unit/CLaborAbstract.h"
#include "messaging/CTcpSessionList.h"
#include "MasterBench.h"

namespace {

class BenchEventUnit : public CEventUnit {
 public:
  BenchEventUnit() { fSetCode("EVU"); }
  int fDInitUnit(CPropManager*) override { return 1; }
};

// An event unit on one labor of n bindings "4.3.<i>" + suffix, gathered in order.
struct Setup {
  bench::SinkUnit sink;
  BenchEventUnit evu;
  bench::TableLabor labor{"4.3"};
  CObjectList labors;
  ST_TCPSESSION_LNKLST_ session{};

  Setup(int n, const char* suffix) {
    for (int i = 1; i <= n; ++i) {
      const std::string oid = "4.3." + std::to_string(i) + suffix;
      labor.fAddVBList(const_cast<char*>(oid.c_str()), D_VB_OCTETSTRING, 12, const_cast<char*>("/var/lib/xyz"), 3);
    }
    ST_OBJECTLIST_LNKLST_ node{};
    node.m_nIndex = 3;
    node.m_pvdData = &labor;
    labors.fAddNode(&node);
    evu.fSetLaborList(&labors);
    evu.fSetProcessID(4);
    evu.fSetTCPManagerUnit(&sink);
    session.m_chRemoteProcessID = 2;
  }
};

// A request of the PDU type over the identifiers, in an envelope with a session.
std::unique_ptr<CVorMsg> Request(char pdu, const std::vector<std::string>& oids, ST_TCPSESSION_LNKLST_* session) {
  CQapData request;
  request.setPduType(pdu);
  request.setManagerID(1);
  for (const auto& oid : oids) request.set_vb(oid.c_str(), D_VB_NULL, "");
  request.makePacket();
  auto msg = std::make_unique<CVorMsg>();
  msg->fSetQapData(&request);
  msg->fSetSession(session);
  return msg;
}

// 20 identifiers spread over the table.
std::vector<std::string> Spread(int n) {
  std::vector<std::string> oids;
  for (int k = 0; k < 20; ++k) oids.push_back("4.3." + std::to_string(1 + (static_cast<long>(k) * n) / 20) + ".0");
  return oids;
}

// Times one handler over a request of the 20 identifiers Spread gives, each followed by suffix.
void RunSpread(benchmark::State& state, char pdu, int (CEventUnit::*handler)(CVorMsg*), const char* suffix) {
  const int n = static_cast<int>(state.range(0));
  Setup setup(n, ".0");
  std::vector<std::string> oids = Spread(n);
  for (auto& oid : oids) oid += suffix;
  auto msg = Request(pdu, oids, &setup.session);
  for (auto _ : state) benchmark::DoNotOptimize((setup.evu.*handler)(msg.get()));
  state.SetItemsProcessed(state.iterations() * static_cast<long>(oids.size()));
}

void BM_Get(benchmark::State& state) { RunSpread(state, D_PDU_GET, &CEventUnit::fGETEvent, ""); }
BENCHMARK(BM_Get)->Arg(10)->Arg(1000)->Arg(100000);

void BM_GetNext(benchmark::State& state) { RunSpread(state, D_PDU_GETNEXT, &CEventUnit::fGETNEXTEvent, ""); }
BENCHMARK(BM_GetNext)->Arg(10)->Arg(1000)->Arg(100000);

// GETNEXT of identifiers the table does not hold (between two bindings): searched by halving.
void BM_GetNextBetween(benchmark::State& state) {
  RunSpread(state, D_PDU_GETNEXT, &CEventUnit::fGETNEXTEvent, ".5");
}
BENCHMARK(BM_GetNextBetween)->Arg(10)->Arg(1000)->Arg(100000);

// WALK of the labor's code: every binding is a direct child and is answered.
void BM_WalkWholeTable(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Setup setup(n, "");
  auto msg = Request(D_PDU_WALK, {"4.3"}, &setup.session);
  for (auto _ : state) benchmark::DoNotOptimize(setup.evu.fWALKEvent(msg.get()));
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_WalkWholeTable)->Arg(10)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
