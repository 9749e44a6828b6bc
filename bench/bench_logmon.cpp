// Text-log monitor rows: restoring 100 state files at start, a WALK of the twenty columns of
// "4.16" over 100 rows (2,000 bindings) per answered binding beside the event unit's WALK of a
// plain table of as many bindings, and a SET of one row with 1 and 100 rows present:
// build-rel/bench/bench_logmon (use a build without sanitizers).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/CObjectList.h"
#include "labors/logmon/CLogLabor.h"
#include "messaging/CQapData.h"
#include "messaging/CTcpSessionList.h"
#include "messaging/CVorMsg.h"
#include "messaging/QapTypes.h"
#include "unit/CEventUnit.h"
#include "EventUnitBench.h"

namespace {

using bench::BenchEventUnit;
using bench::SinkUnit;
using bench::TableLabor;

// A SET of row n as a manager sends it.
std::unique_ptr<CQapData> RowSet(int n, const char* pattern) {
  auto request = std::make_unique<CQapData>();
  request->setPduType(D_PDU_SET);
  request->setManagerID(1);
  const std::string i = "." + std::to_string(n);
  request->set_vb(("4.16.1.1" + i).c_str(), D_VB_UNSIGNED32, std::to_string(n).c_str());
  request->set_vb(("4.16.1.2" + i).c_str(), D_VB_OCTETSTRING, ("/var/log/app" + i + ".log").c_str());
  request->set_vb(("4.16.1.3" + i).c_str(), D_VB_UNSIGNED32, "0");
  request->set_vb(("4.16.1.4" + i).c_str(), D_VB_BOOLEAN, "0");
  request->set_vb(("4.16.1.5" + i).c_str(), D_VB_OCTETSTRING, pattern);
  return request;
}

int AddRow(CLogLabor* labor, int n, const char* pattern = "3\x03\x1f|error\x03\x1f~fail") {
  auto request = RowSet(n, pattern);
  CQapData reply;
  int count = 0;
  return labor->fSetOID(request.get(), 0, &count, &reply);
}

// An event unit over one labor (id 16).
struct Walker {
  SinkUnit sink;
  BenchEventUnit evu;
  CObjectList labors;
  ST_TCPSESSION_LNKLST_ session{};
  explicit Walker(CLaborAbstract* labor) {
    ST_OBJECTLIST_LNKLST_ node{};
    node.m_nIndex = 16;
    node.m_pvdData = labor;
    labors.fAddNode(&node);
    evu.fSetLaborList(&labors);
    evu.fSetProcessID(4);
    evu.fSetTCPManagerUnit(&sink);
    session.m_chRemoteProcessID = 2;
  }
  // A WALK of the identifiers (a walk answers their direct children).
  std::unique_ptr<CVorMsg> Walk(const std::vector<std::string>& oids) {
    CQapData request;
    request.setPduType(D_PDU_WALK);
    request.setManagerID(1);
    for (const std::string& oid : oids) request.set_vb(oid.c_str(), D_VB_NULL, "");
    request.makePacket();
    auto msg = std::make_unique<CVorMsg>();
    msg->fSetQapData(&request);
    msg->fSetSession(&session);
    return msg;
  }
};

void BM_WalkLogRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  CLogLabor labor;
  for (int n = 1; n <= rows; ++n) AddRow(&labor, n);
  Walker walker(&labor);
  std::vector<std::string> columns;
  for (int item = 1; item <= 20; ++item) columns.push_back("4.16.1." + std::to_string(item));
  auto msg = walker.Walk(columns);
  for (auto _ : state) benchmark::DoNotOptimize(walker.evu.fWALKEvent(msg.get()));
  state.SetItemsProcessed(state.iterations() * rows * 20);
}
BENCHMARK(BM_WalkLogRows)->Arg(100);

// The same number of bindings in a plain table, walked the same way.
void BM_WalkPlainTable(benchmark::State& state) {
  const int bindings = static_cast<int>(state.range(0));
  TableLabor labor("4.16");
  for (int i = 1; i <= bindings; ++i) {
    const std::string oid = "4.16." + std::to_string(i);
    labor.fAddVBList(const_cast<char*>(oid.c_str()), D_VB_OCTETSTRING, 12, const_cast<char*>("/var/lib/xyz"), 3);
  }
  Walker walker(&labor);
  auto msg = walker.Walk({"4.16"});
  for (auto _ : state) benchmark::DoNotOptimize(walker.evu.fWALKEvent(msg.get()));
  state.SetItemsProcessed(state.iterations() * bindings);
}
BENCHMARK(BM_WalkPlainTable)->Arg(2000);

// The same request shape on a plain table: twenty columns of 100 rows, walked column by column.
void BM_WalkPlainColumns(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  TableLabor labor("4.16");
  std::vector<std::string> columns;
  for (int item = 1; item <= 20; ++item) {
    columns.push_back("4.16.1." + std::to_string(item));
    for (int n = 1; n <= rows; ++n) {
      const std::string oid = columns.back() + "." + std::to_string(n);
      labor.fAddVBList(const_cast<char*>(oid.c_str()), D_VB_OCTETSTRING, 12, const_cast<char*>("/var/lib/xyz"), 3);
    }
  }
  Walker walker(&labor);
  auto msg = walker.Walk(columns);
  for (auto _ : state) benchmark::DoNotOptimize(walker.evu.fWALKEvent(msg.get()));
  state.SetItemsProcessed(state.iterations() * rows * 20);
}
BENCHMARK(BM_WalkPlainColumns)->Arg(100);

// An update of one row's pattern (the row exists) with 1 and 100 rows present.
void BM_SetOneRow(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  CLogLabor labor;
  for (int n = 1; n <= rows; ++n) AddRow(&labor, n);
  const char* patterns[] = {"1\x03\x1f|down", "2\x03\x1f|up"};
  int k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(AddRow(&labor, 1, patterns[k++ & 1]));
}
BENCHMARK(BM_SetOneRow)->Arg(1)->Arg(100);

// Restoring 100 rows from their state files (the files written once, read each iteration).
void BM_Restore100StateFiles(benchmark::State& state) {
  char tmpl[] = "/tmp/bench_logmon_XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (dir == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  {
    CLogLabor writer;
    writer.fSetTempDir(dir);
    for (int n = 1; n <= 100; ++n) {
      AddRow(&writer, n);
      writer.fWriteLogInvInfo(writer.fGetLogRULFileList()->fGetNode(n));
    }
  }
  for (auto _ : state) {
    CLogLabor labor;
    labor.fSetTempDir(dir);
    benchmark::DoNotOptimize(labor.fReadLogInvInfo());
  }
  state.SetItemsProcessed(state.iterations() * 100);
  std::system((std::string("rm -rf '") + dir + "'").c_str());
}
BENCHMARK(BM_Restore100StateFiles);

}  // namespace

BENCHMARK_MAIN();
