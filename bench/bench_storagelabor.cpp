// Disk I/O and file-system labors: the disk labor's direct gather over generated diskstats of
// 16, 256 and 4,096 disks (GTR_DISK_MAX_FLAG 0, every disk a row) beside reading and parsing the
// same file; the file-system labor's gather over 300 and 10,000 mount entries (directories of
// one scratch file system, counted through the monitoring thread) beside a bare statfs64 loop
// over the same paths; and, live, one gather of each labor on this host beside running
// iostat -dx and df -k. build/bench/bench_storagelabor (use a build without sanitizers).
// Instruction counts: "bench_storagelabor --count N MODE" (MODE gather or floor) runs ten disk
// passes over N disks inside CountedPasses; run it under
// valgrind --tool=callgrind --toggle-collect='*CountedPasses*' and divide by 10 * N.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "common/FileIo.h"
#include "labors/host/CDiskIOLabor.h"
#include "labors/host/CFileSystemLabor.h"
#include "labors/host/HostLaborSettings.h"
#include "metrics/CMM_FS_Info.h"
#include "metrics/DiskParsers.h"
#include "metrics/MetricGlobals.h"
#include "unit/UnitFlags.h"

namespace {

void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  chmod(path.c_str(), mode);
}

// A scratch run-time tree (the timed runner, the partition script, aproc/shell) with the host
// root beside it; the working directory moves to its bin. Removed when the run ends.
struct Scratch {
  std::string dir;
  std::string root;
  Scratch() {
    char tmpl[] = "/tmp/orv-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    dir = tmpl;
    root = dir + "/root";
    for (const char* d : {"/root/proc", "/root/etc", "/utils/ETC", "/TAVAgent/bin/shell/LINUX", "/TAVAgent/aproc/shell",
                          "/mnt"}) {
      std::filesystem::create_directories(dir + d);
    }
    WriteFile(dir + "/utils/ETC/Runto", "#!/bin/sh\nshift\nexec \"$@\"\n", 0755);
    WriteFile(dir + "/TAVAgent/bin/shell/LINUX/partitions.sh", "#!/bin/sh\nexec cat '" + root + "/proc/partitions'\n",
              0755);
    if (chdir((dir + "/TAVAgent/bin").c_str()) != 0) std::abort();
  }
  ~Scratch() {
    if (chdir("/") != 0) {
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Diskstats and a partition table of n whole disks (sd-style names on minors 0, 16, 32, ...).
void Disks(const Scratch& s, int n, int pass) {
  std::string stats;
  std::string parts = "major minor  #blocks  name\n\n";
  for (int i = 0; i < n; ++i) {
    const std::string name = "sd" + std::to_string(i);
    const unsigned long long k = static_cast<unsigned long long>(pass) * static_cast<unsigned long long>(i + 1);
    char line[256];
    std::snprintf(line, sizeof(line), "%4d %7d %s %llu 0 %llu 0 %llu 0 %llu 0 0 %llu 0 0 0 0 0 0 0\n", 8 + i / 16,
                  (i % 16) * 16, name.c_str(), k * 10, k * 80, k * 20, k * 160, k % 1000);
    stats += line;
    std::snprintf(line, sizeof(line), "%4d %8d %10d %s\n", 8 + i / 16, (i % 16) * 16, 488386584, name.c_str());
    parts += line;
  }
  WriteFile(s.root + "/proc/diskstats", stats);
  WriteFile(s.root + "/proc/partitions", parts);
}

// A disk labor on n generated disks with its table built and its first sample taken.
std::unique_ptr<CDiskIOLabor> DiskLabor(const Scratch& s, int n) {
  Disks(s, n, 1);
  g_nDiskMaxGatherCnt = 0;
  auto labor = std::make_unique<CDiskIOLabor>();
  labor->fSetRoot(s.root.c_str());
  while (labor->m_nIsLnkList != 1) {
    labor->fINVGatherStart(nullptr);
    usleep(1000);
  }
  g_nRealFlag = 1;
  labor->fTAVGatherStart(nullptr);
  Disks(s, n, 2);
  return labor;
}

// Reading the counter file and parsing every line: the floor of a pass.
size_t Floor(const std::string& path, std::string* text) {
  fgReadWholeFile(path.c_str(), text);
  size_t lines = 0;
  const char* p = text->data();
  const char* end = p + text->size();
  while (p < end) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* lineEnd = eol != nullptr ? eol : end;
    ST_DISK_LINE l;
    if (fgParseDiskLine(p, static_cast<size_t>(lineEnd - p), DISK_LAYOUT_26, &l) == DISK_LINE_VALUES &&
        fgDiskLineTaken(l, DISK_LINE_VALUES, DISK_LAYOUT_26)) {
      ++lines;
    }
    p = eol != nullptr ? eol + 1 : end;
  }
  return lines;
}

void BM_DiskDirectGather(benchmark::State& state) {
  Scratch s;
  auto labor = DiskLabor(s, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(labor->fTAVGatherStart(nullptr));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DiskDirectGather)->Arg(16)->Arg(256)->Arg(4096)->Complexity(benchmark::oN);

// The reader's list-mode pass alone, which the gather starts with.
void BM_DiskReaderPass(benchmark::State& state) {
  Scratch s;
  Disks(s, static_cast<int>(state.range(0)), 2);
  g_nDiskMaxGatherCnt = 0;
  CMM_IO_Info io;
  io.fSetHostRoot(s.root.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(io.fMGetIoStat(5.0, 1, -1));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DiskReaderPass)->Arg(16)->Arg(256)->Arg(4096)->Complexity(benchmark::oN);

void BM_DiskReadAndParse(benchmark::State& state) {
  Scratch s;
  Disks(s, static_cast<int>(state.range(0)), 2);
  std::string text;
  for (auto _ : state) benchmark::DoNotOptimize(Floor(s.root + "/proc/diskstats", &text));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DiskReadAndParse)->Arg(16)->Arg(256)->Arg(4096)->Complexity(benchmark::oN);

// n mount entries over directories of the scratch file system.
std::vector<std::string> Mounts(const Scratch& s, int n) {
  std::vector<std::string> dirs;
  std::string mtab;
  for (int i = 0; i < n; ++i) {
    const std::string d = s.dir + "/mnt/m" + std::to_string(i);
    mkdir(d.c_str(), 0755);
    dirs.push_back(d);
    mtab += "/dev/bench" + std::to_string(i) + " " + d + " ext4 rw 0 0\n";
  }
  WriteFile(s.root + "/etc/mtab", mtab);
  return dirs;
}

void BM_FsGather(benchmark::State& state) {
  Scratch s;
  Mounts(s, static_cast<int>(state.range(0)));
  CFileSystemLabor labor;
  labor.fSetRoot(s.root.c_str());
  labor.fINVGatherStart(nullptr);
  g_nRealFlag = 1;
  for (auto _ : state) benchmark::DoNotOptimize(labor.fTAVGatherStart(nullptr));
}
BENCHMARK(BM_FsGather)->Arg(300)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The reader's record pass alone over the same entries, which the monitoring thread runs.
void BM_FsReaderPass(benchmark::State& state) {
  Scratch s;
  Mounts(s, static_cast<int>(state.range(0)));
  CMM_FS_Info fs;
  fs.fSetHostRoot(s.root.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(fs.fMGetFileSys());
}
BENCHMARK(BM_FsReaderPass)->Arg(300)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_StatfsLoop(benchmark::State& state) {
  Scratch s;
  const std::vector<std::string> dirs = Mounts(s, static_cast<int>(state.range(0)));
  struct statfs64 st;
  for (auto _ : state) {
    for (const std::string& d : dirs) benchmark::DoNotOptimize(statfs64(d.c_str(), &st));
  }
}
BENCHMARK(BM_StatfsLoop)->Arg(300)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Live, this host: one gather of each labor, and the tools run as processes.
void BM_LiveDiskGather(benchmark::State& state) {
  Scratch s;
  WriteFile(s.dir + "/TAVAgent/bin/shell/LINUX/partitions.sh", "#!/bin/sh\nexec cat /proc/partitions\n", 0755);
  g_nDiskMaxGatherCnt = 0;
  CDiskIOLabor labor;
  while (labor.m_nIsLnkList != 1) {
    labor.fINVGatherStart(nullptr);
    usleep(1000);
  }
  g_nRealFlag = 1;
  labor.fTAVGatherStart(nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(labor.fTAVGatherStart(nullptr));
}
BENCHMARK(BM_LiveDiskGather)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_LiveFsGather(benchmark::State& state) {
  Scratch s;
  CFileSystemLabor labor;
  labor.fINVGatherStart(nullptr);
  g_nRealFlag = 1;
  for (auto _ : state) benchmark::DoNotOptimize(labor.fTAVGatherStart(nullptr));
}
BENCHMARK(BM_LiveFsGather)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_LiveTool(benchmark::State& state, const char* command) {
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command));
}
BENCHMARK_CAPTURE(BM_LiveTool, iostat_dx, "iostat -dx > /dev/null")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LiveTool, df_k, "df -k > /dev/null")->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

// Ten disk passes over n disks: the labor's direct gather, or the floor.
extern "C" __attribute__((noinline)) void CountedPasses(CDiskIOLabor* labor, const std::string* path, int floor) {
  std::string text;
  for (int i = 0; i < 10; ++i) {
    if (floor != 0) {
      benchmark::DoNotOptimize(Floor(*path, &text));
    } else {
      benchmark::DoNotOptimize(labor->fTAVGatherStart(nullptr));
    }
  }
}

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--count") == 0) {
    Scratch s;
    auto labor = DiskLabor(s, std::atoi(argv[2]));
    labor->fTAVGatherStart(nullptr);  // both passes warm
    const std::string path = s.root + "/proc/diskstats";
    CountedPasses(labor.get(), &path, std::strcmp(argv[3], "floor") == 0 ? 1 : 0);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
