// Configuration file costs: loading a settings file of 150 keys, looking a key up, and a
// whole rewrite. Run by hand: build-rel/bench/bench_conf
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "common/CConfManager.h"
#include "common/CommonUtil.h"

namespace {

// A settings file of n keys in a fresh directory; removed at exit of the benchmark.
class ConfFixture {
 public:
  explicit ConfFixture(int n) {
    char tmpl[] = "/tmp/orv-bench-XXXXXX";
    m_dir = mkdtemp(tmpl);
    m_path = m_dir + "/TAVAgent.conf";
    FILE* f = std::fopen(m_path.c_str(), "w");
    std::fprintf(f, "# agent settings\n");
    for (int i = 0; i < n; ++i) std::fprintf(f, "SETTING_KEY_%03d=value number %d\n", i, i);
    std::fclose(f);
  }
  ~ConfFixture() {
    std::system(("rm -rf '" + m_dir + "'").c_str());
  }
  const char* path() const { return m_path.c_str(); }

 private:
  std::string m_dir;
  std::string m_path;
};

void BM_ConfLoad150(benchmark::State& state) {
  ConfFixture fx(150);
  CConfManager conf;
  for (auto _ : state) benchmark::DoNotOptimize(conf.fFileInfoSet(fx.path(), nullptr));
}
BENCHMARK(BM_ConfLoad150);

void BM_ConfGetOptLastOf150(benchmark::State& state) {
  ConfFixture fx(150);
  CConfManager conf;
  conf.fFileInfoSet(fx.path(), nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(conf.fGetOpt("SETTING_KEY_149"));
}
BENCHMARK(BM_ConfGetOptLastOf150);

void BM_ConfRewrite150(benchmark::State& state) {
  ConfFixture fx(150);
  CConfManager conf;
  conf.fFileInfoSet(fx.path(), nullptr);
  for (auto _ : state) {
    conf.fUpdateOpt("SETTING_KEY_075", "changed");
    benchmark::DoNotOptimize(conf.fFileWrite());
  }
}
BENCHMARK(BM_ConfRewrite150)->Unit(benchmark::kMicrosecond);

void BM_ELFHash32(benchmark::State& state) {
  const char* text = "4.3.24.0/var/log/messages.agent";
  for (auto _ : state) benchmark::DoNotOptimize(ELFHash(text));
}
BENCHMARK(BM_ELFHash32);

}  // namespace

BENCHMARK_MAIN();
