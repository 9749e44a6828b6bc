// The configuration answer of the update server: a 1,000-line config_info.txt (the agent key,
// the update interval, 20 static routes of four lines, the rest settings of no effect here)
// read and applied by the answer reader, beside its floor, reading the same lines with fgets.
// Run by hand: build-rel/bench/bench_confanswer
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "orvane/CConfigAnswer.h"
#include "orvane/CDUnitManagerUnit.h"

namespace {

const char kPath[] = "/tmp/orv-bench-config_info.txt";

void WriteAnswer() {
  std::string text = "V_AGENT_KEY=bench-key\nV_UPDATE_TIME=60\n";
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);
    text += "S_ROUTE_IP" + n + "=10." + n + ".0.0\nS_ROUTE_NM" + n + "=255.255.0.0\nS_ROUTE_GW" + n +
            "=10.0.0.1\nS_ROUTE_MAC" + n + "=02:00:00:00:00:01\n";
  }
  for (int i = 82; i < 1000; ++i) text += "V_SETTING_" + std::to_string(i) + "=value-" + std::to_string(i) + "-abcdefghij\n";
  FILE* f = std::fopen(kPath, "w");
  if (f == nullptr) std::abort();
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

void BM_ReadLines(benchmark::State& state) {
  WriteAnswer();
  for (auto _ : state) {
    FILE* fp = std::fopen(kPath, "re");
    char buf[512];
    size_t total = 0;
    while (std::fgets(buf, 511, fp) != nullptr) total += std::strlen(buf);
    std::fclose(fp);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_ReadLines);

void BM_ApplyAnswer(benchmark::State& state) {
  WriteAnswer();
  CDUnitManagerUnit unit;
  unit.fSetOrvaneKey("bench-key");
  std::snprintf(unit.m_strRenewerTime, sizeof(unit.m_strRenewerTime), "%s", "3600");
  for (auto _ : state) {
    FILE* fp = std::fopen(kPath, "re");
    CConfigAnswer answer(&unit, "VM", 2);
    benchmark::DoNotOptimize(answer.fRead(fp));
    std::fclose(fp);
  }
}
BENCHMARK(BM_ApplyAnswer);

}  // namespace

BENCHMARK_MAIN();
