// The software distribution labor's write of one 64 KiB piece ("2.5" action 1, the file
// started over each time) beside a plain open, write(2) and close of the same bytes; and the
// file management labor's listing of a folder ("2.10.1.0") beside `ls -ln` of the same folder,
// at 10,000 and 100,000 entries. Run by hand: build-rel/bench/bench_swdlabor
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "orvane/labors/CFileManagementLabor.h"
#include "orvane/labors/CSwdLabor.h"

namespace {

// A run-time tree <tmp>/Orvane/{bin,conf,aproc/temp} with the bin folder as working directory;
// removed at the end.
class MasterTree {
 public:
  MasterTree() {
    char tmpl[] = "/tmp/orv-bench-XXXXXX";
    m_dir = ::mkdtemp(tmpl);
    for (const char* d : {"/Orvane", "/Orvane/bin", "/Orvane/conf", "/Orvane/aproc", "/Orvane/aproc/temp"}) {
      ::mkdir((m_dir + d).c_str(), 0700);
    }
    FILE* f = std::fopen((m_dir + "/Orvane/conf/MasterAgent.conf").c_str(), "w");
    std::fprintf(f, "MASTER_AGENT_HOME_PATH=%s/Orvane/\n", m_dir.c_str());
    std::fclose(f);
    if (::chdir((m_dir + "/Orvane/bin").c_str()) != 0) std::abort();
  }
  ~MasterTree() {
    if (::chdir("/") != 0) std::abort();
    std::system(("rm -rf '" + m_dir + "'").c_str());
  }
  const std::string& dir() const { return m_dir; }

 private:
  std::string m_dir;
};

const std::string kPiece(64 * 1024, 'p');

void BM_SwdWritePiece(benchmark::State& state) {
  MasterTree tree;
  CSwdLabor labor;
  CQapData request;
  request.setPduType(D_PDU_SET);
  request.set_vb("2.5.1.0", D_VB_OCTETSTRING, (tree.dir() + "/target").c_str());
  request.set_vb("2.5.2.0", D_VB_OCTETSTRING, "piece.bin");
  request.set_vb("2.5.3.0", D_VB_UNSIGNED32, "0");
  request.set_vb("2.5.4.0", D_VB_UNSIGNED32, "1");
  request.set_vb_packet("2.5.5.0", kPiece.data(), static_cast<int>(kPiece.size()));
  for (auto _ : state) {
    CQapData reply;
    int count = 0;
    benchmark::DoNotOptimize(labor.fSetOID(&request, 0, &count, &reply));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPiece.size()));
}
BENCHMARK(BM_SwdWritePiece);

void BM_PlainWritePiece(benchmark::State& state) {
  MasterTree tree;
  const std::string path = tree.dir() + "/Orvane/aproc/temp/piece.bin";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    benchmark::DoNotOptimize(::write(fd, kPiece.data(), kPiece.size()));
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPiece.size()));
}
BENCHMARK(BM_PlainWritePiece);

// A folder of n empty files, made once per size.
std::string Folder(MasterTree* tree, int n) {
  const std::string dir = tree->dir() + "/list";
  ::mkdir(dir.c_str(), 0755);
  for (int i = 0; i < n; ++i) {
    const int fd = ::open((dir + "/entry-" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ::close(fd);
  }
  return dir;
}

void BM_FileManagementListing(benchmark::State& state) {
  MasterTree tree;
  const std::string dir = Folder(&tree, static_cast<int>(state.range(0)));
  CFileManagementLabor labor;
  CQapData request;
  request.setPduType(D_PDU_SET);
  request.set_vb("2.10.1.0", D_VB_OCTETSTRING, ("directory\x03\x1F~" + dir + "\x03\x1F~").c_str());
  for (auto _ : state) {
    CQapData reply;
    int count = 0;
    benchmark::DoNotOptimize(labor.fSetOID(&request, 0, &count, &reply));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FileManagementListing)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LsLn(benchmark::State& state) {
  MasterTree tree;
  const std::string dir = Folder(&tree, static_cast<int>(state.range(0)));
  const std::string command = "ls -ln '" + dir + "' > /dev/null";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LsLn)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
