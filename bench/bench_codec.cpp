// Binding codec and identifier order: build/bench/bench_codec (use a build without sanitizers).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/NStringLib.h"
#include "messaging/CAsnUtil.h"
#include "messaging/CVb.h"
#include "messaging/QapTypes.h"

namespace {

// A typical answer body: 50 bindings of a table (numbers, texts, counters).
std::vector<CVb*> MakeBody() {
  std::vector<CVb*> vbs;
  for (int i = 0; i < 50; ++i) {
    std::string oid = "4.3.24." + std::to_string(i + 1);
    switch (i % 4) {
      case 0: vbs.push_back(new CVb(oid.c_str(), "123456", D_VB_INTEGER)); break;
      case 1: vbs.push_back(new CVb(oid.c_str(), "eth0 interface description", D_VB_OCTETSTRING)); break;
      case 2: vbs.push_back(new CVb(oid.c_str(), "4294967295", D_VB_UNSIGNED32)); break;
      default: vbs.push_back(new CVb(oid.c_str(), "18446744073709551615", D_VB_NLONG64)); break;
    }
  }
  return vbs;
}

void BM_Encode50Bindings(benchmark::State& state) {
  std::vector<CVb*> vbs = MakeBody();
  for (auto _ : state) {
    long total = 0;
    for (CVb* vb : vbs) {
      vb->makePacket();
      total += vb->getLength();
    }
    benchmark::DoNotOptimize(total);
  }
  for (CVb* vb : vbs) delete vb;
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_Encode50Bindings);

void BM_Decode50Bindings(benchmark::State& state) {
  std::vector<CVb*> vbs = MakeBody();
  std::string body;
  for (CVb* vb : vbs) {
    vb->makePacket();
    body.append(vb->getData(), vb->getLength());
    delete vb;
  }
  for (auto _ : state) {
    int remaining = static_cast<int>(body.size());
    const char* p = body.data();
    const char* content;
    int clen, elen, n = 0;
    while (remaining > 0 && CAsnUtil::parseTLV(p, &remaining, &content, &clen, &elen) != 0) {
      CVb vb(p, elen);
      benchmark::DoNotOptimize(vb.getValue());
      p += elen;
      ++n;
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * 50);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_Decode50Bindings);

void BM_Encode1MiBOctetString(benchmark::State& state) {
  std::string value(1 << 20, 'x');
  for (auto _ : state) {
    CVb vb("4.8.1.3.1", value.c_str(), D_VB_OCTETSTRING);
    vb.makePacket();
    benchmark::DoNotOptimize(vb.getData());
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_Encode1MiBOctetString);

void BM_Decode1MiBOctetString(benchmark::State& state) {
  std::string value(1 << 20, 'x');
  CVb vb("4.8.1.3.1", value.c_str(), D_VB_OCTETSTRING);
  vb.makePacket();
  for (auto _ : state) {
    CVb back(vb.getData(), vb.getLength());
    benchmark::DoNotOptimize(back.getValue());
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_Decode1MiBOctetString);

void BM_OidCmp(benchmark::State& state) {
  const char* pairs[][2] = {
      {"4.3.24.0", "4.3.24.1"}, {"4.10.2.1.15", "4.10.2.1.9"}, {"4.3", "4.3.1"},
      {"4.22.1.3.127", "4.22.1.3.127"},
  };
  for (auto _ : state) {
    int s = 0;
    for (auto& p : pairs) s += NOidCmp(p[0], p[1]);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_OidCmp);

}  // namespace

BENCHMARK_MAIN();
