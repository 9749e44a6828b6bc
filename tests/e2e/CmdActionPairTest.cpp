// The master's command action labor "2.4" and script distribution labor "2.11" end to end: a
// manager on 127.0.0.1 sends a command, gets no SET response but one answer later with the
// script path, the time-out, the exit code and the output; a command beyond its time-out is
// ended with its whole group; a SET that finds every slot busy gets its SET response at once.
#include <dirent.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::NumberHex;
using e2e::Seen;
using e2e::Vbs;

class CmdActionPair : public AgentPair {
 protected:
  // Sends a SET of the bindings to the master under request id req.
  void SendSet(PeerProcess& peer, int req, const std::string& bindings) {
    peer.Send("set 2 " + std::to_string(req) + " 0 " + bindings);
  }
  // A command text as a binding value (the peer takes it in hex, blanks and all).
  static std::string Command(const std::string& text) { return "2.4.1.0 4x " + Hex(text); }
  // The packet lines of the requests in reqs, in their order of arrival, until each has one or
  // seconds passed.
  std::vector<std::string> Packets(PeerProcess& peer, const std::vector<int>& reqs, int seconds) {
    std::vector<std::string> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (got.size() < reqs.size() && std::chrono::steady_clock::now() < end) {
      const std::string line = peer.WaitFor("PKT", 1);
      for (int r : reqs) {
        if (!line.empty() && Field(line, "req") == std::to_string(r)) got.push_back(line);
      }
    }
    return got;
  }
  // Names in the folder that hold piece.
  static int Left(const std::string& folder, const std::string& piece) {
    int n = 0;
    if (DIR* d = ::opendir(folder.c_str())) {
      while (dirent* e = ::readdir(d)) n += std::string(e->d_name).find(piece) != std::string::npos ? 1 : 0;
      ::closedir(d);
    }
    return n;
  }
  // True while a process whose command line matches the pattern runs (written so that the
  // shell that runs pgrep does not match it itself).
  static bool Running(const std::string& pattern) { return !e2e::Output("pgrep -f '" + pattern + "'").empty(); }
};

TEST_F(CmdActionPair, CommandsAnswerOnceTimeOutAndBusySlots) {
  WriteConfs("CHECK_INTERVAL=-1\nMAX_JOB_COUNT=2\n", "", "", "FALSE");
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << answer << MasterLog();

  // One answer, no SET response: four bindings with the exit code third.
  SendSet(*manager, 501, Command("printf hello; exit 3") + " 2.4.2.0 66 10 2.4.3.0 2 0");
  std::vector<std::string> got = Packets(*manager, {501}, 30);
  ASSERT_EQ(got.size(), 1u) << MasterLog();
  EXPECT_EQ(Field(got[0], "pdu"), "7");
  std::vector<Seen> vbs = Vbs(got[0]);
  ASSERT_EQ(vbs.size(), 4u) << got[0];
  EXPECT_EQ(vbs[0].oid, "2.4.1.0");
  EXPECT_EQ(vbs[0].hex.rfind(Hex(Home("Orvane") + "bin/zv_cmd_501_"), 0), 0u) << got[0];
  EXPECT_EQ(vbs[1].hex, NumberHex(10));
  EXPECT_EQ(vbs[2].oid, "2.4.3.0");
  EXPECT_EQ(vbs[2].hex, "03");
  EXPECT_EQ(vbs[3].hex, Hex("hello"));
  EXPECT_TRUE(Packets(*manager, {501}, 2).empty());
  EXPECT_EQ(Left(Home("Orvane") + "bin", "zv_cmd_"), 0);
  EXPECT_EQ(Left(Home("Orvane") + "aproc/shell", "CmdAction"), 0);

  // Beyond its time-out the command is ended long before its own end, also under an account.
  SendSet(*manager, 502, Command("sleep 61.5") + " 2.4.2.0 66 2");
  SendSet(*manager, 503, Command("sleep 61.25") + " 2.4.2.0 66 2 2.4.5.0 4 root");
  got = Packets(*manager, {502, 503}, 30);
  ASSERT_EQ(got.size(), 2u) << MasterLog();
  for (const std::string& line : got) {
    vbs = Vbs(line);
    ASSERT_EQ(vbs.size(), 3u) << line;
    EXPECT_EQ(vbs[2].hex, Hex("command not found")) << line;
  }
  EXPECT_TRUE(WaitUntil([&] { return !Running("[s]leep 61[.]5") && !Running("[s]leep 61[.]25"); }, 10));

  // Two slots: the third SET is answered at once with its SET response, before either job.
  SendSet(*manager, 511, Command("sleep 3") + " 2.4.2.0 66 10");
  SendSet(*manager, 512, Command("sleep 3") + " 2.4.2.0 66 10");
  SendSet(*manager, 513, Command("sleep 3") + " 2.4.2.0 66 10");
  got = Packets(*manager, {511, 512, 513}, 30);
  ASSERT_EQ(got.size(), 3u) << MasterLog();
  EXPECT_EQ(Field(got[0], "req"), "513");
  EXPECT_EQ(Field(got[0], "err"), "0");

  // "2.11" takes its SET and writes nothing; its items are known and empty.
  const std::string set = Set(*manager, "2.11.1.0 4 /tmp 2.11.2.0 4 x.sh 2.11.3.0 4 planted");
  EXPECT_EQ(Field(set, "err"), "0") << set;
  EXPECT_NE(::access("/tmp/x.sh", F_OK), 0);
  const std::string one = Get(*manager, 2, "2.11.2.0");
  EXPECT_EQ(Field(one, "err"), "0") << one;
  EXPECT_EQ(Field(one, "key"), "-") << one;
}

}  // namespace
