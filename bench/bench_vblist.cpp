// Binding table: lookup by identifier at three sizes, filling, and a full walk:
// build-rel/bench/bench_vblist (use a build without sanitizers).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "messaging/CVBList.h"
#include "messaging/QapTypes.h"

namespace {

// Identifiers of a table item as labors write them: 4.<labor>.<item>.<row>.
std::vector<std::string> Oids(int n) {
  std::vector<std::string> oids;
  oids.reserve(static_cast<size_t>(n));
  // Column by column, as a table labor adds them; fQSort then puts them in row order.
  for (int i = 0; i < n; ++i) oids.push_back("4.7." + std::to_string(i % 13 + 1) + "." + std::to_string(i / 13 + 1));
  return oids;
}

// Records as a labor hands them over, built before timing.
std::vector<ST_VB_LNKLST_> Records(const std::vector<std::string>& oids) {
  std::vector<ST_VB_LNKLST_> recs(oids.size());
  for (size_t i = 0; i < oids.size(); ++i) {
    ST_VB_LNKLST_& rec = recs[i];
    memset(&rec, 0, sizeof(rec));
    rec.m_chValueType = D_VB_OCTETSTRING;
    rec.m_nGtrFlag = 3;
    rec.m_nLength = 12;
    memcpy(rec.m_strValue, "/var/lib/xyz", 12);
    snprintf(rec.m_strOID, sizeof(rec.m_strOID), "%s", oids[i].c_str());
    // Sort key as the labors fill it: the arcs after the process id, -1 where none.
    rec.m_vnOID[3] = -1;
    sscanf(rec.m_strOID, "4.%d.%d.%d", &rec.m_vnOID[0], &rec.m_vnOID[1], &rec.m_vnOID[2]);
  }
  return recs;
}

void Fill(CVBList& list, const std::vector<ST_VB_LNKLST_>& recs) {
  for (const ST_VB_LNKLST_& rec : recs) list.fAddNode(&rec);
}

// Lookups of every identifier in turn (second argument 0), or cycling over 10 identifiers
// spread over the table (1): what a lookup costs once the memory it touches is cached,
// whatever the table's size.
void BM_LookupByIdentifier(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::vector<std::string> oids = Oids(n);
  CVBList list;
  Fill(list, Records(oids));
  if (state.range(1) == 1) {
    std::vector<std::string> hot;
    for (int k = 0; k < 10; ++k) hot.push_back(oids[static_cast<size_t>(k) * static_cast<size_t>(n) / 10]);
    oids.swap(hot);
  }
  size_t i = 0;
  for (auto _ : state) {
    CVBList::Guard guard(list);
    benchmark::DoNotOptimize(list.fGetNode(oids[i].c_str()));
    if (++i == oids.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupByIdentifier)->ArgsProduct({{10, 1000, 100000}, {0, 1}});

void BM_Fill100000(benchmark::State& state) {
  std::vector<ST_VB_LNKLST_> recs = Records(Oids(100000));
  for (auto _ : state) {
    CVBList list;
    Fill(list, recs);
    benchmark::DoNotOptimize(list.fGetNodeCnt());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Fill100000)->Unit(benchmark::kMillisecond);

void BM_Walk100000(benchmark::State& state) {
  CVBList list;
  Fill(list, Records(Oids(100000)));
  for (auto _ : state) {
    CVBList::Guard guard(list);
    long total = 0;
    list.fMoveFirst();
    while (ST_VB_LNKLST_* rec = list.fMoveNext()) total += rec->m_nLength;
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Walk100000)->Unit(benchmark::kMicrosecond);

void BM_Sort100000(benchmark::State& state) {
  std::vector<ST_VB_LNKLST_> recs = Records(Oids(100000));
  for (auto _ : state) {
    state.PauseTiming();
    CVBList list;
    Fill(list, recs);
    state.ResumeTiming();
    list.fQSort();
  }
}
BENCHMARK(BM_Sort100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
