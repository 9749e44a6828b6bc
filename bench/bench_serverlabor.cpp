// The server labor's read of a hardware listing ("2.6": the system record's three values)
// beside its floor on the same file: the same read counting the lines that hold "Handle ", what
// `grep -c "Handle "` counts, and grep itself started on the file. Listings of 256 KiB, 512 KiB
// and 1 MiB, the system record last, so every line is read. Run by hand:
// build-rel/bench/bench_serverlabor
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "orvane/labors/CServerLabor.h"

extern char** environ;

namespace {

// A listing of about kib KiB in a fresh file: board, memory and cache records, then the
// system record. Removed when the object ends.
class Listing {
 public:
  explicit Listing(int kib) {
    char tmpl[] = "/tmp/orv-bench-hw-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    m_path = tmpl;
    FILE* f = ::fdopen(fd, "w");
    long written = 0;
    for (int h = 0x10; written < kib * 1024L - 512; ++h) {
      written += std::fprintf(f,
                              "Handle 0x%04X, DMI type 17, 40 bytes\nMemory Device\n\tArray Handle: 0x1000\n"
                              "\tSize: 16 GB\n\tLocator: DIMM_%d\n\tManufacturer: Memory Maker\n"
                              "\tSerial Number: MM-%08d\n\tPart Number: M393A2K40BB1-CRC\n\n",
                              h, h, h);
    }
    std::fprintf(f, "Handle 0x0001, DMI type 1, 27 bytes\nSystem Information\n\tManufacturer: Brontal Systems\n"
                    "\tProduct Name: BX-4200\n\tSerial Number: SN-7Q2K91\n");
    std::fclose(f);
  }
  ~Listing() { ::unlink(m_path.c_str()); }
  const char* path() const { return m_path.c_str(); }

 private:
  std::string m_path;
};

void BM_ServerLaborListing(benchmark::State& state) {
  Listing listing(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    FILE* fp = std::fopen(listing.path(), "re");
    ST_SERVER_HW_INFO hw = CServerLabor::fParseHardware(fp);
    std::fclose(fp);
    benchmark::DoNotOptimize(hw);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 1024);
}
BENCHMARK(BM_ServerLaborListing)->Arg(256)->Arg(512)->Arg(1024);

// The floor: the same read, counting the lines that hold "Handle ".
void BM_CountHandleLines(benchmark::State& state) {
  Listing listing(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    FILE* fp = std::fopen(listing.path(), "re");
    char* line = nullptr;
    size_t cap = 0;
    long count = 0;
    while (::getline(&line, &cap, fp) > 0) {
      if (std::strstr(line, "Handle ") != nullptr) ++count;
    }
    std::free(line);
    std::fclose(fp);
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 1024);
}
BENCHMARK(BM_CountHandleLines)->Arg(256)->Arg(512)->Arg(1024);

// grep -c "Handle " on the file, started and waited for (its start included).
void BM_GrepCount(benchmark::State& state) {
  Listing listing(static_cast<int>(state.range(0)));
  const char* argv[] = {"grep", "-c", "Handle ", listing.path(), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "grep", &quiet, nullptr, const_cast<char* const*>(argv), environ) != 0) {
      state.SkipWithError("grep not started");
      break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&quiet);
  state.SetBytesProcessed(state.iterations() * state.range(0) * 1024);
}
BENCHMARK(BM_GrepCount)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
