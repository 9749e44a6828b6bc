// The column-log service's logger SET: one whole-log SET on a servicelog.conf of 19 logs, the
// control program a stand-in that exits at once (a copy of /bin/true), against the floor of
// the same settings-file rewrite plus two fork and exec of /bin/true.
// Run by hand: build-rel/bench/bench_columnlog
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "labors/filemon/CColumnLogServiceLabor.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"

namespace {

// An agent home with the logger's folder, a servicelog.conf of 19 logs and the stand-in
// control program; removed at the end.
class Home {
 public:
  Home() {
    char tmpl[] = "/tmp/orv-bench-XXXXXX";
    m_dir = mkdtemp(tmpl);
    m_logger = m_dir + "/bin/shell/SERVICE_LOG/logger";
    std::system(("mkdir -p '" + m_logger + "' && cp /bin/true '" + m_logger + "/sievelogctl'").c_str());
    FILE* f = std::fopen((m_dir + "/TAVAgent.conf").c_str(), "w");
    std::fprintf(f, "TAV_AGENT_HOME_PATH=%s/\n", m_dir.c_str());
    std::fclose(f);
    auto* conf = new CConfManager();
    conf->fFileInfoSet((m_dir + "/TAVAgent.conf").c_str(), nullptr);
    m_registry.fAddConfManager("TAVAgent.conf", conf);
    labor.fSetPropManager(&m_registry);
    labor.fINVGatherStart(nullptr);
    for (int n = 1; n <= 19; ++n) {
      _ST_LOG_INFO info = {};
      info.m_nIdx = n;
      std::snprintf(info.m_strLogFileName, sizeof(info.m_strLogFileName), "/var/log/app%02d.log", n);
      std::snprintf(info.m_strLogPattern, sizeof(info.m_strLogPattern), "ERROR|FATAL");
      std::snprintf(info.m_strColumnPattern, sizeof(info.m_strColumnPattern), "|");
      labor.fLogConfigSet(&info);
    }
  }
  ~Home() { std::system(("rm -rf '" + m_dir + "'").c_str()); }
  std::string conf() const { return m_logger + "/servicelog.conf"; }

  CColumnLogServiceLabor labor;

 private:
  std::string m_dir;
  std::string m_logger;
  CPropManager m_registry;
};

// The eleven bindings of a whole-log SET for log 4.
void FillSet(CQapData* request) {
  request->setPduType(D_PDU_SET);
  const char* const texts[][2] = {{"4.45.2.2.4", "/var/log/app04.log"}, {"4.45.2.5.4", "ERROR|PANIC"},
                                  {"4.45.2.6.4", "|"},  {"4.45.2.7.4", ""}, {"4.45.2.8.4", ""},
                                  {"4.45.2.9.4", ""},  {"4.45.2.10.4", ""}};
  request->set_vb("4.45.2.1.4", D_VB_UNSIGNED32, "4");
  request->set_vb(texts[0][0], D_VB_OCTETSTRING, texts[0][1]);
  request->set_vb("4.45.2.3.4", D_VB_UNSIGNED32, "1");
  request->set_vb("4.45.2.4.4", D_VB_BOOLEAN, "1");
  for (int i = 1; i < 7; ++i) request->set_vb(texts[i][0], D_VB_OCTETSTRING, texts[i][1]);
  request->set_vb("4.45.2.11.4", D_VB_OCTETSTRING, "");
}

void BM_LoggerSet19Logs(benchmark::State& state) {
  Home home;
  CQapData request;
  FillSet(&request);
  for (auto _ : state) {
    CQapData reply;
    int count = 0;
    benchmark::DoNotOptimize(home.labor.fSetOID(&request, 0, &count, &reply));
  }
}
BENCHMARK(BM_LoggerSet19Logs)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void RunTrue() {
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv("/bin/true", argv);
    ::_exit(127);
  }
  if (pid > 0) ::waitpid(pid, nullptr, 0);
}

void BM_FloorRewritePlusTwoExecs(benchmark::State& state) {
  Home home;
  for (auto _ : state) {
    CConfManager conf;
    conf.fFileInfoSet(home.conf().c_str(), nullptr);
    conf.fUpdateOpt("LOG04_PATTERN", "ERROR|PANIC");
    benchmark::DoNotOptimize(conf.fFileWrite());
    RunTrue();
    RunTrue();
  }
}
BENCHMARK(BM_FloorRewritePlusTwoExecs)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
