// Peers that go away: a manager that closes and at once connects again, and one whose link
// goes down without a word and that comes back from another address.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "QapClient.h"
#include "TcpFixture.h"

namespace {

double Since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

// The close of the last session is not read yet when the next key exchange comes: the old
// socket is looked at, found closed, and the new connection takes the record.
TEST_F(TcpUnitTest, QuickReconnectsAfterACloseAreAllAccepted) {
  StartMaster(ConnectInManager(kManagerKey1));
  QapClient client;
  for (int n = 0; n < 2000; ++n) {
    ASSERT_EQ(client.Connect(port, kManagerKey1, 1), 1) << n;
    ASSERT_EQ(client.Answer([&] { master.fSelect(); }), 0) << n << "\n" << log.Text().substr(0, 4000);
    client.Close(n % 2 == 1);  // an orderly close, then a reset
  }
  ST_TCPSESSION_LNKLST_* s = master.Manager(kManagerKey1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_nIndex, 1);
  EXPECT_EQ(master.fGetManagerSession()->fGetNodeCnt(), 1);
  EXPECT_FALSE(log.Has("Manager session is already connected"));
}

namespace {

constexpr int kSkip = 77;
constexpr int kAliveSeconds = 2;  // the alive-check interval of this test

int Shell(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()) == 0 ? 0 : 1; }

}  // namespace

// Two network namespaces joined by two links: the master in one, a manager in the other. The
// manager's link goes down without a FIN; the manager comes back over the other link, from
// another address, within twice the alive interval.
TEST_F(TcpUnitTest, ManagerBehindADroppedLinkGetsInAgainFromAnotherAddress) {
  if (::access("/usr/sbin/ip", X_OK) != 0 && ::access("/sbin/ip", X_OK) != 0) GTEST_SKIP() << "no ip command here";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The master's namespace.
    if (::unshare(CLONE_NEWNET) != 0 || Shell("ip link set lo up") != 0) ::_exit(kSkip);
    const int masterNs = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    // The manager's namespace, held by a process that only waits.
    int ready[2];
    if (masterNs < 0 || ::pipe(ready) != 0) ::_exit(kSkip);
    const pid_t holder = ::fork();
    if (holder == 0) {
      char byte = ::unshare(CLONE_NEWNET) == 0 ? 1 : 0;
      if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
      ::pause();
      ::_exit(0);
    }
    char byte = 0;
    if (holder < 0 || ::read(ready[0], &byte, 1) != 1 || byte != 1) ::_exit(kSkip);
    const std::string in = "nsenter -t " + std::to_string(holder) + " -n ";
    const int managerNs = ::open(("/proc/" + std::to_string(holder) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
    int rc = managerNs < 0 ? kSkip : 0;
    for (int link = 1; rc == 0 && link <= 2; ++link) {
      const std::string m = "vm" + std::to_string(link), p = "vp" + std::to_string(link);
      const std::string net = "10.201." + std::to_string(link) + ".";
      rc = Shell("ip link add " + m + " type veth peer name " + p + " netns " + std::to_string(holder)) |
           Shell("ip addr add " + net + "1/24 dev " + m) | Shell("ip link set " + m + " up") |
           Shell(in + "ip addr add " + net + "2/24 dev " + p) | Shell(in + "ip link set " + p + " up") |
           Shell(in + "ip link set lo up");
      if (rc != 0) rc = kSkip;
    }
    if (rc == 0) {
      g_nSocketDeadTime = kAliveSeconds;
      master.Start(tmp, MasterConf(), ConnectInManager(kManagerKey1));
      if (master.fBind() != 1) rc = 10;
    }
    // A manager socket is made in the manager's namespace; everything else runs here.
    auto connect = [&](QapClient& client, const std::string& address) {
      if (::setns(managerNs, CLONE_NEWNET) != 0) return -1;
      const int r = client.Connect(port, kManagerKey1, 1, address);
      if (::setns(masterNs, CLONE_NEWNET) != 0) return -1;
      return r;
    };
    auto lastCheck = std::chrono::steady_clock::now();
    auto pass = [&] {
      master.fSelect();
      master.fRecvAll();
      if (Since(lastCheck) >= kAliveSeconds) {
        master.fSessionAliveRequest();
        lastCheck = std::chrono::steady_clock::now();
      }
    };
    QapClient first;
    if (rc == 0 && (connect(first, "10.201.1.1") != 1 || first.Answer(pass) != 0)) rc = 11;
    // The link goes: no FIN, no reset reaches the master.
    if (rc == 0 && Shell(in + "ip link set vp1 down") != 0) rc = 12;
    const auto down = std::chrono::steady_clock::now();
    double took = -1;
    while (rc == 0 && Since(down) < 3 * kAliveSeconds + 2) {
      QapClient again;
      if (connect(again, "10.201.2.1") != 1) {
        rc = 13;
        break;
      }
      const int answer = again.Answer(pass);
      if (answer == 0) {
        took = Since(down);
        const ST_TCPSESSION_LNKLST_* s = master.Manager(kManagerKey1);
        if (s == nullptr || s->m_nIndex != 1 || s->m_nConnectFlag != 1) rc = 14;
        break;
      }
      const auto retry = std::chrono::steady_clock::now();
      while (Since(retry) < 0.2) pass();
    }
    if (rc == 0 && (took < 0 || took > 2 * kAliveSeconds + 0.5)) rc = 15;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    std::fprintf(stderr, "reconnected after %.2f s\n", took);
    ::_exit(rc);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kSkip) GTEST_SKIP() << "no network namespaces here (needs root, unshare and ip)";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
