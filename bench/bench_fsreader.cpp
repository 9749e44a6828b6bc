// File-system reader: a table pass over generated mount tables of 100, 1,000 and 10,000
// entries through the statfs seam, beside getmntent over the same file (the floor); and on
// this machine's mounts, one pass beside df -k over the same mounts (df's CPU time, from
// wait4, is the manual time of BM_DfLive).
// Run: build-rel/bench/bench_fsreader (a build without sanitizers).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <mntent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "metrics/CMM_FS_Info.h"

namespace {

// A temporary run-time tree (bin and aproc/shell, for the NFS list) and a host root whose
// etc/mtab holds n entries; the process works from the tree's bin folder.
struct Tree {
  std::string dir;
  explicit Tree(int n) {
    char tmpl[] = "/tmp/orv-bench-fs-XXXXXX";
    dir = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
    for (const char* d : {"/bin", "/aproc", "/aproc/shell", "/root", "/root/etc"}) mkdir((dir + d).c_str(), 0755);
    std::string text;
    char line[256];
    for (int i = 0; i < n; ++i) {
      std::snprintf(line, sizeof line,
                    "/dev/mapper/vg%02d-lv%05d /srv/data/volume%05d xfs "
                    "rw,relatime,attr2,inode64,logbufs=8,logbsize=32k,noquota 0 0\n",
                    i % 50, i, i);
      text += line;
    }
    FILE* f = std::fopen(mtab().c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    if (chdir((dir + "/bin").c_str()) != 0) std::fprintf(stderr, "chdir failed\n");
  }
  ~Tree() {
    if (chdir("/") != 0) return;
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  std::string root() const { return dir + "/root"; }
  std::string mtab() const { return dir + "/root/etc/mtab"; }
};

int FakeStatfs(const char*, struct statfs64* st) {
  std::memset(st, 0, sizeof *st);
  st->f_bsize = st->f_frsize = 4096;
  st->f_blocks = 26214400;
  st->f_bfree = 13107200;
  st->f_bavail = 12000000;
  st->f_files = 6553600;
  st->f_ffree = 6000000;
  return 0;
}

// One pass of the given form per iteration over a generated table of state.range(0) entries.
void Pass(benchmark::State& state, bool table) {
  Tree tree(static_cast<int>(state.range(0)));
  CMM_FS_Info fs;
  fs.fSetHostRoot(tree.root().c_str());
  fs.fSetStatfs(FakeStatfs);
  for (auto _ : state) {
    if (table) {
      benchmark::DoNotOptimize(fs.fGetFileSystem());
    } else {
      benchmark::DoNotOptimize(fs.fMGetFileSys());
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
void BM_FsTablePass(benchmark::State& state) { Pass(state, true); }
void BM_FsRecordPass(benchmark::State& state) { Pass(state, false); }
BENCHMARK(BM_FsTablePass)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_FsRecordPass)->Arg(100)->Arg(1000)->Arg(10000);

// The floor: the C library's mount-table reader over the same file, doing nothing else.
void BM_Getmntent(benchmark::State& state) {
  Tree tree(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    FILE* f = setmntent(tree.mtab().c_str(), "r");
    int n = 0;
    while (struct mntent* e = getmntent(f)) n += e->mnt_dir[0] == '/' ? 1 : 0;
    endmntent(f);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Getmntent)->Arg(100)->Arg(1000)->Arg(10000);

// This machine's mounts: one table pass of the reader (real mount table, real statfs64).
void BM_FsTablePassLive(benchmark::State& state) {
  Tree tree(0);
  CMM_FS_Info fs;
  int rows = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rows = fs.fGetFileSystem());
  state.SetLabel(std::to_string(rows) + " file systems");
}
BENCHMARK(BM_FsTablePassLive);

// df -k over the mounts the reader lists; the manual time is df's own CPU time.
void BM_DfLive(benchmark::State& state) {
  Tree tree(0);
  CMM_FS_Info fs;
  std::vector<std::string> args = {"df", "-k", "--"};
  if (fs.fMGetFileSys() != nullptr) {
    while (ST_FS* r = fs.fMGetFileSysNext()) args.push_back(r->l_strFSname);
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execvp("df", argv.data());
      _exit(127);
    }
    int status = 0;
    struct rusage ru;
    wait4(pid, &status, 0, &ru);
    state.SetIterationTime(static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6);
  }
  state.SetLabel(std::to_string(args.size() - 3) + " file systems, df's CPU time");
}
BENCHMARK(BM_DfLive)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
