// Loopback round trips of a 1-binding GET and its answer between two processes, through
// CNSocket on both sides, beside a plain send/recv echo of the same bytes:
// build-rel/bench/bench_qapsocket (use a build without sanitizers).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "messaging/CNClientSocket.h"

namespace {

CQapData* Get() {
  CQapData* m = new CQapData();
  m->setVersion(1);
  m->setPduType(D_PDU_GET);
  m->setProcessID(4);
  m->set_vb("4.3.24.0", D_VB_INTEGER, "5");
  return m;
}

CQapData* Answer(CQapData* request) {
  CQapData* m = new CQapData();
  m->setVersion(1);
  m->setPduType(D_PDU_RESPONSE);
  m->setProcessID(1);
  m->setRequestID(request->getRequestID());
  m->set_vb("4.3.24.0", D_VB_INTEGER, "123456");
  return m;
}

std::string Bytes(CQapData* m) { return std::string(m->makePacket(), static_cast<size_t>(m->getTotalLength())); }

bool ReadExact(int fd, char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = recv(fd, buf + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// A child process that serves one connection on a loopback listener; the parent's end is
// connected. `qap` 1: the child answers through CNSocket, else it echoes fixed bytes.
struct Server {
  pid_t child = -1;
  int port = 0;

  explicit Server(int qap) {
    const int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(lfd, 1);
    getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    child = fork();
    if (child == 0) {
      const int fd = accept(lfd, nullptr, nullptr);
      if (qap == 1) {
        CNClientSocket s;
        s.fSetSocketFd(fd);
        for (;;) {
          CQapData* in = nullptr;
          const int rc = s.fRcvData(&in);
          if (rc < 0) break;
          if (in == nullptr) continue;
          std::unique_ptr<CQapData> out(Answer(in));
          delete in;
          if (s.fSendData(out.get()) < 0) break;
        }
      } else {
        std::unique_ptr<CQapData> get(Get());
        std::unique_ptr<CQapData> ans(Answer(get.get()));
        const std::string req = Bytes(get.get());
        const std::string rsp = Bytes(ans.get());
        std::string buf(req.size(), '\0');
        while (ReadExact(fd, &buf[0], buf.size())) {
          if (send(fd, rsp.data(), rsp.size(), MSG_NOSIGNAL) <= 0) break;
        }
      }
      _exit(0);
    }
    close(lfd);
  }
  ~Server() {
    if (child > 0) waitpid(child, nullptr, 0);
  }
};

void BM_CNSocketGetRoundTrip(benchmark::State& state) {
  Server server(1);
  CNClientSocket s;
  if (s.fConnect(const_cast<char*>("127.0.0.1"), server.port) != 1) {
    state.SkipWithError(s.fGetErrorMsg());
    return;
  }
  std::unique_ptr<CQapData> get(Get());
  for (auto _ : state) {
    s.fSendData(get.get());
    CQapData* in = nullptr;
    while (s.fRcvData(&in) == 0) {
    }
    benchmark::DoNotOptimize(in);
    delete in;
  }
  state.SetItemsProcessed(state.iterations());
  s.fCloseSocketFd();
}
BENCHMARK(BM_CNSocketGetRoundTrip)->UseRealTime();

void BM_PlainEchoRoundTrip(benchmark::State& state) {
  Server server(0);
  CNClientSocket s;  // the same socket options; plain calls below
  if (s.fConnect(const_cast<char*>("127.0.0.1"), server.port) != 1) {
    state.SkipWithError(s.fGetErrorMsg());
    return;
  }
  std::unique_ptr<CQapData> get(Get());
  std::unique_ptr<CQapData> ans(Answer(get.get()));
  const std::string req = Bytes(get.get());
  std::string buf(Bytes(ans.get()).size(), '\0');
  const int fd = s.fGetSocketFd();
  for (auto _ : state) {
    send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    ReadExact(fd, &buf[0], buf.size());
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetItemsProcessed(state.iterations());
  s.fCloseSocketFd();
}
BENCHMARK(BM_PlainEchoRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
