// The address probe hostaddr beside `ip route get` (the loopback, and a veth peer in a second
// network namespace), its connect failures (refused, no answer within 5 seconds) and its
// argument errors.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ToolTest.h"
#include "UpdateTree.h"
#include "common/CommonUtil.h"
#include "support/TempDir.h"

namespace {

const std::string kProgram = ORV_HOSTADDR_PROGRAM;

// Runs hostaddr with args: exit status, standard output and error.
int RunHostaddr(const TempDir& tmp, const std::vector<std::string>& args, std::string* out, std::string* err) {
  std::string line = fgShellWord(kProgram);
  for (const std::string& a : args) line += " " + fgShellWord(a);
  const int rc = Sh(line + " > " + fgShellWord(tmp.file("out.txt")) + " 2> " + fgShellWord(tmp.file("err.txt")));
  *out = ReadFile(tmp.file("out.txt"));
  *err = ReadFile(tmp.file("err.txt"));
  return rc;
}

// A TCP listener on 127.0.0.1 with the given backlog; its port in *port.
int Listener(int backlog, int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// The word after " src " in `ip route get` output.
std::string RouteSource(const std::string& route) {
  const size_t at = route.find(" src ");
  if (at == std::string::npos) return "";
  return route.substr(at + 5, route.find_first_of(" \n", at + 5) - at - 5);
}

// A failure line with its time field (the digits in the leading brackets) emptied; "?" when
// the field is not there.
std::string WithoutTime(const std::string& line) {
  const size_t close = line.find(']');
  if (line.empty() || line[0] != '[' || close == std::string::npos || close == 1 ||
      line.find_first_not_of("0123456789", 1) != close) {
    return "?";
  }
  return "[" + line.substr(close);
}

TEST(Hostaddr, LoopbackBesideIpRoute) {
  TempDir tmp;
  int port = 0;
  const int fd = Listener(8, &port);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(Sh("ip route get 127.0.0.1 > " + fgShellWord(tmp.file("route"))), 0);
  const std::string src = RouteSource(ReadFile(tmp.file("route")));
  ASSERT_EQ(src, "127.0.0.1");
  std::string out, err;
  EXPECT_EQ(RunHostaddr(tmp, {"127.0.0.1", std::to_string(port)}, &out, &err), 0);
  EXPECT_EQ(out, "LOCALIP=" + src);
  EXPECT_EQ(err, "");
  ::close(fd);
}

// From a namespace with one end of a veth pair to a listener on the other end, in a second
// namespace: the local end's address, as `ip route get` names it.
TEST(Hostaddr, VethPeerInASecondNamespace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for unshare -n -m and ip netns";
  if (Sh("unshare -n -m true 2>/dev/null") != 0) GTEST_SKIP() << "unshare -n -m is not allowed here";
  TempDir tmp;
  const std::string out = tmp.file("out/");
  ASSERT_EQ(Sh("mkdir -p " + fgShellWord(out)), 0);
  const std::string listener =
      "import socket,sys\ns=socket.socket()\ns.bind(('10.78.0.2',7001))\ns.listen(4)\n"
      "open(sys.argv[1],'w').close()\ns.settimeout(20)\nc,_=s.accept()\n";
  tmp.write("listen.py", listener);
  // The named namespace lives in a private /run/netns of this mount namespace.
  const std::string inner =
      "set -e\nmkdir -p /run/netns\nmount -t tmpfs tmpfs /run/netns\nip link set lo up\n"
      "ip netns add peer\nip link add v0 type veth peer name v1\nip link set v1 netns peer\n"
      "ip addr add 10.78.0.1/24 dev v0\nip link set v0 up\n"
      "ip netns exec peer ip addr add 10.78.0.2/24 dev v1\nip netns exec peer ip link set v1 up\n"
      "ip netns exec peer ip link set lo up\n"
      "ip netns exec peer timeout 30 python3 " + fgShellWord(tmp.file("listen.py")) + " " + fgShellWord(out + "ready") +
      " &\n"
      "n=0; while [ ! -e " + fgShellWord(out + "ready") + " ] && [ $n -lt 300 ]; do sleep 0.1; n=$((n+1)); done\n"
      "ip route get 10.78.0.2 > " + fgShellWord(out + "route") + "\n" +
      fgShellWord(kProgram) + " 10.78.0.2 7001 > " + fgShellWord(out + "addr") + " 2>&1\n"
      "wait\nip netns del peer\n";
  const std::string innerFile = tmp.write("inner.sh", inner);
  ASSERT_EQ(Sh("unshare -n -m sh " + fgShellWord(innerFile)), 0);
  const std::string src = RouteSource(ReadFile(out + "route"));
  EXPECT_EQ(src, "10.78.0.1") << ReadFile(out + "route");
  EXPECT_EQ(ReadFile(out + "addr"), "LOCALIP=" + src);
}

TEST(Hostaddr, ConnectFailures) {
  TempDir tmp;
  // A port nobody listens on: the refusal, the time field skipped.
  int port = 0;
  int fd = Listener(1, &port);
  ASSERT_GE(fd, 0);
  ::close(fd);
  std::string out, err;
  EXPECT_EQ(RunHostaddr(tmp, {"127.0.0.1", std::to_string(port)}, &out, &err), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(WithoutTime(err), "[]connect failed...(127.0.0.1:" + std::to_string(port) + ") : -1(Connection refused)\n");

  // A listener whose accept queue is full drops the connect's SYN: no answer, given up after 5
  // seconds.
  fd = Listener(0, &port);
  ASSERT_GE(fd, 0);
  const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunHostaddr(tmp, {"127.0.0.1", std::to_string(port)}, &out, &err), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 4.9);
  EXPECT_LT(seconds, 30);
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find(") : -1(Interrupted system call)\n"), std::string::npos) << err;
  ::close(filler);
  ::close(fd);
}

TEST(Hostaddr, ArgumentErrors) {
  TempDir tmp;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{}, "used error : " + kProgram + " [server ip] [server port]\n"},
      {{"127.0.0.1"}, "used error : " + kProgram + " [server ip] [server port]\n"},
      {{"1234567890123456", "80"}, "used error(invaild [server ip]) : " + kProgram + " [server ip] [server port]\n"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(RunHostaddr(tmp, c.args, &out, &err), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, c.err);
  }
}

}  // namespace
