// The configuration download Confpull and the result report Resultpost as one table: each row
// lays out an install root with the master agent's settings, a stand-in of the identity script
// and the result files, runs the built program from the master agent's bin folder against the
// update server, and checks the query the server decoded, the stored answer, the log and the
// progress lines. Further tests: the argument counts, who forks, the crash line, the identity
// file's reader.
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ToolTest.h"
#include "UpdateTree.h"
#include "common/Poll.h"
#include "tools/shared/AgentQuery.h"

namespace {

constexpr const char* kKey = "update-test-key-3141";  // MASTER_AGENT_KEY of UpdateTree::WriteConf
constexpr const char* kIdentity = "10.0.0.5=00:11:22:33:44:55\n";
constexpr const char* kMAC = "00:11:22:33:44:55";
const std::string kAnswers = ORV_SOURCE_DIR "/tests/fixtures/update/config-answers/";

enum class Tool { kConfpull, kResultpost };

using Query = std::vector<std::pair<std::string, std::string>>;

struct ConfigCase {
  std::string name;
  Tool tool;
  std::vector<std::string> args;   // after the configuration path
  const char* identity;            // what the identity script leaves; null: no file
  std::function<void(UpdateTree&)> setup;
  std::string page;                // the page asked ("" none)
  Query query;                     // its values as the server decoded them, in order
  std::string stored;              // the stored answer: a file of the canned answers, "" none
  std::vector<std::string> logHas;  // "{port}", "{root}" and "{node}" stand for their values
  std::vector<std::string> upHas;
};

std::ostream& operator<<(std::ostream& out, const ConfigCase& c) { return out << c.name; }

std::string NodeName() {
  struct utsname un;
  return ::uname(&un) == 0 ? un.nodename : "";
}

std::string Subst(std::string text, UpdateTree& t) {
  const std::pair<std::string, std::string> vars[] = {
      {"{port}", std::to_string(t.Server().Port())}, {"{root}", t.Root()}, {"{node}", NodeName()}};
  for (const auto& v : vars) {
    for (size_t at = text.find(v.first); at != std::string::npos; at = text.find(v.first, at + v.second.size())) {
      text.replace(at, v.first.size(), v.second);
    }
  }
  return text;
}

// The queries the server recorded: (page, values decoded) in order.
std::vector<std::pair<std::string, Query>> Queries(UpdateTree& t) {
  std::vector<std::pair<std::string, Query>> out;
  for (const std::string& line : tooltest::Lines(t.Server().Queries())) {
    size_t at = line.find(' ');
    out.emplace_back(line.substr(0, at), Query());
    while (at != std::string::npos) {
      const size_t next = line.find(' ', at + 1);
      const std::string field = line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
      const size_t eq = field.find('=');
      std::string value;
      for (size_t i = eq + 1; i + 1 < field.size(); i += 2) {
        value += static_cast<char>(std::stoi(field.substr(i, 2), nullptr, 16));
      }
      out.back().second.emplace_back(field.substr(0, eq), value);
      at = next;
    }
  }
  return out;
}

void ResultFiles(UpdateTree& t, const std::string& code, const std::string& msg) {
  t.Write("utils/RENEWER/result_code.dat", code);
  t.Write("utils/RENEWER/result_msg.dat", msg);
}

std::function<void(UpdateTree&)> Results(const std::string& code, const std::string& msg) {
  return [code, msg](UpdateTree& t) { ResultFiles(t, code, msg); };
}

const std::string kCodeAtLimit(31, '1');
// 1023 bytes: 15, 998, the NUL and 9.
const std::string kMsgAtLimit = "IP change fail\n" + std::string(998, 'm') + std::string(1, '\0') + "Host name";

// The physical-host query of the configuration page with the usual identity.
Query PhysicalQuery(const std::string& pmType) {
  return {{"key", kMAC}, {"ip", "10.0.0.5"}, {"port", "7610"}, {"pm_type", pmType}, {"pm_agent_key", kKey},
          {"pm_hostname", "{node}"}};
}

const ConfigCase kCases[] = {
    {"ConfpullPhysicalHost", Tool::kConfpull, {"PM", "LINUX"}, kIdentity, nullptr, "/agent/hagent.jsp",
     PhysicalQuery("LINUX"), "hagent.jsp",
     {"HOME={root}", "fopoen success",
      "sending.. : POST /agent/hagent.jsp?key=00%3A11%3A22%3A33%3A44%3A55&ip=10.0.0.5&port=7610&pm_type=LINUX"
      "&pm_agent_key=&pm_hostname=",
      "connect(127.0.0.1:{port})... start", "sending(", "CONFIG INFO DOWN END(00:11:22:33:44:55)."},
     {"UP /,CONFIG INFO DOWN END(00:11:22:33:44:55)."}},
    {"ConfpullVirtualHostTypeAbsent", Tool::kConfpull, {"VM"}, kIdentity, nullptr, "/agent/vagent.jsp",
     {{"key", kMAC}, {"ip", "10.0.0.5"}, {"port", "7610"}, {"mode", "1"}}, "vagent.jsp",
     {"sending.. : POST /agent/vagent.jsp?key=00%3A11%3A22%3A33%3A44%3A55&ip=10.0.0.5&port=7610&mode=1 HTTP/1.0"
      "\r\nHOST:127.0.0.1\r\n\n"},
     {"UP /,CONFIG INFO DOWN END(00:11:22:33:44:55)."}},
    {"ConfpullEmptyPlatformType", Tool::kConfpull, {"PM", ""}, kIdentity, nullptr, "/agent/hagent.jsp",
     PhysicalQuery(""), "hagent.jsp", {"&pm_type=&pm_agent_key=&"}, {}},
    {"ConfpullReplacesALinkNotItsTarget", Tool::kConfpull, {"VM", ""}, kIdentity,
     [](UpdateTree& t) {
       t.WriteConf("MASTER_AGENT_LISTEN_PORT=7610\nVAGENT_TYPE=2\n");
       t.Write("victim.txt", "untouched");
       ASSERT_EQ(::symlink((t.Root() + "victim.txt").c_str(), (t.ToolHome() + "config_info.txt").c_str()), 0);
     },
     "/agent/vagent.jsp", {{"key", kMAC}, {"ip", "10.0.0.5"}, {"port", "7610"}, {"mode", "2"}}, "vagent.jsp", {}, {}},
    {"ConfpullWithoutIdentityStillAsks", Tool::kConfpull, {"PM", "LINUX"},
     "a first line long enough but without an equals sign\n10.0.0.5=00:11:22:33:44:55\n", nullptr,
     "/agent/hagent.jsp",
     {{"key", ""}, {"ip", ""}, {"port", "7610"}, {"pm_type", "LINUX"}, {"pm_agent_key", kKey},
      {"pm_hostname", "{node}"}},
     "hagent.jsp", {"CONFIG INFO DOWN END()."}, {"UP /,CONFIG INFO DOWN END()."}},
    {"ConfpullOtherKindSendsNothing", Tool::kConfpull, {"XM", "LINUX"}, kIdentity, nullptr, "", {}, "",
     {"sending.. : \n", "received context size is zero.", "CONFIG INFO DOWN END(00:11:22:33:44:55)."},
     {"UP /,received context size is zero."}},
    {"ConfpullAnswerWithoutLengthStoresNothing", Tool::kConfpull, {"PM", "LINUX"}, kIdentity,
     [](UpdateTree& t) {
       t.ServeAt("agent/hagent.jsp.raw", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nH_AGENT_KEY=unsized\r\n");
     },
     "/agent/hagent.jsp", PhysicalQuery("LINUX"), "", {"received context size is zero."},
     {"UP /,received context size is zero."}},
    {"ConfpullServerDownLogsWithoutKey", Tool::kConfpull, {"PM", "LINUX"}, kIdentity,
     [](UpdateTree& t) { t.WriteConf("MASTER_AGENT_LISTEN_PORT=7610\nAUTO_UPGRADE_PORT=1\n"); }, "", {}, "",
     {"connect(127.0.0.1:1)... start", "fGetMasPath-l_nConnectStatus(-1),connect failed",
      "fSendGetWrite(POST /agent/hagent.jsp?key=00%3A11%3A22%3A33%3A44%3A55&ip=10.0.0.5&port=7610&pm_type=LINUX"
      "&pm_agent_key=&pm_hostname="},
     {}},
    {"ConfpullServerAddressNotIPv4RunsNoScript", Tool::kConfpull, {"PM", "LINUX"}, kIdentity,
     [](UpdateTree& t) { t.WriteConf("MASTER_AGENT_LISTEN_PORT=7610\nAUTO_UPGRADE_IP=127.0.0.1 $(touch pwned)\n"); },
     "", {}, "",
     {"server address is not a dotted IPv4 address(127.0.0.1 $(touch pwned))", "connect failed",
      "fSendGetWrite(POST /agent/hagent.jsp?key=&ip=&port=7610"},
     {}},
    {"ResultpostPhysicalHost", Tool::kResultpost, {"PM"}, kIdentity,
     Results("20,30", "IP change fail,Host name change fail"), "/agent/hagent_result.jsp",
     {{"key", kMAC}, {"ip", "10.0.0.5"}, {"port", "7610"}, {"result_code", "20,30"},
      {"result", "IP change fail,Host name change fail"}, {"pm_type", ""}, {"pm_agent_key", kKey},
      {"pm_hostname", "{node}"}},
     "hagent_result.jsp",
     {"HOME={root}", "connect(127.0.0.1:{port})....",
      "]sending...(POST /agent/hagent_result.jsp?key=00%3A11%3A22%3A33%3A44%3A55&ip=10.0.0.5&port=7610"
      "&result_code=20%2C30&result=IP%20change%20fail%2CHost%20name%20change%20fail&pm_type=&pm_agent_key="
      "&pm_hostname=",
      "CONFIG INFO DOWN END(00:11:22:33:44:55)."},
     {"UP /,CONFIG INFO DOWN END(00:11:22:33:44:55)."}},
    {"ResultpostVirtualHostLineEndsAsCommas", Tool::kResultpost, {"VM"}, kIdentity,
     [](UpdateTree& t) {
       t.WriteConf("MASTER_AGENT_LISTEN_PORT=7610\nVAGENT_TYPE=2\n");
       ResultFiles(t, "00\n", "Success\n");
     },
     "/agent/vagent_result.jsp",
     {{"key", kMAC}, {"ip", "10.0.0.5"}, {"port", "7610"}, {"mode", "2"}, {"result_code", "00,"},
      {"result", "Success,"}},
     "vagent_result.jsp", {"CONFIG INFO DOWN END(00:11:22:33:44:55)."}, {}},
    {"ResultpostFilesAtTheirLimits", Tool::kResultpost, {"PM", "LINUX"},
     "10.0.0.5=00:11:22:33:44:5\n10.0.0.66=00:11:22:33:44:66\n", Results(kCodeAtLimit, kMsgAtLimit),
     "/agent/hagent_result.jsp",
     {{"key", "00:11:22:33:44:66"}, {"ip", "10.0.0.66"}, {"port", "7610"}, {"result_code", kCodeAtLimit},
      {"result", "IP change fail," + std::string(998, 'm') + ",Host name"}, {"pm_type", "LINUX"},
      {"pm_agent_key", kKey}, {"pm_hostname", "{node}"}},
     "hagent_result.jsp", {}, {}},
    {"ResultpostEmptyCode", Tool::kResultpost, {"PM"}, kIdentity, Results("", "Success"), "", {}, "",
     {"get result info - failed"}, {}},
    {"ResultpostCodeOf32Bytes", Tool::kResultpost, {"PM"}, kIdentity, Results(std::string(32, '1'), "Success"), "",
     {}, "", {"get result info - failed"}, {}},
    {"ResultpostMessageOver1023Bytes", Tool::kResultpost, {"PM"}, kIdentity, Results("00", std::string(1024, 'm')),
     "", {}, "", {"get result info - failed"}, {}},
    {"ResultpostMessageMissing", Tool::kResultpost, {"VM"}, kIdentity,
     [](UpdateTree& t) { t.Write("utils/RENEWER/result_code.dat", "00"); }, "", {}, "",
     {"get result info - failed"}, {}},
    {"ResultpostWithoutIdentity", Tool::kResultpost, {"VM"}, nullptr, Results("00", "Success"), "", {}, "",
     {"get mac info failed(127.0.0.1:{port})->(Agent IP is null)"},
     {"UP /,get mac info failed(127.0.0.1:{port})->(Agent IP is null)"}},
    {"ResultpostOtherKindSendsNothing", Tool::kResultpost, {"XM"}, kIdentity, Results("00", "Success"), "", {}, "",
     {"received context size is zero.", "CONFIG INFO DOWN END(00:11:22:33:44:55)."}, {}},
};

class ConfigTable : public ::testing::TestWithParam<ConfigCase> {};

// The tree every test of this file uses: the master agent's settings with its listen port, the
// shipped timed runner, and a stand-in identity script that records its arguments, waits while
// "<root>gate.closed" exists and copies "<root>identity.txt" (when there is one) to its file.
void ConfigTree(UpdateTree& t) {
  t.WriteConf("MASTER_AGENT_LISTEN_PORT=7610\n");
  ASSERT_EQ(Sh("cp " ORV_SOURCE_DIR "/dist/tree/utils/ETC/Runto " + t.Root() + "utils/ETC/Runto"), 0);
  ASSERT_EQ(Sh("mkdir -p " + t.Root() + "Orvane/aproc/shell && cp -r " + kAnswers + "agent " + t.Dir().file("www/")),
            0);
  t.Write("utils/INSTALL/connect_mac_info.sh",
          "#!/bin/sh\necho \"connect_mac_info.sh $*\" >> " + t.Root() + "scripts.log\n"
          "while [ -e " + t.Root() + "gate.closed ]; do sleep 0.05; done\n"
          "if [ -f " + t.Root() + "identity.txt ]; then cp " + t.Root() + "identity.txt " + D_CONNECT_MAC_FILE + "; fi\n",
          true);
}

std::string ProgramOf(Tool tool) { return tool == Tool::kConfpull ? ORV_CONFPULL : ORV_RESULTPOST; }

// Runs the program to its end, and every process it left. Its exit code.
int RunTool(UpdateTree& t, Tool tool, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {ProgramOf(tool), t.Conf()};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = tooltest::Start(argv, t.Root() + "Orvane/bin", t.Dir().file("program.err"));
  int status = 0;
  EXPECT_TRUE(tooltest::WaitExit(pid, 30, &status));
  EXPECT_TRUE(ReapChildrenBut(t.Server().Pid(), 30));
  return tooltest::ExitCode(status);
}

TEST_P(ConfigTable, Runs) {
  const ConfigCase& c = GetParam();
  UpdateTree t(true, 1);
  ASSERT_TRUE(t.Server().Ready());
  ConfigTree(t);
  if (c.identity != nullptr) t.Write("identity.txt", c.identity);
  if (c.setup) c.setup(t);
  const bool confpull = c.tool == Tool::kConfpull;
  EXPECT_EQ(RunTool(t, c.tool, c.args), 0);

  const std::string storedName = confpull ? "config_info.txt" : "result_send.txt";
  const std::string log = t.Log(confpull ? "config_info_down.log" : "result_send.log");
  for (const std::string& text : c.logHas) {
    EXPECT_NE(log.find(Subst(text, t)), std::string::npos) << Subst(text, t) << "\n" << log;
  }
  EXPECT_TRUE(WaitUntil([&] {
    const std::string up = t.Server().Up();
    for (const std::string& text : c.upHas) {
      if (up.find(Subst(text, t)) == std::string::npos) return false;
    }
    return true;
  }, 5)) << t.Server().Up();

  const auto queries = Queries(t);
  if (c.page.empty()) {
    EXPECT_TRUE(queries.empty()) << t.Server().Queries();
  } else {
    ASSERT_EQ(queries.size(), 1u) << t.Server().Queries();
    EXPECT_EQ(queries[0].first, c.page);
    Query expected = c.query;
    for (auto& kv : expected) kv.second = Subst(kv.second, t);
    EXPECT_EQ(queries[0].second, expected);
  }
  // The identity script got the server's address and port as its two arguments.
  if (!c.page.empty()) {
    EXPECT_NE(t.Scripts().find("connect_mac_info.sh 127.0.0.1 " + std::to_string(t.Server().Port()) + "\n"),
              std::string::npos)
        << t.Scripts();
  }

  const std::string stored = t.ToolHome() + storedName;
  struct stat st;
  if (c.stored.empty()) {
    EXPECT_FALSE(::lstat(stored.c_str(), &st) == 0 && S_ISREG(st.st_mode)) << storedName << " was written";
  } else {
    EXPECT_EQ(t.Read("utils/RENEWER/" + storedName), ReadFile(kAnswers + "agent/" + c.stored));
    ASSERT_EQ(::lstat(stored.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  EXPECT_EQ(t.Read("victim.txt"), t.Exists("victim.txt") ? "untouched" : "");
  // Nothing left of the reply's temporary files, nothing run from the address.
  for (const std::string& name : tooltest::Names(t.ToolHome())) {
    EXPECT_EQ(name.find(storedName + "_"), std::string::npos) << name;
  }
  EXPECT_FALSE(t.Exists("Orvane/bin/pwned"));
  // The master agent's key reaches the server only.
  EXPECT_EQ(log.find(kKey), std::string::npos) << log;
  EXPECT_EQ(ReadFile(t.Dir().file("program.err")).find(kKey), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, ConfigTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ConfigCase>& i) { return i.param.name; });

// Fewer than two or more than three arguments: the program ends at once and does nothing.
TEST(ConfigTools, WrongArgumentCountsDoNothing) {
  UpdateTree t(true, 1);
  ASSERT_TRUE(t.Server().Ready());
  ConfigTree(t);
  t.Write("identity.txt", kIdentity);
  ResultFiles(t, "00", "Success");
  for (const Tool tool : {Tool::kConfpull, Tool::kResultpost}) {
    const std::string program = ProgramOf(tool);
    for (const std::vector<std::string>& argv : {std::vector<std::string>{program},
                                                 {program, t.Conf()},
                                                 {program, t.Conf(), "PM", "LINUX", "x"}}) {
      const pid_t pid = tooltest::Start(argv, t.Root() + "Orvane/bin");
      int status = 0;
      ASSERT_TRUE(tooltest::WaitExit(pid, 30, &status));
      EXPECT_EQ(tooltest::ExitCode(status), 0);
    }
  }
  EXPECT_TRUE(ReapChildrenBut(t.Server().Pid(), 30));
  EXPECT_EQ(t.Scripts(), "");
  EXPECT_FALSE(t.Exists("utils/RENEWER/config_info_down.log"));
  EXPECT_FALSE(t.Exists("utils/RENEWER/result_send.log"));
  EXPECT_EQ(t.Server().Queries(), "");
}

// Resultpost ends at once and its child does the work; Confpull works in its own process. The
// identity script is held until the test opens its gate.
TEST(ConfigTools, ResultpostForksConfpullDoesNot) {
  UpdateTree t(true, 1);
  ASSERT_TRUE(t.Server().Ready());
  ConfigTree(t);
  t.Write("identity.txt", kIdentity);
  ResultFiles(t, "00", "Success");
  const auto scriptStarted = [&](int runs) {
    return WaitUntil([&] { return tooltest::Lines(t.Scripts()).size() == static_cast<size_t>(runs); }, 20);
  };

  t.Write("gate.closed", "");
  pid_t pid = tooltest::Start({ORV_RESULTPOST, t.Conf(), "VM"}, t.Root() + "Orvane/bin");
  int status = 0;
  ASSERT_TRUE(tooltest::WaitExit(pid, 20, &status));
  EXPECT_EQ(tooltest::ExitCode(status), 0);
  ASSERT_TRUE(scriptStarted(1));
  EXPECT_FALSE(t.Exists("utils/RENEWER/result_send.txt"));
  ::unlink((t.Root() + "gate.closed").c_str());
  EXPECT_TRUE(ReapChildrenBut(t.Server().Pid(), 30));
  EXPECT_EQ(t.Read("utils/RENEWER/result_send.txt"), ReadFile(kAnswers + "agent/vagent_result.jsp"));

  t.Write("gate.closed", "");
  pid = tooltest::Start({ORV_CONFPULL, t.Conf(), "VM", ""}, t.Root() + "Orvane/bin");
  ASSERT_TRUE(scriptStarted(2));
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "Confpull ended before its identity script";
  ::unlink((t.Root() + "gate.closed").c_str());
  ASSERT_TRUE(tooltest::WaitExit(pid, 30, &status));
  EXPECT_EQ(tooltest::ExitCode(status), 0);
  // Its answer is there when it ends, and it left no process behind.
  EXPECT_EQ(t.Read("utils/RENEWER/config_info.txt"), ReadFile(kAnswers + "agent/vagent.jsp"));
  EXPECT_TRUE(ReapChildrenBut(t.Server().Pid(), 0));
}

// A crash ends the tool with a non-zero status after its log line.
TEST(ConfigTools, CrashEndsConfpullNonZero) {
  UpdateTree t(true, 1);
  ASSERT_TRUE(t.Server().Ready());
  ConfigTree(t);
  t.Write("gate.closed", "");
  const pid_t pid = tooltest::Start({ORV_CONFPULL, t.Conf(), "PM", "LINUX"}, t.Root() + "Orvane/bin");
  ASSERT_TRUE(WaitUntil([&] { return !t.Scripts().empty(); }, 20));
  ::kill(pid, SIGSEGV);
  int status = 0;
  ASSERT_TRUE(tooltest::WaitExit(pid, 20, &status));
  EXPECT_EQ(tooltest::ExitCode(status), 128 + SIGSEGV);
  ::unlink((t.Root() + "gate.closed").c_str());
  EXPECT_TRUE(ReapChildrenBut(t.Server().Pid(), 30));
  EXPECT_NE(t.Log("config_info_down.log").find("signal 11 received: the program ends"), std::string::npos);
  EXPECT_FALSE(t.Exists("utils/RENEWER/config_info.txt"));
}

// The identity file's reader.
TEST(ConfigTools, IdentityLines) {
  const struct {
    const char* text;
    int found;
    const char* ip;
    const char* mac;
  } kRows[] = {
      {"10.0.0.5=00:11:22:33:44:55\n", 1, "10.0.0.5", "00:11:22:33:44:55"},
      {"10.0.0.5=00:11:22:33:44:55", 1, "10.0.0.5", "00:11:22:33:44:55"},
      {"10.0.0.5=00:11:22:33:44:5\n", 0, "", ""},
      {"\nshort line\n192.168.100.200=aa:bb:cc:dd:ee:ff\n10.0.0.1=00:00:00:00:00:01\n", 1, "192.168.100.200",
       "aa:bb:cc:dd:ee:ff"},
      {"a first line long enough but without an equals sign\n10.0.0.5=00:11:22:33:44:55\n", 0, "", ""},
      {"1.2.3.=00:11:22:33:44:55:66:77:88\n", 0, "", ""},
      {"10.0.0.5=00:11:22:33:44:5=6\n", 1, "10.0.0.5", "00:11:22:33:44:5=6"},
      {"", 0, "", ""},
  };
  for (const auto& r : kRows) {
    std::string ip = "old";
    std::string mac = "old";
    EXPECT_EQ(CAgentQuery::fParseIdentity(r.text, &ip, &mac), r.found) << r.text;
    if (r.found == 1) {
      EXPECT_EQ(ip, r.ip);
      EXPECT_EQ(mac, r.mac);
    }
  }
  // A line is read to 254 characters: a long MAC value is cut there.
  const std::string longLine = "10.0.0.5=" + std::string(300, 'f');
  std::string ip;
  std::string mac;
  ASSERT_EQ(CAgentQuery::fParseIdentity(longLine, &ip, &mac), 1);
  EXPECT_EQ(mac.size(), 254u - 9u);
}

}  // namespace
