// The software labor's inventory pass over eleven fixture installations (four of them run their
// version program) beside the floor: the same four stand-in programs run from one shell loop.
// Run by hand: build-rel/bench/bench_software
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "labors/netweb/CSoftwareLabor.h"

namespace {

namespace fs = std::filesystem;

// The agent tree and the eleven installations in a fresh directory, the working directory the
// agent's bin; removed at the end.
class SoftwareFixture {
 public:
  SoftwareFixture() {
    char tmpl[] = "/tmp/orv-bench-XXXXXX";
    m_dir = ::mkdtemp(tmpl);
    fs::create_directories(m_dir + "/TAVAgent/bin");
    fs::create_directories(m_dir + "/TAVAgent/aproc/shell");
    fs::create_directories(m_dir + "/TAVAgent/conf");
    fs::create_directories(m_dir + "/inst");
    const struct {
      const char* key;
      const char* fixture;
      const char* sub;
    } products[] = {{"WEBLOGIC", "weblogic-second-dir", "second/"}, {"JEUS", "jeus5-only", ""},
                    {"WEBSPHERE", "websphere-5", ""},               {"RESIN", "resin", ""},
                    {"ORACLE", "oracle", ""},                       {"UNISQL", "unisql", ""},
                    {"SYBASE", "sybase", "sybase/OCS-15_0/"},       {"WEBTOB", "webtob", ""},
                    {"IPLANET", "iplanet", ""},                     {"TMAX", "tmax", ""},
                    {"TUXEDO", "tuxedo", ""}};
    std::string conf = "SOFTWARE_AUTO=0\n";
    for (const auto& p : products) {
      const std::string to = m_dir + "/inst/" + p.fixture;
      fs::copy(std::string(ORV_SOURCE_DIR) + "/tests/fixtures/software/" + p.fixture, to, fs::copy_options::recursive);
      conf += std::string(p.key) + "_INSTALL_PATH=" + to + "/" + p.sub + "\n";
    }
    // A recent path list, so no job is queued.
    write(m_dir + "/TAVAgent/aproc/shell/swfind.dat", "ORACLE|NULL\n");
    write(m_dir + "/TAVAgent/conf/TAVAgent.conf", conf);
    ::chmod(m_dir.c_str(), 0755);
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof(cwd)) != nullptr) m_old = cwd;
    if (::chdir((m_dir + "/TAVAgent/bin").c_str()) != 0) std::perror("chdir");
    m_loop = "for p in " + m_dir + "/inst/oracle/bin/tnsping " + m_dir + "/inst/webtob/bin/wsadmin " + m_dir +
             "/inst/tmax/bin/tmadmin " + m_dir + "/inst/tuxedo/bin/tmadmin; do \"$p\" -v > ../aproc/shell/loop.dat 2>&1; done";
  }
  ~SoftwareFixture() {
    if (!m_old.empty() && ::chdir(m_old.c_str()) != 0) std::perror("chdir");
    fs::remove_all(m_dir);
  }
  std::string conf() const { return m_dir + "/TAVAgent/conf/TAVAgent.conf"; }
  const std::string& loop() const { return m_loop; }

 private:
  static void write(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return;
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  std::string m_dir;
  std::string m_old;
  std::string m_loop;
};

void BM_InventoryPass(benchmark::State& state) {
  SoftwareFixture fx;
  CPropManager props;
  auto* cm = new CConfManager();
  cm->fFileInfoSet(fx.conf().c_str(), nullptr);
  props.fAddConfManager("TAVAgent.conf", cm);
  CSoftwareLabor labor;
  labor.fSetPropManager(&props);
  for (auto _ : state) {
    if (labor.fINVGatherStart(nullptr) != 1) state.SkipWithError("no rows");
  }
}
BENCHMARK(BM_InventoryPass)->Unit(benchmark::kMillisecond);

void BM_ShellLoopOfFourPrograms(benchmark::State& state) {
  SoftwareFixture fx;
  const std::string command = "/bin/sh -c '" + fx.loop() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("loop failed");
  }
}
BENCHMARK(BM_ShellLoopOfFourPrograms)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
