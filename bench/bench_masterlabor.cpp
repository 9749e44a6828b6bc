// The master agent labor's inventory gather ("2.1": reload check, ten settings, thirteen
// bindings sorted) beside its floor on the same MasterAgent.conf: the reload check and the ten
// look-ups alone. Run by hand: build-rel/bench/bench_masterlabor
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "orvane/labors/CMasterAgentLabor.h"

namespace {

// A MasterAgent.conf of the size an installation has (about 50 keys) in a fresh directory,
// registered as the master's registry holds it; removed at the end of the benchmark.
class MasterConfFixture {
 public:
  MasterConfFixture() {
    char tmpl[] = "/tmp/orv-bench-XXXXXX";
    m_dir = ::mkdtemp(tmpl);
    const std::string path = m_dir + "/MasterAgent.conf";
    FILE* f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "# master agent\nMASTER_AGENT_HOME_PATH=%s/\nMASTER_AGENT_KEY=bench-master-key-0815\n", m_dir.c_str());
    std::fprintf(f, "MASTER_AGENT_LISTEN_PORT=7700\nMASTER_AGENT_ID=2\nMASTER_AGENT_VERSION=7.2.1\n");
    for (int i = 0; i < 35; ++i) std::fprintf(f, "MASTER_SETTING_%02d=value number %d\n", i, i);
    std::fprintf(f, "AUTO_UPGRADE_IP=10.1.2.3\nAUTO_UPGRADE_PORT=8080\nMASTER_AGENT_BIN_TYPE=LINUX_X64\n");
    std::fprintf(f, "SERVER_ASSET_ID=A-77\nSERVER_ASSET_NO=N-5\nLOG_MODE=NORMAL\n");
    std::fclose(f);
    auto* conf = new CConfManager();
    conf->fFileInfoSet(path.c_str(), nullptr);
    m_conf = conf;
    m_pm.fAddConfManager("MasterAgent.conf", conf);
  }
  ~MasterConfFixture() { std::system(("rm -rf '" + m_dir + "'").c_str()); }
  CPropManager* pm() { return &m_pm; }
  CConfManager* conf() { return m_conf; }

 private:
  std::string m_dir;
  CPropManager m_pm;
  CConfManager* m_conf = nullptr;
};

void BM_MasterLaborInventoryGather(benchmark::State& state) {
  MasterConfFixture fx;
  CMasterAgentLabor labor;
  labor.fSetPropManager(fx.pm());
  for (auto _ : state) benchmark::DoNotOptimize(labor.fINVGatherStart(nullptr));
}
BENCHMARK(BM_MasterLaborInventoryGather);

void BM_ConfReloadCheckAndTenLookups(benchmark::State& state) {
  MasterConfFixture fx;
  CConfManager* conf = fx.conf();
  static const char* const kKeys[] = {"MASTER_AGENT_VERSION", "MASTER_AGENT_LISTEN_PORT", "MASTER_AGENT_HOME_PATH",
                                      "MASTER_AGENT_ID",      "MASTER_AGENT_KEY",         "AUTO_UPGRADE_IP",
                                      "AUTO_UPGRADE_PORT",    "MASTER_AGENT_BIN_TYPE",    "SERVER_ASSET_ID",
                                      "SERVER_ASSET_NO"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(conf->fReFresh());
    for (const char* key : kKeys) benchmark::DoNotOptimize(conf->fGetOpt(key));
  }
}
BENCHMARK(BM_ConfReloadCheckAndTenLookups);

}  // namespace

BENCHMARK_MAIN();
