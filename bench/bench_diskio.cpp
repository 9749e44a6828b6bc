// Disk I/O and HBA readers on generated /proc and /sys trees: a string-mode pass over 100,
// 1,000 and 10,000 disks and a push pass over 10,000, each beside the floor of parsing the same
// diskstats text alone (and of reading and parsing it); an HBA pass over 256 ports beside
// reading their 1,536 files. build/bench/bench_diskio (use a build without sanitizers).
// Instruction counts, which a loaded machine does not blur: "bench_diskio --count N MODE" runs
// ten passes over N disks (MODE poll, push, or floor: parsing the same texts alone) after two
// passes that lay counters down, inside CountedPasses; run it under
// valgrind --tool=callgrind --toggle-collect='*CountedPasses*' and divide the total by 10 * N.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "HostBench.h"
#include "common/Clock.h"
#include "metrics/CMM_HBA_Info.h"
#include "metrics/CMM_IO_Info.h"
#include "metrics/CSSUtil.h"
#include "metrics/DiskParsers.h"
#include "metrics/MetricGlobals.h"

namespace {

void WriteFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Scratch directories of the run, removed when it ends.
std::vector<std::string>& ScratchDirs() {
  static std::vector<std::string> dirs;
  return dirs;
}

std::string MakeDir() {
  char tmpl[] = "/tmp/orv-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  ScratchDirs().push_back(tmpl);
  return tmpl;
}

void RemoveScratch() {
  for (const std::string& d : ScratchDirs()) {
    std::error_code ec;
    std::filesystem::remove_all(d, ec);
  }
}

// 6.x diskstats of n whole disks named sda, sdb, ..., sdaa, ... (one per major and minor 0),
// every counter the pass number times a per-disk step.
std::string Diskstats(int n, int pass) {
  std::string text;
  char line[256];
  for (int i = 0; i < n; ++i) {
    char name[16] = "sd";
    int k = i;
    char letters[8];
    int len = 0;
    do {
      letters[len++] = static_cast<char>('a' + k % 26);
      k = k / 26 - 1;
    } while (k >= 0);
    for (int j = 0; j < len; ++j) name[2 + j] = letters[len - 1 - j];
    name[2 + len] = '\0';
    const unsigned long long s = static_cast<unsigned long long>(pass) * static_cast<unsigned long long>(i + 7);
    std::snprintf(line, sizeof(line), "%4d %7d %s %llu 12 %llu 3456 %llu 34 %llu 7890 0 %llu %llu 0 0 0 0 88 99\n",
                  8 + i, 0, name, s * 13, s * 104, s * 29, s * 232, s * 3 % 4000, s * 11);
    text += line;
  }
  return text;
}

// Two roots holding consecutive samples of n disks.
struct DiskRoots {
  std::string t0, t1;
  std::string text;
  explicit DiskRoots(int n) {
    t0 = MakeDir();
    t1 = MakeDir();
    mkdir((t0 + "/proc").c_str(), 0755);
    mkdir((t1 + "/proc").c_str(), 0755);
    WriteFile(t0 + "/proc/diskstats", Diskstats(n, 1));
    text = Diskstats(n, 2);
    WriteFile(t1 + "/proc/diskstats", text);
  }
};

void Pass(benchmark::State& state, int realMode) {
  const int n = static_cast<int>(state.range(0));
  DiskRoots roots(n);
  StepClock clock;
  fgClockSet(&clock);
  g_nDiskStrType = 1;
  CMM_IO_Info io;
  io.fSetOsVersion(6, 1, 0);
  io.fSetHostRoot(roots.t0.c_str());
  io.fMGetIoStat(60.0, 2, realMode);  // the first string pass only lays counters down
  int i = 0;
  for (auto _ : state) {
    io.fSetHostRoot((++i & 1) ? roots.t1.c_str() : roots.t0.c_str());
    benchmark::DoNotOptimize(io.fMGetIoStat(60.0, 2, realMode));
  }
  if ((realMode > 0 ? io.fGetDiskPushCnt() : io.fGetDiskTAVCnt()) == 0) state.SkipWithError("no rows");
  fgClockSet(nullptr);
  g_nDiskStrType = 0;
  state.SetItemsProcessed(state.iterations() * n);
  state.SetComplexityN(n);
}

void BM_DiskStringPass(benchmark::State& state) { Pass(state, -1); }
BENCHMARK(BM_DiskStringPass)->Arg(100)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN);

void BM_DiskPushPass(benchmark::State& state) { Pass(state, 1); }
BENCHMARK(BM_DiskPushPass)->Arg(10000);

// Every line of a diskstats text through the parser.
unsigned long long ParseAll(const std::string& text) {
  const char* p = text.data();
  const char* end = p + text.size();
  unsigned long long sum = 0;
  while (p < end) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* lineEnd = eol != nullptr ? eol : end;
    ST_DISK_LINE d;
    fgParseDiskLine(p, static_cast<size_t>(lineEnd - p), DISK_LAYOUT_26, &d);
    sum += d.m_ulReads;
    p = eol != nullptr ? eol + 1 : end;
  }
  return sum;
}

// The floor: every line of the same text through the parser, nothing else.
void BM_DiskParseFloor(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string text = Diskstats(n, 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseAll(text));
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DiskParseFloor)->Arg(100)->Arg(1000)->Arg(10000);

// Reading the file and parsing it: what any pass must do at least.
void BM_DiskReadParseFloor(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DiskRoots roots(n);
  const std::string path = roots.t1 + "/proc/diskstats";
  std::string text;
  for (auto _ : state) {
    CSSUtil::fFile2Str(path.c_str(), &text);
    benchmark::DoNotOptimize(ParseAll(text));
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DiskReadParseFloor)->Arg(100)->Arg(1000)->Arg(10000);

// An fc_host tree of n ports.
std::string HbaRoot(int n) {
  const std::string root = MakeDir();
  WriteHbaTree(root, n);
  return root;
}

void BM_HbaPass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string root = HbaRoot(n);
  StepClock clock;
  fgClockSet(&clock);
  CMM_HBA_Info hba;
  hba.fSetHostRoot(root.c_str());
  hba.fGatherHBATav();  // the first pass only lays readings down
  for (auto _ : state) benchmark::DoNotOptimize(hba.fGatherHBATav());
  if (hba.fGetHBACount() != n) state.SkipWithError("missing rows");
  fgClockSet(nullptr);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_HbaPass)->Arg(256);

// The floor: open, read and close the same 1,536 files.
void BM_HbaReadFilesFloor(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string root = HbaRoot(n);
  std::vector<std::string> paths;
  for (int i = 0; i < n; ++i) {
    for (const char* f : kHbaFiles) paths.push_back(root + "/sys/class/fc_host/host" + std::to_string(i) + "/" + f);
  }
  char buf[257];
  for (auto _ : state) {
    long total = 0;
    for (const std::string& p : paths) {
      int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
      total += read(fd, buf, 256);
      close(fd);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_HbaReadFilesFloor)->Arg(256);

// Ten passes (mode 0: the parse floor over the same two texts, 1: poll, 2: push) of an
// object that has laid its counters down; the texts alternate as in the timed passes.
__attribute__((noinline)) unsigned long long CountedPasses(CMM_IO_Info* io, const DiskRoots& roots,
                                                           const std::string& t0, int mode) {
  unsigned long long sum = 0;
  for (int r = 0; r < 10; ++r) {
    if (mode == 0) {
      sum += ParseAll((r & 1) ? t0 : roots.text);
    } else {
      io->fSetHostRoot((r & 1) ? roots.t0.c_str() : roots.t1.c_str());
      sum += io->fMGetIoStat(60.0, 2, mode == 2 ? 1 : -1) != nullptr ? 1 : 0;
    }
  }
  return sum;
}

int Count(int n, const char* mode) {
  const int m = std::strcmp(mode, "floor") == 0 ? 0 : std::strcmp(mode, "push") == 0 ? 2 : 1;
  DiskRoots roots(n);
  const std::string t0 = Diskstats(n, 1);
  StepClock clock;
  fgClockSet(&clock);
  g_nDiskStrType = 1;
  CMM_IO_Info io;
  io.fSetOsVersion(6, 1, 0);
  for (const std::string* root : {&roots.t0, &roots.t1}) {
    io.fSetHostRoot(root->c_str());
    io.fMGetIoStat(60.0, 2, m == 2 ? 1 : -1);
  }
  const unsigned long long r = CountedPasses(&io, roots, t0, m);
  std::printf("%d disks, %s: %llu (rows %d, push rows %d)\n", n, mode, r, io.fGetDiskTAVCnt(), io.fGetDiskPushCnt());
  fgClockSet(nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--count") == 0) {
    const int r = Count(std::atoi(argv[2]), argv[3]);
    RemoveScratch();
    return r;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RemoveScratch();
  return 0;
}
