// Gatherer-side costs of the module agent's outputs: one data-buffer record with 1, 20 and 99
// files of the family in the directory (every call scans it), beside a plain append of the
// same record as the floor; one push packet built and sent to a reader on 127.0.0.1.
// Run by hand: build-rel/bench/bench_agentio (works in a temporary folder it removes).
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "common/BufFile.h"
#include "messaging/CRSocket.h"
#include "messaging/CRealData.h"

namespace {

std::string g_strDir;
const char kOid[] = "4.3.24.0";
const char kValue[] = "cpu0\x03\x1f^12.5\x03\x1f^3.1\x03\x1f^84.4";

// A buffer directory with files-1 older files of the family; the working directory is its bin.
void FreshBuffer(int files) {
  std::filesystem::remove_all(g_strDir + "/buffer");
  std::filesystem::create_directories(g_strDir + "/buffer");
  for (int i = 1; i < files; ++i) {
    FILE* f = std::fopen((g_strDir + "/buffer/20000101-BUF_" + std::to_string(i) + ".buf").c_str(), "w");
    if (f != nullptr) std::fclose(f);
  }
}

void BM_BufFileWrite(benchmark::State& state) {
  FreshBuffer(static_cast<int>(state.range(0)));
  g_nDataBufferSaveMaxSize = 1024;  // no rollover during the run
  for (auto _ : state) benchmark::DoNotOptimize(fgBufFileWrite("CPU", kOid, kValue));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BufFileWrite)->Arg(1)->Arg(20)->Arg(99);

void BM_AppendFloor(benchmark::State& state) {
  FreshBuffer(1);
  const std::string path = g_strDir + "/buffer/floor.buf";
  const std::string rec = std::string("1797243072\x03\x1f^") + kOid + "\x03\x1f^" + kValue + "\x03\x1f^\x03\x1f]\n";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    benchmark::DoNotOptimize(::write(fd, rec.data(), rec.size()));
    ::close(fd);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendFloor);

void BM_PushPacket(benchmark::State& state) {
  const int lsn = ::socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  ::bind(lsn, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  ::listen(lsn, 1);
  ::getsockname(lsn, reinterpret_cast<sockaddr*>(&a), &len);
  std::thread reader([lsn] {
    const int c = ::accept(lsn, nullptr, nullptr);
    char buf[65536];
    while (::read(c, buf, sizeof(buf)) > 0) {
    }
    ::close(c);
  });
  CRClientSocket sock;
  sock.fConnect("127.0.0.1", ntohs(a.sin_port));
  const std::string text(static_cast<size_t>(state.range(0)), 'v');
  for (auto _ : state) {
    CRealData data;
    data.setSysTime(1797243072);
    data.setProcessID(4);
    data.setData(text.data(), static_cast<int>(text.size()));
    data.makePacket();
    benchmark::DoNotOptimize(sock.fSendData(&data));
  }
  sock.fCloseSocketFd();
  reader.join();
  ::close(lsn);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size() + 12));
}
BENCHMARK(BM_PushPacket)->Arg(200)->Arg(8000);

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/orv-bench-agentio-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  g_strDir = tmpl;
  std::filesystem::create_directories(g_strDir + "/bin");
  if (::chdir((g_strDir + "/bin").c_str()) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(g_strDir);
  return 0;
}
