// The administration labors "2.12" (interface addresses), "2.13" (password) and "2.17" (hosts
// file entry) on the labors themselves: the SETs they take and refuse, the words their
// scripts get, the result files they read back, the commands they queue and the log lines
// that must never show a password.
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/CCmdScheduler.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "orvane/MasterLaborFixture.h"
#include "orvane/labors/CHostsUpdateLabor.h"
#include "orvane/labors/CIPUpdateLabor.h"
#include "orvane/labors/CPasswdChangeLabor.h"

namespace {

using orvtest::Vb;

const char S = D_VB_OCTETSTRING;
const char I = D_VB_INTEGER;

// A stand-in script that records its words (and the line on its standard input, when wanted)
// and copies "<script>.result", when there is one, to the result file.
std::string ResultStandIn(const std::string& exitFile, bool readInput) {
  return std::string("#!/bin/sh\n") + (readInput ? "IFS= read -r line; printf '%s\\n' \"$line\" >> \"$0.stdin\"\n" : "") +
         "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$0.args\"\necho -- >> \"$0.args\"\n"
         "if [ -f \"$0.result\" ]; then cat \"$0.result\" > " +
         exitFile + "; fi\n";
}

class AdminLabor : public orvtest::MasterLaborTree {
 protected:
  void SetUp() override {
    MasterLaborTree::SetUp();
    ASSERT_NE(Registry(""), nullptr);
    ::mkdir(m_dir.file("Orvane/bin/shell").c_str(), 0755);
    ::mkdir(m_dir.file("Orvane/bin/shell/LINUX").c_str(), 0755);
  }
  // Runs a SET of vbs on labor: its result, the bindings taken in *count and the reply's
  // bindings in *reply.
  static int Set(CLaborAbstract& labor, const std::vector<Vb>& vbs, int* count, CQapData* reply,
                 char pdu = D_PDU_SET) {
    CQapData request;
    orvtest::FillRequest(&request, vbs, pdu);
    *count = -1;
    return labor.fSetOID(&request, 0, count, reply);
  }
  void SetResult(const std::string& script, const std::string& text) const {
    if (text == "<none>") {
      ::unlink(m_dir.file(script + ".result").c_str());
    } else {
      m_dir.write(script + ".result", text);
    }
  }
};

// ---- "2.12" ----

const std::vector<Vb> kStatic = {{"2.12.1.0", S, "52:54:00:12:34:56"}, {"2.12.2.0", S, "STATIC"},
                                 {"2.12.3.0", S, "192.0.2.10"},        {"2.12.4.0", S, "255.255.255.0"},
                                 {"2.12.5.0", S, "192.0.2.1"},         {"2.12.6.0", S, "192.0.2.53"},
                                 {"2.12.7.0", S, "-"}};

std::vector<Vb> With(std::vector<Vb> vbs, const std::string& oid, char type, const std::string& value) {
  for (Vb& vb : vbs) {
    if (vb.oid == oid) vb = {oid, type, value};
  }
  return vbs;
}

class IPUpdate : public AdminLabor {
 protected:
  void SetUp() override {
    AdminLabor::SetUp();
    Script("Orvane/bin/shell/LINUX/ip_update.sh", ResultStandIn(D_IP_UPDATE_EXIT, false));
    StandIn("Orvane/bin/shell/LINUX/ip_backup.sh");
  }
  CIPUpdateLabor labor;
};

struct IpCase {
  const char* name;
  std::vector<Vb> vbs;
  const char* result;  // what ip_update.sh leaves: "<none>" for no file
  int expect;
  int count;
  const char* args;  // both scripts' words, "" when none ran
  const char* logged;
};

TEST_F(IPUpdate, SetsRunBothScriptsWithTheSevenWordsOrRefuse) {
  const std::vector<Vb> shuffled = {kStatic[6], kStatic[2], kStatic[0], kStatic[5], kStatic[1], kStatic[4], kStatic[3]};
  const std::string all = "52:54:00:12:34:56|STATIC|192.0.2.10|255.255.255.0|192.0.2.1|192.0.2.53|-";
  const std::vector<Vb> six(kStatic.begin(), kStatic.end() - 1);
  const IpCase cases[] = {
      {"any order, result 0 read as 1", shuffled, "0\n", 1, 7, all.c_str(), "IP Backup end."},
      {"result 2 passed on", kStatic, "2\n", 2, 7, all.c_str(), "IP Update end."},
      {"empty first line counts as done", kStatic, "\n", 1, 7, all.c_str(), "IP Update end."},
      {"no result file: failed, backup still runs", kStatic, "<none>", 0, 7, all.c_str(), "IP Backup end."},
      {"empty file: failed", kStatic, "", 0, 7, all.c_str(), "IP Backup end."},
      {"an empty value keeps its place", With(kStatic, "2.12.6.0", S, ""), "0", 1, 7,
       "52:54:00:12:34:56|STATIC|192.0.2.10|255.255.255.0|192.0.2.1||-", "IP Backup end."},
      {"MAC with dashes, DHCP", With(With(kStatic, "2.12.1.0", S, "52-54-00-AB-cd-EF"), "2.12.2.0", S, "DHCP"), "0", 1,
       7, "52-54-00-AB-cd-EF|DHCP|192.0.2.10|255.255.255.0|192.0.2.1|192.0.2.53|-", "IP Update end."},
      {"protocol in small letters", With(kStatic, "2.12.2.0", S, "static"), "0", 0, 7, "", "PROTO is invalid(static)"},
      {"empty protocol", With(kStatic, "2.12.2.0", S, ""), "0", 0, 7, "", "PROTO is len zero"},
      {"empty MAC", With(kStatic, "2.12.1.0", S, ""), "0", 0, 7, "", "MAC is len zero"},
      {"MAC that is no MAC", With(kStatic, "2.12.1.0", S, "52:54:00:12:34:5;"), "0", 0, 7, "", "MAC is invalid"},
      {"MAC with mixed marks", With(kStatic, "2.12.1.0", S, "52:54-00:12:34:56"), "0", 0, 7, "", "MAC is invalid"},
      {"netmask part over 255", With(kStatic, "2.12.4.0", S, "255.255.256.0"), "0", 0, 7, "",
       "NETMASK ipcheck failed(255.255.256.0)"},
      {"address with a shell word", With(kStatic, "2.12.3.0", S, "1.2.3.4;reboot"), "0", 0, 7, "",
       "NIC IP ipcheck failed(1.2.3.4;reboot)"},
      {"second DNS over its field", With(kStatic, "2.12.7.0", S, std::string(40, '1')), "0", 0, 7, "",
       "DNS2 ipcheck failed"},
      {"six bindings", six, "0", 0, 6, "", "set-oid end(0)"},
      {"gateway as a number", With(kStatic, "2.12.5.0", I, "7"), "0", 0, 5, "", "is error(request value type[2])"},
  };
  for (const IpCase& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(m_dir.file("Orvane/bin/shell/LINUX/ip_update.sh.args").c_str());
    ::unlink(m_dir.file("Orvane/bin/shell/LINUX/ip_backup.sh.args").c_str());
    // A result left by an earlier run never counts.
    m_dir.write("Orvane/aproc/shell/ip_update.exit", "0\n");
    SetResult("Orvane/bin/shell/LINUX/ip_update.sh", c.result);
    int count = 0;
    CQapData reply;
    EXPECT_EQ(Set(labor, c.vbs, &count, &reply), c.expect);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(reply.getVBLength(), c.count);
    const std::vector<std::string> ran = std::string(c.args).empty() ? std::vector<std::string>{}
                                                                      : std::vector<std::string>{c.args};
    EXPECT_EQ(Calls("Orvane/bin/shell/LINUX/ip_update.sh"), ran);
    EXPECT_EQ(Calls("Orvane/bin/shell/LINUX/ip_backup.sh"), ran);
    EXPECT_TRUE(Logged(c.logged)) << c.logged;
  }
}

TEST_F(IPUpdate, AnswersOnlyItsItemsAndRefusesResponsesAndMissingArguments) {
  for (const char* known : {"2.12.1.0", "2.12.7.0", "2.12.4", "2.12"}) EXPECT_EQ(orvtest::Answer(labor, known), "0");
  for (const char* other : {"2.12.8.0", "2.12.1.0.1", "2.13.1.0"}) EXPECT_EQ(orvtest::Answer(labor, other), "-1");
  int count = 0;
  CQapData reply;
  EXPECT_EQ(Set(labor, kStatic, &count, &reply, D_PDU_RESPONSE), -1);
  CQapData request;
  EXPECT_EQ(labor.fSetOID(&request, 0, nullptr, &reply), -1);
  EXPECT_EQ(labor.fSetOID(nullptr, 0, &count, &reply), -1);
  EXPECT_EQ(Calls("Orvane/bin/shell/LINUX/ip_update.sh"), std::vector<std::string>{});
  CQapData scratch;
  EXPECT_EQ(labor.fINVGatherStart(&scratch), 1);
  EXPECT_EQ(labor.fTAVGatherStart(&scratch), 1);
}

// ---- "2.13" ----

class PasswdChange : public AdminLabor {
 protected:
  void SetUp() override {
    AdminLabor::SetUp();
    Script(kScript, ResultStandIn(D_PWD_RESULT_EXIT, true));
  }
  std::vector<std::string> Inputs() const {
    std::vector<std::string> lines;
    const std::string text = ReadFile(m_dir.file(std::string(kScript) + ".stdin"));
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }
  static constexpr const char* kScript = "Orvane/bin/shell/LINUX/pwdchange.sh";
  CPasswdChangeLabor labor;
};

struct PwCase {
  const char* name;
  std::vector<Vb> vbs;
  const char* result;
  int expect;
  int count;
  const char* user;  // the script's one word, "" when it did not run
  const char* logged;
};

TEST_F(PasswdChange, SetsRunTheScriptWithThePasswordOnItsInputOnly) {
  const std::string secret = "s3 cr;t'\"$HOME`id`\\";
  const std::string longest(255, 'p');
  const PwCase cases[] = {
      {"user then password", {{"2.13.1.0", S, "tester"}, {"2.13.2.0", S, secret}}, "0\n", 1, 2, "tester",
       "system command execute : ../../utils/ETC/Runto 60 ./shell/LINUX/pwdchange.sh tester <password>"},
      {"password then user", {{"2.13.2.0", S, secret}, {"2.13.1.0", S, "tester"}}, "0\n", 1, 2, "tester",
       "set-oid end(1)"},
      {"script failed", {{"2.13.1.0", S, "tester"}, {"2.13.2.0", S, secret}}, "-1\n", -1, 2, "tester",
       "set-oid end(-1)"},
      {"no result file", {{"2.13.1.0", S, "tester"}, {"2.13.2.0", S, secret}}, "<none>", 0, 2, "tester",
       "no result"},
      {"longest password", {{"2.13.1.0", S, "tester"}, {"2.13.2.0", S, longest}}, "0", 1, 2, "tester",
       "set-oid end(1)"},
      {"only the user", {{"2.13.1.0", S, "tester"}}, "0", 0, 1, "", "both needed"},
      {"only the password", {{"2.13.2.0", S, secret}}, "0", 0, 1, "", "both needed"},
      {"empty password", {{"2.13.1.0", S, "tester"}, {"2.13.2.0", S, ""}}, "0", 0, 2, "", "both needed"},
      {"password as a number", {{"2.13.1.0", S, "tester"}, {"2.13.2.0", I, "7"}}, "0", 0, 2, "",
       "passwd vaule type[D_VB_OCTETSTRING:4] is error(request value type[2])"},
      {"user as a number", {{"2.13.1.0", I, "7"}, {"2.13.2.0", S, secret}}, "0", 0, 1, "",
       "user name value type [D_VB_OCTETSTRING:4] is error"},
      {"another labor's binding ends the walk", {{"2.13.1.0", S, "tester"}, {"2.17.1.0", S, "x"}}, "0", 0, 1, "",
       "both needed"},
      {"password one over its field", {{"2.13.1.0", S, "tester"}, {"2.13.2.0", S, longest + "p"}}, "0", 0, 2, "",
       "password is refused"},
      {"password with a line feed", {{"2.13.1.0", S, "tester"}, {"2.13.2.0", S, "a\nroot:x"}}, "0", 0, 2, "",
       "password is refused"},
      {"user as an option", {{"2.13.1.0", S, "-e"}, {"2.13.2.0", S, secret}}, "0", 0, 2, "", "user name is refused"},
      {"user with a colon", {{"2.13.1.0", S, "root:x"}, {"2.13.2.0", S, secret}}, "0", 0, 2, "",
       "user name is refused"},
      {"user with a line feed", {{"2.13.1.0", S, "a\nb"}, {"2.13.2.0", S, secret}}, "0", 0, 2, "",
       "user name is refused"},
      {"user over its field", {{"2.13.1.0", S, std::string(256, 'u')}, {"2.13.2.0", S, secret}}, "0", 0, 2, "",
       "user name is refused"},
  };
  for (const PwCase& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(m_dir.file(std::string(kScript) + ".args").c_str());
    ::unlink(m_dir.file(std::string(kScript) + ".stdin").c_str());
    m_dir.write("Orvane/aproc/shell/pwd_result.exit", "0\n");
    SetResult(kScript, c.result);
    int count = 0;
    CQapData reply;
    EXPECT_EQ(Set(labor, c.vbs, &count, &reply), c.expect);
    EXPECT_EQ(count, c.count);
    // The bindings go back as they came, the password too: only the manager sees it.
    EXPECT_EQ(reply.getVBLength(), c.count);
    const bool ran = std::string(c.user).empty();
    EXPECT_EQ(Calls(kScript), ran ? std::vector<std::string>{} : std::vector<std::string>{c.user});
    if (!ran) {
      const std::string& password = c.vbs[0].oid == "2.13.2.0" ? c.vbs[0].value : c.vbs[1].value;
      EXPECT_EQ(Inputs(), std::vector<std::string>{password});
    }
    EXPECT_TRUE(Logged(c.logged)) << c.logged;
  }
  const std::string log = LogText();
  EXPECT_EQ(log.find("s3 cr"), std::string::npos);
  EXPECT_EQ(log.find(longest), std::string::npos);
  EXPECT_NE(log.find("<password>"), std::string::npos);
}

TEST_F(PasswdChange, AnswersOnlyItsItemsAndRefusesResponses) {
  for (const char* known : {"2.13.1.0", "2.13.2.0", "2.13"}) EXPECT_EQ(orvtest::Answer(labor, known), "0");
  for (const char* other : {"2.13.3.0", "2.12.1.0"}) EXPECT_EQ(orvtest::Answer(labor, other), "-1");
  int count = 0;
  CQapData reply;
  EXPECT_EQ(Set(labor, {{"2.13.1.0", S, "tester"}, {"2.13.2.0", S, "pw"}}, &count, &reply, D_PDU_RESPONSE), -1);
  EXPECT_EQ(Calls(kScript), std::vector<std::string>{});
}

// ---- "2.17" ----

class HostsUpdate : public AdminLabor {
 protected:
  void SetUp() override {
    AdminLabor::SetUp();
    ::mkdir(m_dir.file("sched").c_str(), 0755);
    sched.fSetCmdSchedulerHomePath(m_dir.file("sched").c_str());
    g_pclCCmdScheduler = &sched;
    StandIn("utils/ETC/hosts_update.sh");
  }
  void TearDown() override {
    g_pclCCmdScheduler = nullptr;
    AdminLabor::TearDown();
  }
  // The queued command files' texts, each then removed.
  std::vector<std::string> Queued() const {
    std::vector<std::string> texts;
    glob_t g{};
    if (::glob(m_dir.file("sched/runto_*.cmd").c_str(), 0, nullptr, &g) == 0) {
      for (size_t i = 0; i < g.gl_pathc; ++i) {
        texts.push_back(ReadFile(g.gl_pathv[i]));
        ::unlink(g.gl_pathv[i]);
      }
    }
    ::globfree(&g);
    return texts;
  }
  CCmdScheduler sched;
  CHostsUpdateLabor labor;
};

struct HostsCase {
  const char* name;
  std::vector<Vb> vbs;
  int expect;
  int count;
  const char* words;  // the script's words when the queued line runs, "" when nothing is queued
  const char* logged;
};

TEST_F(HostsUpdate, SetsQueueOneQuotedLineOrNothing) {
  const HostsCase cases[] = {
      {"address then names", {{"2.17.1.0", S, "192.0.2.20"}, {"2.17.2.0", S, "web-01 web-01.example"}}, 1, 2,
       "192.0.2.20|web-01 web-01.example", "set-oid end(1)"},
      {"names then address, IPv6", {{"2.17.2.0", S, "db"}, {"2.17.1.0", S, "2001:db8::7"}}, 1, 2, "2001:db8::7|db",
       "set-oid end(1)"},
      {"a quote stays in its word", {{"2.17.1.0", S, "192.0.2.21"}, {"2.17.2.0", S, "o'x$(id)"}}, 1, 2,
       "192.0.2.21|o'x$(id)", "set-oid end(1)"},
      {"a later value replaces", {{"2.17.1.0", S, "192.0.2.1"}, {"2.17.1.0", S, "192.0.2.2"}, {"2.17.2.0", S, "n"}},
       1, 3, "192.0.2.2|n", "set-oid end(1)"},
      {"only the names", {{"2.17.2.0", S, "web-01"}}, 0, 1, "", "IP is len zero"},
      {"only the address", {{"2.17.1.0", S, "192.0.2.20"}}, 0, 1, "", "Alias is len zero"},
      {"address as a number", {{"2.17.1.0", I, "7"}, {"2.17.2.0", S, "web"}}, 0, 1, "",
       "ip vaule type[D_VB_OCTETSTRING:4] is error(request value type[2])"},
      {"names as a number", {{"2.17.1.0", S, "192.0.2.20"}, {"2.17.2.0", I, "7"}}, 0, 2, "",
       "hostname vaule type[D_VB_OCTETSTRING:4] is error"},
      {"address that is no address", {{"2.17.1.0", S, "192.0.2.300"}, {"2.17.2.0", S, "web"}}, 0, 2, "",
       "ip is not an address"},
      {"names with a line feed", {{"2.17.1.0", S, "192.0.2.20"}, {"2.17.2.0", S, "web\n6.6.6.6 bank"}}, 0, 2, "",
       "hostname is refused"},
      {"names with a comment mark", {{"2.17.1.0", S, "192.0.2.20"}, {"2.17.2.0", S, "web #x"}}, 0, 2, "",
       "hostname is refused"},
      {"names with two blanks", {{"2.17.1.0", S, "192.0.2.20"}, {"2.17.2.0", S, "a  b"}}, 0, 2, "",
       "hostname is refused"},
      {"names over their field", {{"2.17.1.0", S, "192.0.2.20"}, {"2.17.2.0", S, std::string(512, 'h')}}, 0, 2, "",
       "hostname is refused"},
  };
  for (const HostsCase& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(m_dir.file("utils/ETC/hosts_update.sh.args").c_str());
    int count = 0;
    CQapData reply;
    EXPECT_EQ(Set(labor, c.vbs, &count, &reply), c.expect);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(reply.getVBLength(), c.count);
    const std::vector<std::string> queued = Queued();
    EXPECT_TRUE(Logged(c.logged)) << c.logged;
    if (std::string(c.words).empty()) {
      EXPECT_EQ(queued, std::vector<std::string>{});
      continue;
    }
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].rfind("../../utils/ETC/Runto 60 ../../utils/ETC/hosts_update.sh '", 0), 0u) << queued[0];
    // The line as the scheduler's shell runs it, from the master's bin folder.
    ASSERT_EQ(std::system(queued[0].c_str()), 0);
    EXPECT_EQ(Calls("utils/ETC/hosts_update.sh"), std::vector<std::string>{c.words});
  }
}

TEST_F(HostsUpdate, AnswersOnlyItsItemsAndFailsWithoutAScheduler) {
  for (const char* known : {"2.17.1.0", "2.17.2.0", "2.17"}) EXPECT_EQ(orvtest::Answer(labor, known), "0");
  EXPECT_EQ(orvtest::Answer(labor, "2.17.3.0"), "-1");
  int count = 0;
  CQapData reply;
  const std::vector<Vb> entry = {{"2.17.1.0", S, "192.0.2.20"}, {"2.17.2.0", S, "web"}};
  EXPECT_EQ(Set(labor, entry, &count, &reply, D_PDU_RESPONSE), -1);
  g_pclCCmdScheduler = nullptr;
  EXPECT_EQ(Set(labor, entry, &count, &reply), 0);
  EXPECT_TRUE(Logged("command scheduler did not take"));
}

}  // namespace
