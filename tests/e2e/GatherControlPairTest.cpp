// The gather-control labor through the pair: a manager's SET stops the CPU labor, which its
// run-status file keeps off after the monitoring agent starts again; with a push interval set,
// a SET of the push receiver moves the push sender to a receiver on 127.0.0.1 (its records and
// `ss -tn` side by side), and a refused receiver leaves the sender where it was.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::Running;
using e2e::Unhex;
using e2e::Vbs;

// A push receiver (tests/messaging/push_receiver.py in read mode) whose lines go to a file.
class PushReceiver {
 public:
  explicit PushReceiver(const std::string& out) : m_out(out) {
    m_pid = ::fork();
    if (m_pid == 0) {
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(125);
      ::execlp("python3", "python3", ORV_SOURCE_DIR "/tests/messaging/push_receiver.py", "read",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    WaitUntil([&] { return Lines().size() > 0; }, 10);
    const std::vector<std::string> lines = Lines();
    if (!lines.empty() && lines[0].compare(0, 5, "PORT ") == 0) m_port = std::atoi(lines[0].c_str() + 5);
  }
  ~PushReceiver() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  PushReceiver(const PushReceiver&) = delete;
  PushReceiver& operator=(const PushReceiver&) = delete;

  int Port() const { return m_port; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
  // Every whole line it printed so far.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(m_out));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // The push records ("XQ ...") it took so far.
  std::vector<std::string> Records() const {
    std::vector<std::string> out;
    for (const std::string& line : Lines()) {
      if (line.compare(0, 3, "XQ ") == 0) out.push_back(line);
    }
    return out;
  }
  // true once the sender's stream ended (or turned out malformed).
  bool Ended() const {
    for (const std::string& line : Lines()) {
      if (line.compare(0, 4, "END ") == 0 || line.compare(0, 4, "BAD ") == 0) return true;
    }
    return false;
  }

 private:
  std::string m_out;
  int m_pid = -1;
  int m_port = 0;
};

// The established TCP connections to 127.0.0.1:port as `ss -tn` lists them: "local peer" of
// each (the queue columns left out, they change from one look to the next).
std::vector<std::string> SsTo(int port) {
  std::vector<std::string> out;
  std::istringstream lines(
      e2e::Output("ss -tnH state established '( dst 127.0.0.1:" + std::to_string(port) + " )' 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string recvQ, sendQ, local, peer;
    in >> recvQ >> sendQ >> local >> peer;
    out.push_back(local + " " + peer);
  }
  return out;
}

class GatherControlPair : public AgentPair {
 protected:
  // Starts the pair with the monitoring agent's extra settings and a manager session that
  // reads it through the master.
  void StartPair(const std::string& tavExtra) {
    WriteConfs("CHECK_INTERVAL=-1\n", tavExtra);
    StartMaster();
    m_manager = std::make_unique<PeerProcess>(
        std::vector<std::string>{"connect", std::to_string(m_port), e2e::kManagerKey, "1", "--full-values"});
    ASSERT_EQ(Field(m_manager->WaitFor("ANSWER", 10), "err"), "0") << MasterLog();
  }
  // Sends a SET of "OID TYPE VALUE" to the monitoring agent; its answer line.
  std::string SetAgent(const std::string& binding, int seconds = 30) {
    return AgentPair::SetAgent(*m_manager, binding, seconds);
  }
  // The value bytes of the one binding of an answer line ("" without exactly one).
  static std::string OnlyValue(const std::string& line) {
    const std::vector<e2e::Seen> vbs = Vbs(line);
    return vbs.size() == 1 ? Unhex(vbs[0].hex) : "";
  }
  // The read-back of the gather run status (a SET of 4.32.2.0 with any text) once the agent
  // answers it; "" when it did not within 40 seconds.
  std::string ReadBackWhenConnected() {
    std::string got;
    WaitUntil([&] {
      got = SetAgent("4.32.2.0 4 read", 2);
      return Field(got, "err") == "0";
    }, 40);
    return Field(got, "err") == "0" ? OnlyValue(got) : "";
  }
  std::string StatusFile() const { return ReadFile(Home("TAVAgent") + "bin/GatherStatusFile.txt"); }

  std::unique_ptr<PeerProcess> m_manager;
};

TEST_F(GatherControlPair, StoppedCpuLaborStaysOffAfterTheAgentStartsAgain) {
  StartPair("");
  const std::string before = GetWhenConnected(*m_manager);
  ASSERT_EQ(Field(before, "err"), "0") << before << MasterLog() << AgentLog();
  ASSERT_FALSE(OnlyValue(before).empty()) << before;

  const std::string set = SetAgent("4.32.1.0 4 4.3~0");
  EXPECT_EQ(Field(set, "err"), "0") << set;
  EXPECT_EQ(OnlyValue(set), "4.3~0") << set;
  EXPECT_EQ(StatusFile(), "4.3=0\n");
  EXPECT_EQ(ReadBackWhenConnected(), "4.3~0~");
  const std::string off = Get(*m_manager, 4, "4.3.10.0");
  ASSERT_FALSE(off.empty()) << AgentLog();
  EXPECT_EQ(OnlyValue(off), "") << off;

  // The agent started again reads the file and keeps the CPU labor off.
  const int agent = AgentPid();
  Ctl("TAVAgent", "tavagentctl", {"-kill"});
  ASSERT_TRUE(WaitUntil([&] { return !Running(agent); }, 30));
  Ctl("TAVAgent", "tavagentctl", {"-start"});
  ASSERT_TRUE(WaitUntil([&] { return AgentPid() != agent && Running(AgentPid()); }, 30)) << AgentLog();
  EXPECT_EQ(ReadBackWhenConnected(), "4.3~0~") << AgentLog();
  const std::string stillOff = Get(*m_manager, 4, "4.3.10.0");
  ASSERT_FALSE(stillOff.empty()) << AgentLog();
  EXPECT_EQ(OnlyValue(stillOff), "") << stillOff;
  EXPECT_EQ(StatusFile(), "4.3=0\n");

  // Set running again, it answers load values once more.
  EXPECT_EQ(Field(SetAgent("4.32.1.0 4 4.3~1"), "err"), "0");
  EXPECT_EQ(StatusFile(), "4.3=1\n");
  std::string load;
  EXPECT_TRUE(WaitUntil([&] {
    load = OnlyValue(Get(*m_manager, 4, "4.3.10.0", 2));
    return !load.empty();
  }, 30)) << AgentLog();
  m_manager->Finish();
  EXPECT_EQ(StopMaster(90), 0);
}

TEST_F(GatherControlPair, PushReceiverMovesOnlyToAValidTarget) {
  StartPair("CPU_STR_GATHER=1\n");
  ASSERT_FALSE(ReadBackWhenConnected().empty()) << MasterLog() << AgentLog();
  const std::string interval = SetAgent("4.32.4.0 4 4.3~5");
  EXPECT_EQ(Field(interval, "err"), "0") << interval;
  EXPECT_EQ(ReadFile(Home("TAVAgent") + "bin/GatherPushIntervalFile.txt"), "4.3=5\n");

  // The first receiver takes the CPU labor's records over one connection.
  PushReceiver first(m_dir.file("first.out"));
  ASSERT_GT(first.Port(), 0);
  EXPECT_EQ(OnlyValue(SetAgent("4.32.5.0 4 " + first.Address())), first.Address());
  ASSERT_TRUE(WaitUntil([&] { return first.Records().size() >= 2; }, 30)) << AgentLog();
  EXPECT_FALSE(first.Ended());
  EXPECT_EQ(SsTo(first.Port()).size(), 1u);

  // A second one: the sender leaves the first.
  PushReceiver second(m_dir.file("second.out"));
  ASSERT_GT(second.Port(), 0);
  EXPECT_EQ(OnlyValue(SetAgent("4.32.5.0 4 " + second.Address())), second.Address());
  ASSERT_TRUE(WaitUntil([&] { return !second.Records().empty(); }, 30)) << AgentLog();
  EXPECT_TRUE(WaitUntil([&] { return first.Ended(); }, 10));
  const std::vector<std::string> kept = SsTo(second.Port());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].substr(kept[0].find(' ') + 1), second.Address());
  EXPECT_TRUE(SsTo(first.Port()).empty());

  // Refused values are echoed and move nothing: the records keep coming to the second one over
  // the same connection.
  const std::string back = std::to_string(first.Port());
  for (const std::string& bad : std::vector<std::string>{"127.0.0.1:abc", "127.0.0.1:0", "127.0.0.1:65536",
                                                         "localhost:" + back, ":" + back, "127.0.0.1:"}) {
    EXPECT_EQ(OnlyValue(SetAgent("4.32.5.0 4 " + bad)), bad);
  }
  const size_t seen = second.Records().size();
  EXPECT_TRUE(WaitUntil([&] { return second.Records().size() > seen; }, 30)) << AgentLog();
  EXPECT_FALSE(second.Ended());
  EXPECT_EQ(SsTo(second.Port()), kept);
  EXPECT_NE(AgentLog().find("set push manager ip,port invalid[127.0.0.1:abc]"), std::string::npos);
  // Each record carries a payload of the length its header gives.
  for (const std::string& r : second.Records()) {
    std::istringstream in(r);
    std::string tag, payload;
    int pid = 0, length = 0, when = 0, reserved = 0;
    in >> tag >> pid >> length >> when >> reserved >> payload;
    EXPECT_GT(length, 0) << r;
    EXPECT_EQ(payload.size(), 2u * static_cast<size_t>(length)) << r;
  }
  m_manager->Finish();
  EXPECT_EQ(StopMaster(90), 0);
}

}  // namespace
