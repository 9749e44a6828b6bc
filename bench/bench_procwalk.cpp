// The exact-name process walk: over /proc fixtures of 10,000 and 100,000 processes (linear in
// the count), over this machine's /proc, and as a whole program (pagelogctl -kill, which walks
// for "pagelog") beside `pgrep -x pagelog` and beside /bin/true, the cost of a process alone.
// Run by hand from a release build: build-rel/bench/bench_procwalk
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tools/shared/ProcessWalk.h"

namespace {

// A /proc of n processes (every cmdline a full path and arguments; none named "pagelog"),
// made once per size and removed at exit.
class ProcFixture {
 public:
  explicit ProcFixture(int n) {
    char tmpl[] = "/tmp/orv-bench-XXXXXX";
    m_root = mkdtemp(tmpl);
    ::mkdir((m_root + "/proc").c_str(), 0755);
    for (int pid = 1; pid <= n; ++pid) {
      const std::string dir = m_root + "/proc/" + std::to_string(pid);
      ::mkdir(dir.c_str(), 0755);
      FILE* f = std::fopen((dir + "/cmdline").c_str(), "w");
      std::fprintf(f, "/usr/lib/some/daemon-%d%c--config%c/etc/daemon.conf%c", pid % 97, 0, 0, 0);
      std::fclose(f);
    }
  }
  ~ProcFixture() { std::system(("rm -rf '" + m_root + "'").c_str()); }
  const std::string& root() const { return m_root; }

 private:
  std::string m_root;
};

void BM_WalkFixture(benchmark::State& state) {
  static ProcFixture* small = nullptr;
  static ProcFixture* large = nullptr;
  ProcFixture*& fx = state.range(0) <= 10000 ? small : large;
  if (fx == nullptr) fx = new ProcFixture(static_cast<int>(state.range(0)));
  std::vector<pid_t> pids;
  for (auto _ : state) {
    pids.clear();
    benchmark::DoNotOptimize(fgFindProcessesByName(fx->root(), "pagelog", &pids));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WalkFixture)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_WalkThisMachine(benchmark::State& state) {
  std::vector<pid_t> pids;
  for (auto _ : state) {
    pids.clear();
    benchmark::DoNotOptimize(fgFindProcessesByName("", "pagelog", &pids));
  }
}
BENCHMARK(BM_WalkThisMachine)->Unit(benchmark::kMicrosecond);

// One run of a program, waited for; its output goes to /dev/null.
void RunProgram(const char* const* argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::waitpid(pid, nullptr, 0);
}

void BM_PagelogctlKill(benchmark::State& state) {
  // The program of the same build, run in a scratch folder.
  static const std::string program = std::string(ORV_BINARY_DIR) + "/src/tools/pagelogctl/pagelogctl";
  const char* argv[] = {program.c_str(), "-kill", nullptr};
  for (auto _ : state) RunProgram(argv);
}
BENCHMARK(BM_PagelogctlKill)->Unit(benchmark::kMicrosecond);

void BM_PgrepExact(benchmark::State& state) {
  const char* argv[] = {"/usr/bin/pgrep", "-x", "pagelog", nullptr};
  for (auto _ : state) RunProgram(argv);
}
BENCHMARK(BM_PgrepExact)->Unit(benchmark::kMicrosecond);

void BM_ProcessAlone(benchmark::State& state) {
  const char* argv[] = {"/bin/true", nullptr};
  for (auto _ : state) RunProgram(argv);
}
BENCHMARK(BM_ProcessAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
