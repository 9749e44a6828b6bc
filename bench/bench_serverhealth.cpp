// One cycle of the server status labor's health check ("2.18", every check on, 1000 KB disk
// buffer) beside its floor: `dd if=/dev/zero of=F bs=1000k count=1` and one fork and exec of
// /bin/true, both started the same way, in the same temporary bin folder. Run by hand:
// build-rel/bench/bench_serverhealth
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "orvane/labors/CServerStatusLabor.h"

extern char** environ;

namespace {

// A temporary <dir>/Orvane/{bin/shell,aproc/shell} with the shipped process-check script; the
// working directory is bin while it lives.
class Tree {
 public:
  Tree() {
    char tmpl[] = "/tmp/orv-bench-health-XXXXXX";
    m_dir = ::mkdtemp(tmpl);
    for (const char* d : {"/Orvane", "/Orvane/bin", "/Orvane/bin/shell", "/Orvane/aproc", "/Orvane/aproc/shell"}) {
      ::mkdir((m_dir + d).c_str(), 0755);
    }
    const std::string script = m_dir + "/Orvane/bin/shell/ServerFileWrite.sh";
    const std::string copy = "cp '" ORV_SOURCE_DIR "/dist/tree/Orvane/bin/shell/ServerFileWrite.sh' '" + script + "'";
    if (std::system(copy.c_str()) != 0) std::fprintf(stderr, "script not copied\n");
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof(cwd)) != nullptr) m_old = cwd;
    if (::chdir((m_dir + "/Orvane/bin").c_str()) != 0) std::fprintf(stderr, "chdir failed\n");
  }
  ~Tree() {
    if (!m_old.empty() && ::chdir(m_old.c_str()) != 0) std::fprintf(stderr, "chdir back failed\n");
    const std::string rm = "rm -rf '" + m_dir + "'";
    if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "tree not removed\n");
  }

 private:
  std::string m_dir;
  std::string m_old;
};

void Run(const char* const argv[]) {
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return;
  int status = 0;
  ::waitpid(pid, &status, 0);
}

void BM_HealthCycle(benchmark::State& state) {
  Tree tree;
  CServerStatusLabor labor;
  labor.fSetServerHealthCheck("1,1,1,1");
  labor.fINVGatherStart(nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(labor.fGetServerStatus());
  if (labor.fGetHealthText() != "DiskIO:pass,Socket:pass,Fork:pass,KernelApi:pass") state.SkipWithError("a check failed");
}
BENCHMARK(BM_HealthCycle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Floor(benchmark::State& state) {
  Tree tree;
  const char* const dd[] = {"/bin/dd", "if=/dev/zero", "of=./floor", "bs=1000k", "count=1", "status=none", nullptr};
  const char* const tru[] = {"/bin/true", nullptr};
  for (auto _ : state) {
    Run(dd);
    Run(tru);
    ::unlink("./floor");
  }
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
