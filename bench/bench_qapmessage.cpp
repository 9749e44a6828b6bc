// QAP message serialise and parse of a 50-binding answer: build-rel/bench/bench_qapmessage
// (use a build without sanitizers).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "messaging/CQapData.h"

namespace {

struct Binding {
  std::string oid;
  char type;
  const char* value;
};

// A typical answer: 50 bindings of a table (numbers, texts, counters).
std::vector<Binding> Body() {
  std::vector<Binding> b;
  for (int i = 0; i < 50; ++i) {
    std::string oid = "4.10.2.1." + std::to_string(i % 5 + 1) + "." + std::to_string(i / 5 + 1);
    switch (i % 4) {
      case 0: b.push_back({oid, D_VB_INTEGER, "123456"}); break;
      case 1: b.push_back({oid, D_VB_OCTETSTRING, "eth0 interface description"}); break;
      case 2: b.push_back({oid, D_VB_UNSIGNED32, "4294967295"}); break;
      default: b.push_back({oid, D_VB_NLONG64, "18446744073709551615"}); break;
    }
  }
  return b;
}

void BM_Serialise50Bindings(benchmark::State& state) {
  std::vector<Binding> body = Body();
  for (auto _ : state) {
    CQapData m;
    m.setVersion(1);
    m.setPduType(D_PDU_RESPONSE);
    m.setProcessID(1);
    for (const Binding& b : body) m.set_vb(b.oid.c_str(), b.type, b.value);
    benchmark::DoNotOptimize(m.makePacket());
  }
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_Serialise50Bindings);

void BM_Parse50Bindings(benchmark::State& state) {
  std::vector<Binding> body = Body();
  CQapData m;
  for (const Binding& b : body) m.set_vb(b.oid.c_str(), b.type, b.value);
  char* bytes = m.makePacket();
  std::string wire(bytes, static_cast<size_t>(m.getTotalLength()));
  char oid[128], value[256];
  for (auto _ : state) {
    CQapData back(wire.data(), static_cast<int>(wire.size()));
    for (int i = 0; i < back.getVBLength(); ++i) back.get_vb(i, oid, sizeof oid, value, sizeof value);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations() * 50);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(wire.size()));
}
BENCHMARK(BM_Parse50Bindings);

}  // namespace

BENCHMARK_MAIN();
