// The column-log service end to end through the master: a logger SET for log 4 writes
// servicelog.conf in the tree and runs the logger's control program (a recording stand-in)
// with "-kill" then "-start servicelog.conf"; an FTP SET with request 1 runs the real FTP
// sender's control program and answers 1, and a status SET then reads what the sender left.
#include <string>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::NumberHex;
using e2e::Seen;
using e2e::Vbs;

const std::string kSep = "\x03\x1f~";

class PairColumnLog : public AgentPair {
 protected:
  std::string SetAgent(PeerProcess& peer, const std::string& bindings) {
    const int req = ++m_req;
    peer.Send("set 4 " + std::to_string(req) + " 0 " + bindings);
    return Answer(peer, req, 30);
  }
  static std::string Text(const std::string& oid, const std::string& value) {
    return " " + oid + " 4x " + (value.empty() ? "-" : Hex(value));
  }
};

TEST_F(PairColumnLog, LoggerAndFtpSets) {
  WriteConfs("", "");
  const std::string logger = Home("TAVAgent") + "bin/shell/SERVICE_LOG/logger";
  const std::string ftp = Home("TAVAgent") + "bin/shell/SERVICE_LOG/ftp";
  // The logger's control program records its words and work folder; on a start it stands in
  // for the logger too and touches the alive file.
  m_dir.write("tree/TAVAgent/bin/shell/SERVICE_LOG/logger/sievelogctl",
              "#!/bin/sh\necho \"$(pwd)|$*\" >> calls.log\n[ \"$1\" = -start ] && touch LoggerAlive\nexit 0\n");
  ::chmod((logger + "/sievelogctl").c_str(), 0755);
  StartMaster(true);
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer, {"--full-values"});
  ASSERT_TRUE(WaitForMonitoringAgent(*manager)) << AgentLog();

  const std::string set = "4.45.2.1.4 66 4" + Text("4.45.2.2.4", "/var/log/app.log") + " 4.45.2.3.4 66 1" +
                          " 4.45.2.4.4 1 1" + Text("4.45.2.5.4", "ERROR %d") + Text("4.45.2.6.4", "|") +
                          Text("4.45.2.7.4", "2>10") + Text("4.45.2.8.4", "") + Text("4.45.2.9.4", "") +
                          Text("4.45.2.10.4", "") + Text("4.45.2.11.4", "");
  // The paths are set on the agent's first inventory round: a SET before it finds none.
  std::string reply;
  ASSERT_TRUE(WaitUntil([&] {
    reply = SetAgent(*manager, set);
    return ReadFile(logger + "/servicelog.conf").find("LOG04_NAME") != std::string::npos;
  }, 40)) << reply << AgentLog();
  EXPECT_EQ(Field(reply, "err"), "0") << reply;
  EXPECT_EQ(Vbs(reply).size(), 10u) << reply;
  EXPECT_NE(ReadFile(logger + "/servicelog.conf")
                .find("LOG04_NAME=/var/log/app.log\nLOG04_TYPE=1\nLOG04_CHECK_TYPE=1\nLOG04_PATTERN=ERROR %d\n"),
            std::string::npos);
  EXPECT_EQ(ReadFile(logger + "/calls.log"), logger + "|-kill\n" + logger + "|-start servicelog.conf\n");

  // The real sender finds no file to send and says so in its status file.
  const std::string transfer = "4.45.3.1.2 66 2" + Text("4.45.3.2.2", "127.0.0.1" + kSep + "9") +
                               Text("4.45.3.3.2", "alice" + kSep + "s3cret") +
                               Text("4.45.3.4.2", m_dir.file("no-such-log")) + Text("4.45.3.5.2", "/in") +
                               " 4.45.3.6.2 66 0 4.45.3.7.2 66 ";
  const std::string started = SetAgent(*manager, transfer + "1 4.45.3.8.2 5 -");
  const std::vector<Seen> vbs = Vbs(started);
  ASSERT_EQ(vbs.size(), 8u) << started;
  EXPECT_EQ(vbs[7].oid + " " + vbs[7].type + " " + vbs[7].hex, "4.45.3.8.2 66 " + NumberHex(1));
  EXPECT_NE(ReadFile(ftp + "/ftpinfo.conf").find("IP_PORT=127.0.0.1:9\n"), std::string::npos);
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(ftp + "/ftpstatus") == "12"; }, 30)) << ReadFile(ftp + "/ftpstatus");
  const std::vector<Seen> status = Vbs(SetAgent(*manager, transfer + "0 4.45.3.8.2 5 -"));
  ASSERT_EQ(status.size(), 8u);
  EXPECT_EQ(status[7].type + " " + status[7].hex, "66 " + NumberHex(12));
  EXPECT_EQ(AgentLog().find("s3cret"), std::string::npos);
}

}  // namespace
