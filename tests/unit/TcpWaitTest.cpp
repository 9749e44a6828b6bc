// The agents' one wait over all sessions (fWaitSessions) and read passes that wait on no
// session: a ready session is served while the others stay idle, and a module agent's large
// answer still comes through the message files when its socket has nothing to read.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "support/ManualClock.h"
#include "messaging/SocketSettings.h"
#include "unit/CLaborAbstract.h"
#include "TcpRelayFixture.h"

namespace {

long ElapsedMs(std::chrono::steady_clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// Names in the folder that begin with "socket_data_".
int MessageFiles(const std::string& folder) {
  int count = 0;
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return -1;
  for (struct dirent* e = readdir(d); e != nullptr; e = readdir(d)) {
    if (std::string(e->d_name).rfind("socket_data_", 0) == 0) ++count;
  }
  closedir(d);
  return count;
}

constexpr const char* kManagerKey3 = "manager-three-key";

}  // namespace

class TcpWaitTest : public TcpRelayTest {
 protected:
  void TearDown() override {
    agent.reset();
    manager.reset();
    g_chSocketMode = 0;
    g_pstrSocketMsgPath[0] = '\0';
    TcpRelayTest::TearDown();
  }
  // The master's loop as the agents run it: a read pass, and the one wait when it read nothing.
  void LoopPass() {
    if (Command(master, "RCV|ALL") < 1) master.fWaitSessions(100);
  }
  // A relaying master that reads message files from `folder`, a manager and a module agent.
  void StartWithMessageFiles() {
    folder = tmp.file("socket");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    g_chSocketMode = 'r';
    std::snprintf(g_pstrSocketMsgPath, sizeof(g_pstrSocketMsgPath), "%s", folder.c_str());
    StartRelayMaster(ConnectInManager(kManagerKey1));
    manager = Join(kManagerKey1, 1);
    agent = Join(kMasterKey, 4);
    index = std::to_string(master.Manager(kManagerKey1)->m_nIndex);
  }

  std::string folder;
  std::unique_ptr<PeerProcess> manager;
  std::unique_ptr<PeerProcess> agent;
  std::string index;  // the manager's index, as the agent's answers carry it
};

TEST_F(TcpWaitTest, ReadySessionIsServedWithoutWaitingOnIdleOnes) {
  StartRelayMaster(ConnectInManager(kManagerKey1, 1) + ConnectInManager(kManagerKey2, 2) +
                   ConnectInManager(kManagerKey3, 3));
  auto busy = Join(kManagerKey1, 1);
  auto idle2 = Join(kManagerKey2, 1);
  auto idle3 = Join(kManagerKey3, 1);
  auto agent = Join(kMasterKey, 4);
  auto idle25 = Join(kMasterKey, 25);
  ASSERT_EQ(master.fGetManagerSession()->fGetNodeCnt(), 3);

  // Four idle sessions: one pass once cost each of them a 200 ms wait.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Command(master, "RCV|ALL"), 0);
  EXPECT_LT(ElapsedMs(start), 100);

  // The wait ends as soon as one session has input, long before its time-out.
  start = std::chrono::steady_clock::now();
  busy->Send("send 4 3 800 0");
  EXPECT_EQ(master.fWaitSessions(5000), 1);
  EXPECT_LT(ElapsedMs(start), 2500);

  start = std::chrono::steady_clock::now();
  std::string results;
  EXPECT_EQ(Command(master, "RCV|ALL", &results), 0);  // the count is of module-agent packets
  EXPECT_LT(ElapsedMs(start), 100);
  EXPECT_EQ(results, "OK");
  const std::string request = agent->WaitFor("PKT");
  EXPECT_EQ(Field(request, "req"), "800");
  EXPECT_EQ(Field(request, "mgr"), std::to_string(master.Manager(kManagerKey1)->m_nIndex));

  // The answer wakes the wait too, and goes back to the one manager that asked.
  agent->Send("send 1 7 800 " + Field(request, "mgr"));
  const std::string answer = ::PumpUntil(*busy, "PKT", [this] { LoopPass(); });
  EXPECT_EQ(Field(answer, "pdu"), "7");
  EXPECT_EQ(Field(answer, "req"), "800");
  for (PeerProcess* quiet : {idle2.get(), idle3.get(), idle25.get()}) EXPECT_EQ(quiet->Line(0), "");
}

// Work another thread hands the loop (here a labor raising its immediate-send flag) ends the
// loop's wait at once, however long it was to last; a look without waiting leaves the
// wake-up to the wait that follows it.
TEST_F(TcpWaitTest, WorkHandedToTheLoopEndsTheWait) {
  StartRelayMaster(ConnectInManager(kManagerKey1));
  auto manager = Join(kManagerKey1, 1);
  Command(master, "RCV|ALL");
  EXPECT_EQ(master.fWaitSessions(1), 0);  // the loop's first wait makes the wake-up
  std::thread labor([] { CLaborAbstract::fSetImmediateSendFlag(3, 1); });
  labor.join();
  EXPECT_EQ(master.fWaitSessions(0), 0);
  EXPECT_EQ(master.fWaitSessions(600000), 1);
  CLaborAbstract::fSetImmediateSendFlag(3, 0);
  EXPECT_EQ(master.fWaitSessions(10), 0) << "the wake-up was taken by the wait it ended";
}

// Messages that came together are taken with one read: a pass relays up to its count of
// them, and those it left (read already, so no poll sees them) end the next wait at once.
TEST_F(TcpWaitTest, MessagesReadTogetherAreAllRelayed) {
  StartRelayMaster(ConnectInManager(kManagerKey1));
  auto manager = Join(kManagerKey1, 1);
  auto agent = Join(kMasterKey, 4);
  manager->Send("send 4 3 700 0 12");
  ASSERT_FALSE(manager->WaitFor("SENT").empty());
  ASSERT_EQ(master.fWaitSessions(5000), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // all twelve in
  Command(master, "RCV|ALL");
  std::set<std::string> relayed;
  for (int i = 0; i < 10; ++i) relayed.insert(Field(agent->WaitFor("PKT"), "req"));
  EXPECT_EQ(relayed.size(), 10u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(agent->Line(0), "");  // the pass stopped at its count

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(master.fWaitSessions(5000), 1);
  EXPECT_LT(ElapsedMs(start), 1000);
  Command(master, "RCV|ALL");
  for (int i = 0; i < 2; ++i) relayed.insert(Field(agent->WaitFor("PKT"), "req"));
  std::set<std::string> all;
  for (int n = 700; n < 712; ++n) all.insert(std::to_string(n));
  EXPECT_EQ(relayed, all);
}

// A pass that did not wait looks at every socket once: the accept pass's look serves the read
// pass after it, as a wait's findings do. Input that the look found is relayed in that pass;
// input that came after it is left to the next wait, which ends at once.
TEST_F(TcpWaitTest, LookOfTheAcceptPassServesTheReadPass) {
  StartRelayMaster(ConnectInManager(kManagerKey1));
  auto manager = Join(kManagerKey1, 1);
  auto agent = Join(kMasterKey, 4);
  Command(master, "RCV|ALL");  // what earlier waits found is used up

  manager->Send("send 4 3 900 0");
  ASSERT_FALSE(manager->WaitFor("SENT").empty());
  EXPECT_EQ(master.fSelect(), 0);
  Command(master, "RCV|ALL");
  EXPECT_EQ(Field(agent->WaitFor("PKT"), "req"), "900");

  EXPECT_EQ(master.fSelect(), 0);  // finds every socket idle
  manager->Send("send 4 3 901 0");
  ASSERT_FALSE(manager->WaitFor("SENT").empty());
  Command(master, "RCV|ALL");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(agent->Line(0), "") << "read although the look of this pass found the socket idle";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(master.fWaitSessions(5000), 1);
  EXPECT_LT(ElapsedMs(start), 1000);
  Command(master, "RCV|ALL");
  EXPECT_EQ(Field(agent->WaitFor("PKT"), "req"), "901");
}

TEST_F(TcpWaitTest, WaitEndsAtItsTimeOutWhenNothingIsReady) {
  // Nothing to wait on at all (not even a listening socket): the time is slept.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(master.fWaitSessions(120), 0);
  EXPECT_GE(ElapsedMs(start), 110);

  StartRelayMaster(ConnectInManager(kManagerKey1));
  auto manager = Join(kManagerKey1, 1);
  auto agent = Join(kMasterKey, 4);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(master.fWaitSessions(120), 0);
  EXPECT_GE(ElapsedMs(start), 110);
}

TEST_F(TcpWaitTest, NewConnectionAndAnAlivePacketEndTheWait) {
  StartRelayMaster("");
  PeerProcess agent(Connect(port, kMasterKey, 4));
  EXPECT_EQ(master.fWaitSessions(5000), 1);  // the listening socket
  const std::string answer = PumpUntil(agent, "ANSWER");
  EXPECT_EQ(Field(answer, "err"), "0");
  ASSERT_NE(master.Agent(4), nullptr);

  EXPECT_EQ(master.fWaitSessions(50), 0);
  agent.Send("ping");
  EXPECT_EQ(master.fWaitSessions(5000), 1);  // the session's alive packet
  Command(master, "RCV|ALL");
  EXPECT_FALSE(agent.WaitFor("ALIVE").empty());  // echoed by the master
}

TEST_F(TcpWaitTest, LargeAnswerArrivesThroughTheMessageFiles) {
  ASSERT_NO_FATAL_FAILURE(StartWithMessageFiles());

  manager->Send("send 4 3 900 0");
  const std::string request = ::PumpUntil(*agent, "PKT", [this] { LoopPass(); });
  ASSERT_EQ(Field(request, "req"), "900");

  // An answer above 10,240 bytes: the module agent writes it as a file and sends nothing on
  // its socket, so only the look at the files of a silent session brings it.
  agent->Send("file " + folder + " 1 7 900 " + index + " 12000");
  ASSERT_FALSE(agent->WaitFor("FILED").empty());
  const std::string answer = ::PumpUntil(*manager, "PKT", [this] { LoopPass(); });
  EXPECT_EQ(Field(answer, "pdu"), "7");
  EXPECT_EQ(Field(answer, "req"), "900");
  EXPECT_EQ(Field(answer, "mgr"), "0");
  const int total = std::atoi(Field(answer, "total").c_str());
  EXPECT_GT(total, 12000);
  EXPECT_EQ(MessageFiles(folder), 0);  // read whole, then deleted

  // The session goes on over its socket afterwards.
  agent->Send("send 1 7 901 " + index);
  const std::string next = ::PumpUntil(*manager, "PKT", [this] { LoopPass(); });
  EXPECT_EQ(Field(next, "req"), "901");
}

// Two large answers back to back: the second file arrives right after the first was read and
// deleted, and must not be left behind by a look that found the directory empty in between.
TEST_F(TcpWaitTest, TwoLargeAnswersBackToBackBothArrive) {
  ASSERT_NO_FATAL_FAILURE(StartWithMessageFiles());

  for (const char* req : {"910", "911"}) {
    manager->Send(std::string("send 4 3 ") + req + " 0");
    const std::string request = ::PumpUntil(*agent, "PKT", [this] { LoopPass(); });
    ASSERT_EQ(Field(request, "req"), req);
  }
  for (const char* req : {"910", "911"}) {
    agent->Send("file " + folder + " 1 7 " + req + " " + index + " 12000");
    ASSERT_FALSE(agent->WaitFor("FILED").empty());
  }
  std::set<std::string> answered;
  for (int i = 0; i < 2; ++i) {
    const std::string answer = ::PumpUntil(*manager, "PKT", [this] { LoopPass(); });
    EXPECT_GT(std::atoi(Field(answer, "total").c_str()), 12000);
    answered.insert(Field(answer, "req"));
  }
  EXPECT_EQ(answered, (std::set<std::string>{"910", "911"}));
  EXPECT_EQ(MessageFiles(folder), 0);
}

// The loop's wait also watches the message directory: a file put there ends the wait, and the
// next pass reads it although the directory's time says nothing changed and the clock stands
// (so the once-a-second full read never comes).
TEST_F(TcpWaitTest, MessageFileEndsTheWaitAndIsReadAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartWithMessageFiles());
  manager->Send("send 4 3 920 0");
  const std::string request = ::PumpUntil(*agent, "PKT", [this] { LoopPass(); });
  ASSERT_EQ(Field(request, "req"), "920");

  ScopedManualClock clock;
  const struct timespec past[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), past, 0), 0);
  // Quiet: passes until a wait ends at its time-out; the last looks found nothing.
  for (int i = 0; i < 20 && master.fWaitSessions(50) == 1; ++i) Command(master, "RCV|ALL");
  Command(master, "RCV|ALL");

  agent->Send("file " + folder + " 1 7 920 " + index + " 12000");
  ASSERT_FALSE(agent->WaitFor("FILED").empty());
  ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), past, 0), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(master.fWaitSessions(5000), 1);
  EXPECT_LT(ElapsedMs(start), 2000);
  Command(master, "RCV|ALL");
  const std::string answer = manager->WaitFor("PKT");
  EXPECT_EQ(Field(answer, "req"), "920");
  EXPECT_GT(std::atoi(Field(answer, "total").c_str()), 12000);
  EXPECT_EQ(MessageFiles(folder), 0);
}

// A labor thread sends through the unit while the main thread waits and reads: the wait holds
// the command lock only while it lists the sockets, so the sends are never held up by it.
TEST_F(TcpWaitTest, ConcurrentSendsWhileTheLoopWaits) {
  StartRelayMaster("");
  auto agent = Join(kMasterKey, 4);
  constexpr int kSends = 100;
  std::atomic<int> sent{0};
  std::thread labor([&] {
    for (int i = 0; i < kSends; ++i) {
      auto packet = Packet(4, D_PDU_EVENT, 2000 + static_cast<unsigned int>(i));
      if (Command(master, "SEND|AGENT_ID|4", nullptr, packet.get()) == 1) ++sent;
    }
  });
  const auto start = std::chrono::steady_clock::now();
  while (sent.load() < kSends && ElapsedMs(start) < 10000) {
    master.fWaitSessions(5);
    Command(master, "RCV|ALL");
  }
  labor.join();
  EXPECT_EQ(sent.load(), kSends);
  const std::string last = std::to_string(2000 + kSends - 1);
  std::string line;
  int seen = 0;
  do {
    line = agent->WaitFor("PKT");
    if (!line.empty()) ++seen;
  } while (!line.empty() && Field(line, "req") != last);
  EXPECT_EQ(Field(line, "req"), last);
  EXPECT_EQ(seen, kSends);
}
