// The installed pair against managers, module agents and strangers that misbehave: managers
// that come and go leave ManagerInfo.conf as it was, a manager key claiming a module agent's
// process id is refused, quick reconnects are all accepted, a manager cannot answer for
// another, and slow peers, peers that stop reading and strangers holding connections open
// delay nobody.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AgentPair.h"
#include "QapClient.h"

namespace {

using e2e::AgentPair;
using e2e::Running;

constexpr const char* kSecondKey = "pair-manager-key-0042";
constexpr const char* kThirdKey = "pair-manager-key-0077";

double Since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Managers 2 and 3 connect in like manager 1.
std::string MoreManagers() {
  std::string text;
  int n = 2;
  for (const char* key : {kSecondKey, kThirdKey}) {
    const std::string m = "MANAGER" + std::to_string(n++);
    text += m + "_KEY=" + key + "\n" + m + "_IP=127.0.0.1\n" + m + "_ID=1\n" + m + "_EVENT_FLAG=1\n" + m +
            "_CONNECT_TYPE=2\n";
  }
  return text;
}

// A GET as bytes: of the CPU labor's identifier for the monitoring agent (pid 4), or of a
// master labor's for the master itself (pid 2).
std::string GetBytes(unsigned int req, char pid = 4) {
  CQapData get;
  get.setVersion(1);
  get.setProcessID(pid);
  get.setPduType(D_PDU_GET);
  get.setRequestID(req);
  get.set_vb(pid == 4 ? "4.3.10.0" : "2.1.1.0", D_VB_NULL, "");
  const char* bytes = get.makePacket();
  return std::string(bytes, static_cast<size_t>(get.getTotalLength()));
}

int Stranger(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class Sessions : public AgentPair {};

TEST_F(Sessions, ManagersComeAndGoAndKeepTheirSettings) {
  // Alive checks every second: a session that ends is noticed and checked at once.
  WriteConfs("CHECK_INTERVAL=-1\nALIVE_CHECK_TIME=1\n", "MIN_TAV_INTERVAL=5\n", MoreManagers());
  const std::string before = ManagerInfo();
  StartMaster();
  std::string answer;
  auto first = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();
  ASSERT_TRUE(WaitForMonitoringAgent(*first)) << MasterLog();

  // Manager 2 closes and at once connects again, 200 times; manager 3 comes and goes with
  // alive checks between its visits.
  QapClient second;
  for (int n = 0; n < 200; ++n) {
    ASSERT_EQ(second.Connect(m_port, kSecondKey, 1), 1) << n;
    ASSERT_EQ(second.Answer([] {}), 0) << n << "\n" << MasterLog();
    second.Close(n % 2 == 1);
  }
  for (int visit = 0; visit < 2; ++visit) {
    auto third = Manager(kThirdKey, &answer);
    EXPECT_EQ(Field(answer, "err"), "0") << visit;
    third->Finish();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  }

  // A manager key that claims the monitoring agent's process id is refused and learns nothing.
  QapClient claim;
  ASSERT_EQ(claim.Connect(m_port, kSecondKey, 4), 1);
  EXPECT_EQ(claim.Answer([] {}), 1);
  claim.Close();

  // Every manager still gets in, the monitoring agent still answers, and the settings are
  // as they were, byte for byte.
  EXPECT_EQ(Field(Get(*first, 4, "4.3.10.0"), "err"), "0");
  for (const char* key : {kSecondKey, kThirdKey}) {
    auto again = Manager(key, &answer);
    EXPECT_EQ(Field(answer, "err"), "0") << key;
    EXPECT_EQ(Field(Get(*again, 4, "4.3.10.0"), "err"), "0") << key;
    again->Finish();
  }
  EXPECT_EQ(ManagerInfo(), before);
  first->Finish();
  EXPECT_EQ(StopMaster(60), 0) << MasterLog();
}

TEST_F(Sessions, SlowPeersStrangersAndForgersHoldUpNobody) {
  WriteConfs("CHECK_INTERVAL=-1\n", "MIN_TAV_INTERVAL=5\n", MoreManagers());
  StartMaster();
  std::string answer;
  auto first = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << MasterLog();
  ASSERT_TRUE(WaitForMonitoringAgent(*first)) << MasterLog();

  // 40 strangers that never finish a request, ten of them sending a byte now and then.
  std::vector<int> strangers;
  for (int n = 0; n < 40; ++n) {
    const int fd = Stranger(m_port);
    ASSERT_GE(fd, 0);
    ::send(fd, "\x01\x00", 2, MSG_NOSIGNAL);
    strangers.push_back(fd);
  }
  // A manager that sends part of a request and then a byte at a time, and one that asks a
  // lot and never reads its answers.
  QapClient slow;
  ASSERT_EQ(slow.Connect(m_port, kSecondKey, 1), 1);
  ASSERT_EQ(slow.Answer([] {}), 0);
  const std::string request = GetBytes(4000);
  ASSERT_EQ(slow.SendRaw(request.substr(0, 12)), 1);
  QapClient deaf;
  ASSERT_EQ(deaf.Connect(m_port, kThirdKey, 1), 1);
  ASSERT_EQ(deaf.Answer([] {}), 0);
  for (unsigned int n = 0; n < 1500; ++n) deaf.SendRaw(GetBytes(5000 + n, 2));

  // Meanwhile manager 1 is served at once, every time.
  size_t at = 12;
  double worst = 0;
  for (int round = 0; round < 8; ++round) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Field(Get(*first, 4, "4.3.10.0", 5), "err"), "0") << round;
    worst = std::max(worst, Since(start));
    if (at < request.size()) slow.SendRaw(request.substr(at++, 1));
    for (size_t n = 0; n < 10; ++n) ::send(strangers[n], "\x00", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  EXPECT_LT(worst, 1.0) << MasterLog();

  // A new manager's key exchange is answered at once too.
  const auto start = std::chrono::steady_clock::now();
  QapClient late;
  ASSERT_EQ(late.Connect(m_port, e2e::kManagerKey, 1), 1);
  // Manager 1's own session is up: this one is refused, but answered, and quickly.
  EXPECT_EQ(late.Answer([] {}), 1);
  EXPECT_LT(Since(start), 1.0);

  // A manager cannot answer for another: manager 1 sends a RESPONSE and an EVENT in manager
  // 2's name; manager 2 gets neither, only the answer to its own request.
  slow.SendRaw(request.substr(at));
  first->Send("send 1 7 6001 2");
  first->Send("send 1 9 6002 2");
  // The master's own events (an agent's state, a gather delay on a loaded machine) may reach
  // every manager meanwhile: they pass; what counts is the answer and no forged message.
  bool answered = false;
  for (;;) {
    std::unique_ptr<CQapData> got(slow.Read([] {}, answered ? 2 : 5));
    if (got == nullptr) break;
    EXPECT_NE(got->getRequestID(), 6001u);
    EXPECT_NE(got->getRequestID(), 6002u);
    if (got->getRequestID() == 4000u) answered = true;
  }
  EXPECT_TRUE(answered);

  for (int fd : strangers) ::close(fd);
  first->Finish();
  EXPECT_EQ(StopMaster(60), 0) << MasterLog();
  EXPECT_TRUE(Running(AgentPid()) || AgentPid() == 0);
}

}  // namespace
