// The text-log monitor loses no line end to end (long: several minutes): a writer appends
// numbered lines, one in ten matching, while the log is rotated by create and by copytruncate,
// the monitoring agent is killed and started again by the master, and the pair is stopped and
// started. Every matching number reaches the manager as a "4.16.1.10.1" EVENT, in file order,
// repeated only right after a restart.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::NumberHex;
using e2e::Running;
using e2e::Seen;
using e2e::Unhex;
using e2e::Vbs;

const char* const kLogrotate = "/usr/sbin/logrotate";
const std::string kPattern = std::string("1\x03\x1f|MATCH");

size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

class PairLogMonLoss : public AgentPair {
 protected:
  void SetUp() override {
    if (::access(kLogrotate, X_OK) != 0) GTEST_SKIP() << "logrotate is not installed (scripts/install-deps.sh)";
    AgentPair::SetUp();
  }
  void TearDown() override {
    StopWriter();
    AgentPair::TearDown();
  }

  // Appends line n, opening and closing the log for it.
  void WriteLine(int n) {
    FILE* f = std::fopen(m_log.c_str(), "a");
    if (f == nullptr) return;
    std::fprintf(f, n % 10 == 0 ? "line %d MATCH\n" : "line %d\n", n);
    std::fclose(f);
  }
  // About 200 lines a second while not paused. Each line is written under m_writing, so Pause()
  // returns only once no line is in flight.
  void StartWriter() {
    m_writer = std::thread([this] {
      while (!m_stop.load()) {
        {
          std::lock_guard<std::mutex> writing(m_writing);
          if (!m_pause.load()) WriteLine(m_next++);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  void Pause() {
    m_pause = true;
    std::lock_guard<std::mutex> inFlight(m_writing);
  }
  void StopWriter() {
    m_stop = true;
    if (m_writer.joinable()) m_writer.join();
  }
  void Rotate(const char* mode) {
    const std::string conf =
        m_dir.write("rotate.conf", m_log + " {\n  rotate 5\n  " + mode + "\n  missingok\n  nocompress\n}\n");
    const std::string command = std::string(kLogrotate) + " -f -s '" + m_dir.file("rotate.state") + "' '" + conf + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  // Records the numbers of the row's events in a packet line.
  void Take(const std::string& line) {
    if (line.empty() || Field(line, "pdu") != "9") return;
    for (const Seen& s : Vbs(line)) {
      if (s.oid != "4.16.1.10.1") continue;
      const std::string text = Unhex(s.hex);
      const size_t at = text.find("line ");
      if (at != std::string::npos) m_got.push_back(std::atoi(text.c_str() + at + 5));
    }
  }
  // Reads packets for the seconds given, or until done says so.
  template <class Done>
  bool Pump(Done done, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      Take(m_manager->WaitFor("PKT", 1));
    }
    return true;
  }
  bool Got(int n) const {
    for (int g : m_got) {
      if (g == n) return true;
    }
    return false;
  }
  // A request to the monitoring agent; events that come before its answer are kept.
  std::string Request(const std::string& text, int req) {
    m_manager->Send(text);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string line = m_manager->WaitFor("PKT", 1);
      if (Field(line, "req") == std::to_string(req)) return line;
      Take(line);
    }
    return "";
  }
  std::string SetRow() {
    const int req = ++m_req;
    return Request("set 4 " + std::to_string(req) + " 0 4.16.1.1.1 66 1 4.16.1.2.1 4 " + m_log +
                       " 4.16.1.3.1 66 0 4.16.1.4.1 1 0 4.16.1.5.1 4x " + Hex(kPattern),
                   req);
  }
  std::string GetRow(const std::string& oids) {
    const int req = ++m_req;
    return Request("ask 4 3 " + std::to_string(req) + " 0 " + oids, req);
  }
  // Until a GET reaches the monitoring agent (the master answers error 3 before it connects).
  bool WaitForAgent() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Field(GetRow("4.3.10.0"), "err") == "0") return true;
      Pump([] { return false; }, 1);
    }
    return false;
  }
  void Connect() {
    std::string answer;
    m_manager = Manager(e2e::kManagerKey, &answer, {"--full-values"});
    ASSERT_TRUE(WaitForAgent()) << AgentLog();
  }
  // After a restart: the row is back from its state file, and a SET confirms it.
  void ExpectRestored(size_t restoresBefore) {
    ASSERT_TRUE(Pump([&] { return Count(AgentLog(), "fReadLogInvInfo end[1]") > restoresBefore; }, 120))
        << AgentLog();
    ASSERT_TRUE(WaitForAgent()) << AgentLog();
    const std::vector<Seen> status = Vbs(GetRow("4.16.1.14.1 4.16.1.5.1"));
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0].hex, NumberHex(2));
    EXPECT_EQ(status[1].hex, Hex(kPattern));
    ASSERT_EQ(Field(SetRow(), "err"), "0") << AgentLog();
  }

  std::string m_log = m_dir.write("logs/app.log", "");
  std::unique_ptr<PeerProcess> m_manager;
  std::vector<int> m_got;
  std::thread m_writer;
  std::atomic<int> m_next{1};
  std::atomic<bool> m_pause{false};
  std::mutex m_writing;
  std::atomic<bool> m_stop{false};
};

TEST_F(PairLogMonLoss, EveryMatchingLineArrivesAcrossRotationKillAndRestart) {
  WriteConfs("CHECK_INTERVAL=1\n",
             "MIN_TAV_INTERVAL=5\nLOGTHREAD=1\nLOGMONITOR_RESTART_EVENT_SAVE_FLAG=1\nLOGMONITOR_CHECK_NEWFILE=1\n"
             "LOGMONITOR_OLDFILE_OFFSETDIFF=1000000000\nLOGMONITOR_EVENT_LIMITFILESIZE=1000000000\n");
  StartMaster(true);
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_EQ(Field(SetRow(), "err"), "0") << AgentLog();
  StartWriter();
  // The row's first look starts at the end: the first event names where the count starts.
  ASSERT_TRUE(Pump([&] { return !m_got.empty(); }, 120)) << AgentLog();
  const int first = m_got.front();

  Pump([] { return false; }, 10);
  const int atCreate = m_next.load();
  ASSERT_NO_FATAL_FAILURE(Rotate("create"));
  Pump([] { return false; }, 10);

  // Killed: the master starts it again at its next stale check.
  const int killed = AgentPid();
  size_t restores = Count(AgentLog(), "fReadLogInvInfo end[1]");
  const int atKill = m_next.load();
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  ASSERT_TRUE(Pump([&] { return AgentPid() != killed && Running(AgentPid()); }, 240)) << MasterLog();
  ASSERT_NO_FATAL_FAILURE(ExpectRestored(restores));
  Pump([] { return false; }, 10);

  // The pair stopped and started.
  restores = Count(AgentLog(), "fReadLogInvInfo end[1]");
  const int agent = AgentPid();
  const int atStop = m_next.load();
  m_manager.reset();
  ASSERT_EQ(StopMaster(120), 0) << MasterLog();
  ASSERT_TRUE(WaitUntil([&] { return !Running(agent); }, 60));
  // The master's log already holds the first start's "Listen success".
  const size_t listened = Count(MasterLog(), "Listen success");
  StartMaster(true);
  ASSERT_TRUE(WaitUntil([&] { return Count(MasterLog(), "Listen success") > listened; }, 30)) << MasterLog();
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_NO_FATAL_FAILURE(ExpectRestored(restores));

  // Copytruncate once the writer stopped and its last matching line was seen.
  // A line still being written could land between logrotate's copy and its truncation.
  Pause();
  const int mark = (m_next.load() / 10 + 1) * 10;
  m_next = mark + 1;
  WriteLine(mark);
  ASSERT_TRUE(Pump([&] { return Got(mark); }, 120)) << AgentLog();
  ASSERT_NO_FATAL_FAILURE(Rotate("copytruncate"));
  m_pause = false;
  Pump([] { return false; }, 10);

  StopWriter();
  const int last = (m_next.load() - 1) / 10 * 10;
  ASSERT_TRUE(Pump([&] { return Got(last); }, 120)) << AgentLog();
  Pump([] { return false; }, 10);  // late repeats, if any

  std::set<int> seen(m_got.begin(), m_got.end());
  std::vector<int> missing;
  for (int n = (first + 9) / 10 * 10; n <= last; n += 10) {
    if (seen.count(n) == 0) missing.push_back(n);
  }
  // Where the writer stood at each step tells which one lost a line.
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, the first " << missing.front() << "; the writer was at "
                               << atCreate << " at the create rotation, " << atKill << " at the kill, " << atStop
                               << " at the pair's stop, " << mark << " at the copytruncate mark\n"
                               << AgentLog();
  // In file order; a step back (a repeat) only after each of the two restarts.
  int backSteps = 0;
  for (size_t i = 1; i < m_got.size(); ++i) {
    if (m_got[i] <= m_got[i - 1]) ++backSteps;
  }
  EXPECT_LE(backSteps, 2);
  StopMaster(120);
}

}  // namespace
