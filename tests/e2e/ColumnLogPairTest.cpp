// The column-log service end to end through the master: a logger SET for log 4 writes
// servicelog.conf in the tree and runs the logger's control program (a recording stand-in)
// with "-kill" then "-start servicelog.conf"; an FTP SET with request 1 runs the real FTP
// sender's control program and answers 1, and a status SET then reads what the sender left.
// A log find answers with the columns of the fixture's lines; the logger's result file and a
// line of a customer event log reach the manager as events.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::NumberHex;
using e2e::Seen;
using e2e::Vbs;

const std::string kSep = "\x03\x1f~";

// One OCTET STRING binding of a SET, its value in hex ("-" when empty).
std::string Text(const std::string& oid, const std::string& value) {
  return " " + oid + " 4x " + (value.empty() ? "-" : Hex(value));
}

// The logger SET for log 4: /var/log/app.log, pattern "ERROR %d", the other texts empty.
std::string LoggerSet() {
  return "4.45.2.1.4 66 4" + Text("4.45.2.2.4", "/var/log/app.log") + " 4.45.2.3.4 66 1" + " 4.45.2.4.4 1 1" +
         Text("4.45.2.5.4", "ERROR %d") + Text("4.45.2.6.4", "|") + Text("4.45.2.7.4", "2>10") +
         Text("4.45.2.8.4", "") + Text("4.45.2.9.4", "") + Text("4.45.2.10.4", "") + Text("4.45.2.11.4", "");
}

class PairColumnLog : public AgentPair {};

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

  const std::string set = LoggerSet();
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

TEST_F(PairColumnLog, LogFindResultsAndCustomerEvents) {
  WriteConfs("", "");
  const std::string logger = Home("TAVAgent") + "bin/shell/SERVICE_LOG/logger";
  // On a start the stand-in logger leaves one result file, as the column logger does.
  m_dir.write("tree/TAVAgent/bin/shell/SERVICE_LOG/logger/sievelogctl",
              "#!/bin/sh\n[ \"$1\" = -start ] && mkdir -p result && printf '3|disk full\\n' > result/out_1 && "
              "touch LoggerAlive\nexit 0\n");
  ::chmod((logger + "/sievelogctl").c_str(), 0755);
  const std::string tamLog = m_dir.write("tam/app.log", "OLD,a,GONE,b,c,INFO,before start\n");
  m_dir.write("tree/utils/TAMRO_EVENT_LOG/config", "LOG_TYPE=0\nLOG_CHECK_TYPE=1\nLOG_NAME_PATTERN_1=" + tamLog + "\n");
  const std::string findLog = m_dir.write("find/app.log", "1,INFO,up\n2,ERROR,disk full\n3,ERROR,cpu hot\n");
  StartMaster(true);
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer, {"--full-values"});
  ASSERT_TRUE(WaitForMonitoringAgent(*manager)) << AgentLog();

  const std::string find = "4.45.1.1.6 66 6" + Text("4.45.1.2.6", findLog) +
                           Text("4.45.1.3.6", "," + kSep + "NULL" + kSep) +
                           Text("4.45.1.4.6", std::string("1") + "\x03\x1f|" + "ERROR") +
                           " 4.45.1.5.6 66 0 4.45.1.6.6 5 - 4.45.1.7.6 5 -";
  std::vector<Seen> found;
  ASSERT_TRUE(WaitUntil([&] {
    found = Vbs(SetAgent(*manager, find));
    return found.size() == 7u;
  }, 40)) << AgentLog();
  EXPECT_EQ(found[5].oid + " " + found[5].type + " " + found[5].hex, "4.45.1.6.6 66 " + NumberHex(1));
  EXPECT_EQ(found[6].oid + " " + found[6].type + " " + found[6].hex,
            "4.45.1.7.6 4 " + Hex("2" + kSep + "ERROR" + kSep + "disk full" + kSep + "\x03\x1f|" + "3" + kSep +
                                  "ERROR" + kSep + "cpu hot" + kSep + "\x03\x1f|"));

  const std::string set = LoggerSet();
  ASSERT_TRUE(WaitUntil([&] {
    SetAgent(*manager, set);
    return ReadFile(logger + "/servicelog.conf").find("LOG04_NAME") != std::string::npos;
  }, 40)) << AgentLog();
  FILE* f = std::fopen(tamLog.c_str(), "a");
  ASSERT_NE(f, nullptr);
  std::fputs("APP1,x,ORDER,x,DBX,CRITICAL failure,disk gone\n", f);
  std::fclose(f);

  std::vector<std::string> results, customer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((results.empty() || customer.size() < 3) && std::chrono::steady_clock::now() < deadline) {
    const std::string line = manager->WaitFor("PKT", 2);
    if (line.empty() || Field(line, "pdu") != "9") continue;
    for (const Seen& v : Vbs(line)) {
      if (v.oid.compare(0, 10, "4.45.2.11.") == 0) results.push_back(v.oid + " " + v.type + " " + v.hex);
      if (v.oid.compare(0, 5, "4.27.") == 0) customer.push_back(v.oid + " " + v.type + " " + v.hex);
    }
  }
  EXPECT_EQ(results, std::vector<std::string>{"4.45.2.11.3 4 " + Hex("disk full\n")}) << AgentLog();
  EXPECT_EQ(customer, (std::vector<std::string>{"4.27.1.0 4 " + Hex("tamro_event"), "4.27.2.0 66 " + NumberHex(4),
                                                "4.27.3.0 4 " + Hex("ORDER disk gone APP1")}))
      << AgentLog();
  EXPECT_FALSE(::access((logger + "/result/out_1").c_str(), F_OK) == 0);
}

}  // namespace
