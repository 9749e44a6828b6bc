// The NFS server check, run inside private network namespaces so that it talks only to a
// loopback of its own: without a portmapper, with rpcbind but no NFS, and with a stand-in NFS
// service registered at rpcbind.
#include <arpa/inet.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "common/NfsCheck.h"
#include "support/NetNamespace.h"

#include <rpc/rpc.h>
// after rpc.h, which defines the types they use
#include <rpc/pmap_clnt.h>

namespace {

constexpr int kSkip = 77;
constexpr const char* kRpcbind = "/usr/sbin/rpcbind";

// Runs body in a child process with a network namespace of its own (and, with privateRun,
// a private /run for rpcbind's socket and state). The child's exit code is body's result;
// kSkip when the namespace can't be made here.
int InNamespace(bool privateRun, const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    int flags = CLONE_NEWNET | (privateRun ? CLONE_NEWNS : 0);
    if (unshare(flags) != 0) _exit(kSkip);
    if (privateRun && (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                       mount("none", "/run", "tmpfs", 0, nullptr) != 0)) {
      _exit(kSkip);
    }
    if (!LoopbackUp()) _exit(kSkip);
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Starts rpcbind in the foreground and waits until its portmapper answers.
pid_t StartRpcbind() {
  pid_t pid = fork();
  if (pid == 0) {
    execl(kRpcbind, kRpcbind, "-f", "-w", static_cast<char*>(nullptr));
    _exit(127);
  }
  auto start = std::chrono::steady_clock::now();
  while (Seconds(start) < 10) {
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(111);
    // pmap_getport answers 0 for an unknown program once the portmapper is up.
    if (pmap_getport(&addr, PMAPPROG, PMAPVERS, IPPROTO_UDP) == 111) return pid;
    usleep(20000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

void NullProcedure(struct svc_req* req, SVCXPRT* xprt) {
  if (req->rq_proc == NULLPROC) {
    svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void)), nullptr);
  } else {
    svcerr_noproc(xprt);
  }
}

// A stand-in NFS version 2 service that answers only its null procedure, registered at the
// portmapper. Returns its pid once registered.
pid_t StartNfsStandIn() {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    SVCXPRT* xprt = svcudp_create(RPC_ANYSOCK);
    if (xprt == nullptr || !svc_register(xprt, 100003, 2, NullProcedure, IPPROTO_UDP)) _exit(1);
    char ok = 1;
    (void)!write(ready[1], &ok, 1);
    close(ready[1]);
    svc_run();
    _exit(0);
  }
  close(ready[1]);
  char ok = 0;
  bool registered = read(ready[0], &ok, 1) == 1;
  close(ready[0]);
  if (!registered) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

void Stop(pid_t pid) {
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace

TEST(NfsCheck, ResolvesDottedTextAndHostNames) {
  struct sockaddr_in addr;
  ASSERT_EQ(get_inaddr(&addr, "10.1.2.3"), 1);
  EXPECT_EQ(addr.sin_family, AF_INET);
  EXPECT_EQ(addr.sin_port, 0);
  EXPECT_EQ(ntohl(addr.sin_addr.s_addr), 0x0A010203u);
  ASSERT_EQ(get_inaddr(&addr, "localhost"), 1);  // from the hosts file
  EXPECT_EQ(ntohl(addr.sin_addr.s_addr) >> 24, 127u);
  EXPECT_EQ(get_inaddr(&addr, nullptr), 0);
}

TEST(NfsCheck, NoPortmapperGivesZeroWithinItsTimeLimit) {
  int rc = InNamespace(false, [] {
    auto start = std::chrono::steady_clock::now();
    if (chknfsmnt("127.0.0.1:/export/home") != 0) return 1;
    if (Seconds(start) > 3.0) return 2;
    if (chknfsmnt("no-such-host.invalid:/x") != 0) return 3;  // no resolver in here
    if (chknfsmnt("") != 0 || chknfsmnt(nullptr) != 0) return 4;
    return 0;
  });
  if (rc == kSkip) GTEST_SKIP() << "no private network namespace here (needs root and unshare)";
  EXPECT_EQ(rc, 0);
}

TEST(NfsCheck, AnswersOnlyWhenNfsIsRegisteredAndAlive) {
  if (access(kRpcbind, X_OK) != 0) GTEST_SKIP() << "rpcbind is not installed";
  int rc = InNamespace(true, [] {
    pid_t rpcbind = StartRpcbind();
    if (rpcbind < 0) return kSkip;
    int result = 0;
    auto start = std::chrono::steady_clock::now();
    if (chknfsmnt("127.0.0.1:/export") != 0) result = 10;  // portmapper answers port 0
    if (result == 0 && Seconds(start) > 3.0) result = 11;
    pid_t nfs = result == 0 ? StartNfsStandIn() : -1;
    if (result == 0 && nfs < 0) result = 12;
    if (result == 0 && chknfsmnt("127.0.0.1:/export") != 1) result = 13;
    if (result == 0 && chknfsmnt("localhost:/export/data") != 1) result = 14;
    Stop(nfs);
    // The service is gone but still registered: the null call times out.
    if (result == 0 && chknfsmnt("127.0.0.1:/export") != 0) result = 15;
    Stop(rpcbind);
    return result;
  });
  if (rc == kSkip) GTEST_SKIP() << "no private network and mount namespace with rpcbind here";
  EXPECT_EQ(rc, 0);
}
