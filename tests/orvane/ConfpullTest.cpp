// The configuration download of the virtual-agent mode: the answer's grammar and the effect of
// every key as one table (result codes and messages, the jobs handed to the scheduler, the
// calls of the address and host-name labors, MasterAgent.conf afterwards), and the download's
// results over both kinds of wait: an answer or reply still awaited, a usable answer, none.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvane/VAgentFixture.h"
#include "support/ManualClock.h"

namespace {

using orvtest::VAgentTree;

const char kKey[] = "master-secret-key";

std::string Setter(const std::string& setting) {
  return "../../utils/ETC/Runto 60 ./shell/LINUX/Confset.sh '" + setting + "' ../conf/MasterAgent.conf";
}
std::string Aut(const std::string& seconds) { return "ORVANE_Confset_AUT " + Setter("AUTO_UPDATE_TIME=" + seconds); }
std::string Route(int n, const std::string& ip, const std::string& nm, const std::string& gw, const std::string& mac) {
  return "ORVANE_StaticRoute_" + std::to_string(n) + " ../../utils/ETC/Runto 60 ./shell/LINUX/static_route_add.sh '" +
         ip + "' '" + nm + "' '" + gw + "' '" + mac + "'";
}

class Confpull : public VAgentTree {
 protected:
  // Jobs other than the download, the post and the type setting, which every case has.
  std::vector<std::string> OtherJobs() const {
    std::vector<std::string> out;
    for (const std::string& j : s_jobs) {
      if (j.rfind("ORVANE_Confpull ", 0) == 0 || j.rfind("ORVANE_Resultpost ", 0) == 0 ||
          j.rfind("ORVANE_Confset_VT ", 0) == 0) {
        continue;
      }
      out.push_back(j);
    }
    return out;
  }
  ScopedManualClock m_clock{kStart};
};

TEST_F(Confpull, AnswerGrammarTable) {
  struct Case {
    const char* name;
    const char* mode;
    int vagentType;
    const char* renewerTime;  // the schedule text before the answer
    std::string answer;
    std::vector<int> ipResults;
    int hostResult;
    int result;
    const char* codes;
    const char* msgs;
    std::vector<std::string> jobs;
    std::vector<std::string> ipCalls;
    std::vector<std::string> hostCalls;
    std::vector<std::string> confLines;  // lines MasterAgent.conf holds afterwards
    const char* logged;                  // a line piece the case logs, or null
    const char* notLogged;
  };
  const std::string vkey = std::string("V_AGENT_KEY=") + kKey + "\n";
  const std::string rec1 = "02:00:00:00:00:01|STATIC|10.0.0.5|255.255.255.0|10.0.0.1|10.0.0.2|10.0.0.3";
  std::string twelve = "V_SERVER_IP=";
  std::vector<std::string> twelveCalls;
  for (int i = 0; i < 12; ++i) {
    const std::string mac = "02:00:00:00:00:" + std::to_string(10 + i);
    twelve += (i > 0 ? "," : "") + mac;
    twelveCalls.push_back(mac + ",,,,,,");
  }
  const Case cases[] = {
      {"PM reads only H_ lines", "PM", 1, "18000", vkey + "V_UPDATE_TIME=60\n", {}, 1, 0, "10",
       "Master agent key setting fail", {}, {}, {}, {}, "Master agent key param not found.", nullptr},
      {"PM empty key counts twice", "PM", 1, "18000", "H_AGENT_KEY=\n", {}, 1, 0, "10,10",
       "Master agent key setting fail,Master agent key setting fail", {}, {}, {}, {},
       "Master agent key setting failed.(key is null)", nullptr},
      {"PM key with CRLF", "PM", 1, "18000", std::string("H_AGENT_KEY=") + kKey + "\r\n", {}, 1, 1, "00", "Success",
       {}, {}, {}, {}, nullptr, nullptr},
      {"update time already set", "VM", 1, "3600", vkey + "V_UPDATE_TIME=60\r\n", {}, 1, 1, "00", "Success", {}, {},
       {}, {}, "Auto Update Time setting skip(command:3600)", nullptr},
      {"update time set", "VM", 1, "18000", vkey + "V_UPDATE_TIME=60\n", {}, 1, 1, "00", "Success", {Aut("3600")}, {},
       {}, {"AUTO_UPDATE_TIME=3600"}, "Auto Update Time setting sucess(command:", nullptr},
      {"update time in minutes", "VM", 1, "18000", vkey + "V_UPDATE_TIME=30\n", {}, 1, 1, "00", "Success",
       {Aut("1800")}, {}, {}, {"AUTO_UPDATE_TIME=1800"}, nullptr, nullptr},
      {"update time at the int limit", "VM", 1, "18000", vkey + "V_UPDATE_TIME=35791394\n", {}, 1, 1, "00", "Success",
       {Aut("2147483640")}, {}, {}, {}, nullptr, nullptr},
      {"update time past the int limit", "VM", 1, "18000", vkey + "V_UPDATE_TIME=35791395\n", {}, 1, 1, "00",
       "Success", {}, {}, {}, {}, "V_UPDATE_TIME=35791395 minutes are more than 2147483647 seconds", nullptr},
      {"routes by index", "VM", 1, "18000",
       vkey + "S_ROUTE_MAC3=02:00:00:00:00:03\nS_ROUTE_IP3=10.3.0.0\nS_ROUTE_NM3=255.255.0.0\nS_ROUTE_GW3=10.0.0.1\n"
              "S_ROUTE_IP20=10.20.0.0\nS_ROUTE_IP5=10.5.0.5\n",
       {}, 1, 1, "00", "Success",
       {Route(3, "10.3.0.0", "255.255.0.0", "10.0.0.1", "02:00:00:00:00:03"), Route(5, "10.5.0.5", "", "", "")}, {},
       {}, {}, "ERROR : Static Route IP Index Max(20) over - [20](S_ROUTE_IP20=10.20.0.0)", nullptr},
      {"route values of other shapes", "VM", 1, "18000",
       vkey + "S_ROUTE_IP1=10.1.0.0;reboot\nS_ROUTE_IP2=10.2.0.0\nS_ROUTE_MAC2=zz:00:00:00:00:00\n"
              "S_ROUTE_IP4=10.4.0.0\nS_ROUTE_NM4=33\nS_ROUTE_IP6=10.6.0.0\nS_ROUTE_NM6=24\nS_ROUTE_IP=10.0.0.9\n"
              "S_ROUTE_GW7=10.7.0.1\nS_ROUTE_NM-1=8\n",
       {}, 1, 1, "00", "Success", {Route(0, "10.0.0.9", "", "", ""), Route(6, "10.6.0.0", "24", "", "")}, {}, {}, {},
       "Static Route setting failed(index:2) : MAC [zz:00:00:00:00:00]", nullptr},
      {"addresses and host name only while the type is 1", "VM", 2, "18000",
       vkey + "V_SERVER_IP=" + rec1 + "\nV_SERVER_HOSTNAME=web01\n", {}, 1, 1, "00", "Success", {}, {}, {}, {},
       "agent mode(2)-> not setting interface ip info(V_SERVER_IP=02:00:00:00:00:01", nullptr},
      {"two records, the second refused", "VM", 1, "18000", vkey + "V_SERVER_IP=" + rec1 + ",02:00:00:00:00:02|DHCP\n",
       {1, 0}, 1, 1, "20", "IP change fail", {},
       {"02:00:00:00:00:01,STATIC,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.2,10.0.0.3",
        "02:00:00:00:00:02,DHCP,,,,,"},
       {}, {}, "interface(2) ip change result : 0", nullptr},
      {"a last separator stays in the last field", "VM", 1, "18000",
       vkey + "V_SERVER_IP=02:00:00:00:00:01|STATIC|10.0.0.5|,02:00:00:00:00:02||10.0.0.6,\n", {}, 1, 1, "00",
       "Success", {}, {"02:00:00:00:00:01,STATIC,10.0.0.5|,,,,", "02:00:00:00:00:02,,10.0.0.6,,,,,"}, {}, {}, nullptr,
       nullptr},
      {"address and host name refused", "VM", 1, "18000",
       vkey + "V_SERVER_IP=02:00:00:00:00:01|STATIC|10.0.0.5\nV_SERVER_HOSTNAME=web01\n", {0}, 0, 1, "20,30",
       "IP change fail,Host name change fail", {}, {"02:00:00:00:00:01,STATIC,10.0.0.5,,,,"}, {"web01"}, {},
       "hostname change result : 0", nullptr},
      {"install value of another word", "VM", 1, "18000", vkey + "V_TAV_INSTALL=YES\n", {}, 1, 1, "50",
       "TAV agent start fail", {}, {}, {}, {}, "V_TAV_INSTALL=YES, value error", nullptr},
      {"agent 26 not in the table", "VM", 1, "18000", vkey + "V_PLU_INSTALL=TRUE\n", {}, 1, 1, "60",
       "PLU agent start fail", {}, {}, {}, {}, "not foudn agent index <-- MasterAgent.conf, plu install failed",
       nullptr},
      {"uninstall right after the start only sets the file", "VM", 1, "18000", vkey + "V_TAV_INSTALL=FALSE\n", {}, 1,
       1, "00", "Success", {"ORVANE_Confset_MAAR " + Setter("MODULE1_AGENT_AUTO_RUN=FALSE")}, {}, {},
       {"MODULE1_AGENT_AUTO_RUN=FALSE"}, "tav agent uninstall setting skip", nullptr},
      {"install starts the agent", "VM", 1, "18000", vkey + "V_TAV_INSTALL=TRUE_NO\n", {}, 1, 1, "00", "Success",
       {"ORVANE_Confset_MAAR " + Setter("MODULE1_AGENT_AUTO_RUN=TRUE_NO"), "2.2_ModuleAgentStart start-tav"}, {}, {},
       {"MODULE1_AGENT_AUTO_RUN=TRUE_NO"}, "tav auto-run check(index:1, received:2[TRUE_NO], old status:0)", nullptr},
      {"recovery lines are skipped unread", "VM", 1, "18000", vkey + "RECOVERY_MODE=1\nX_RECOVERY_MODE=1\n", {}, 1, 1,
       "00", "Success", {}, {}, {}, {}, nullptr, "read - [RECOVERY_MODE"},
      {"a long line is read in pieces", "VM", 1, "18000",
       vkey + "V_COMMENT=" + std::string(500, 'a') + "V_UPDATE_TIME=30\n", {}, 1, 1, "00", "Success", {Aut("1800")}, {},
       {}, {}, nullptr, nullptr},
      {"a long code list is written whole", "VM", 1, "18000", vkey + twelve + "\n",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 1, "20,20,20,20,20,20,20,20,20,20,20,20",
       "IP change fail,IP change fail,IP change fail,IP change fail,IP change fail,IP change fail,IP change fail,"
       "IP change fail,IP change fail,IP change fail,IP change fail,IP change fail",
       {}, twelveCalls, {}, {}, nullptr, nullptr},
      {"VM without a key reports nothing", "VM", 1, "18000", "V_UPDATE_TIME=60\n", {}, 1, 0, "10",
       "Master agent key setting fail", {Aut("3600")}, {}, {}, {}, "Master agent key param not found.", nullptr},
      {"the agent key is not logged", "VM", 1, "18000", vkey, {}, 1, 1, "00", "Success", {}, {}, {}, {},
       "read - [V_AGENT_KEY=]", kKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* f : {"result_code.dat", "result_msg.dat", "result_send.txt"}) ::unlink(Renewer(f).c_str());
    delete g_pclVellLog;
    g_pclVellLog = nullptr;
    ASSERT_EQ(std::system(("rm -rf '" + m_dir.file("Orvane/log") + "'").c_str()), 0);
    ResetGlobals();
    s_jobs.clear();
    m_ip.calls.clear();
    m_ip.results.assign(c.ipResults.begin(), c.ipResults.end());
    m_server.calls.clear();
    m_server.result = c.hostResult;
    BuildVAgent("VAGENT_TYPE=" + std::to_string(c.vagentType) + "\nAUTO_UPDATE_TIME=" + c.renewerTime + "\n");
    m_top->g_nRenewerFirstFlag = 1;
    s_answer = c.answer;
    s_reply = std::string(c.mode[0] == 'P' ? "H" : "V") + "_AGENT_KEY=" + kKey + "\n";

    EXPECT_EQ(m_top->fConfpull(c.mode, "", 0), c.result);
    EXPECT_EQ(ReadFile(Renewer("result_code.dat")), c.codes);
    EXPECT_EQ(ReadFile(Renewer("result_msg.dat")), c.msgs);
    EXPECT_EQ(OtherJobs(), c.jobs);
    EXPECT_EQ(m_ip.calls, c.ipCalls);
    EXPECT_EQ(m_server.calls, c.hostCalls);
    for (const std::string& line : c.confLines) EXPECT_TRUE(ConfHas(line)) << line;
    EXPECT_EQ(Jobs("ORVANE_Confset_VT").size(), c.result == 1 ? 1u : 0u);
    EXPECT_EQ(Jobs("ORVANE_Resultpost").size(), c.result == 1 ? 1u : 0u);
    if (c.logged != nullptr) {
      EXPECT_TRUE(Logged(c.logged)) << c.logged;
    }
    if (c.notLogged != nullptr) {
      EXPECT_FALSE(Logged(c.notLogged)) << c.notLogged;
    }
  }
}

// The first attempt of a run waits inside the call: for the answer (61 looks) and for the
// server's reply (three tries of 60 looks, 5 seconds apart), and answers 1 or 0, never 3.
TEST_F(Confpull, FirstAttemptWaitsInsideTheCall) {
  BuildVAgent("VAGENT_TYPE=1\n");
  ASSERT_EQ(m_top->g_nRenewerFirstFlag, 0);

  // No answer: 0 after a second and 61 looks, no result files.
  const time_t start = fgClockNow();
  EXPECT_EQ(m_top->fConfpull("VM", "", 0), 0);
  EXPECT_GE(fgClockNow() - start, 61);
  EXPECT_FALSE(Exists(Renewer("result_code.dat")));
  EXPECT_EQ(m_top->g_nRenewerFirstFlag, 1);
  EXPECT_EQ(Jobs("ORVANE_Confpull").size(), 1u);
  EXPECT_EQ(Jobs("ORVANE_Confpull")[0], "ORVANE_Confpull ../../utils/ETC/Runto 60 ../../utils/RENEWER/Confpull '" +
                                            Conf("MasterAgent.conf") + "' 'VM' ''");

  // An answer with a key and a server that never replies: three posts, VAGENT_TYPE=2 anyway.
  m_top->g_nRenewerFirstFlag = 0;
  s_jobs.clear();
  s_answer = std::string("V_AGENT_KEY=") + kKey + "\n";
  const time_t posted = fgClockNow();
  EXPECT_EQ(m_top->fConfpull("VM", "", 0), 1);
  EXPECT_EQ(Jobs("ORVANE_Resultpost").size(), 3u);
  EXPECT_GE(fgClockNow() - posted, 3 * (60 + 5));
  EXPECT_TRUE(Logged("Result Send failed [try cnt : 0]"));
  EXPECT_EQ(Jobs("ORVANE_Confset_VT").size(), 1u);
  EXPECT_TRUE(ConfHas("VAGENT_TYPE=2"));
  EXPECT_EQ(g_nResultpostCheck, 0);
  EXPECT_EQ(g_nResultpostTries, 0);

  // A reply that acknowledges: one post; the answer without a key: 0 and code 10 written.
  m_top->g_nRenewerFirstFlag = 0;
  s_jobs.clear();
  s_reply = std::string("V_AGENT_KEY=") + kKey + "\r\n";
  EXPECT_EQ(m_top->fConfpull("VM", "", 0), 1);
  EXPECT_EQ(Jobs("ORVANE_Resultpost").size(), 1u);
  EXPECT_TRUE(Logged("Result Send success[try cnt : 0]"));
  m_top->g_nRenewerFirstFlag = 0;
  s_answer = "V_UPDATE_TIME=60\n";
  EXPECT_EQ(m_top->fConfpull("VM", "", 0), 0);
  EXPECT_EQ(ReadFile(Renewer("result_code.dat")), "10");
}

// Later attempts look once per call and answer 3 while a file is awaited: 59 times for the
// answer, then the 60th look ends the attempt; a reply awaited goes on at the next call,
// even one made with 0, without a new request.
TEST_F(Confpull, LaterAttemptsLookOncePerCall) {
  BuildVAgent("VAGENT_TYPE=1\n");
  m_top->g_nRenewerFirstFlag = 1;
  EXPECT_EQ(m_top->fConfpull("PM", "RHEV", 0), 3);
  EXPECT_EQ(g_nTmpChkCnt, 1);
  for (int call = 2; call < 60; ++call) ASSERT_EQ(m_top->fConfpull("PM", "RHEV", 3), 3) << call;
  EXPECT_EQ(m_top->fConfpull("PM", "RHEV", 3), 0);
  EXPECT_EQ(g_nTmpChkCnt, 0);
  ASSERT_EQ(Jobs("ORVANE_Confpull").size(), 1u);
  EXPECT_EQ(Jobs("ORVANE_Confpull")[0], "ORVANE_Confpull ../../utils/ETC/Runto 60 ../../utils/RENEWER/Confpull '" +
                                            Conf("MasterAgent.conf") + "' 'PM' 'RHEV'");

  // The answer comes, the reply does not yet.
  s_jobs.clear();
  s_answer = std::string("H_AGENT_KEY=") + kKey + "\n";
  EXPECT_EQ(m_top->fConfpull("PM", "RHEV", 0), 3);
  EXPECT_EQ(g_nResultpostCheck, 1);
  EXPECT_EQ(ReadFile(Renewer("result_code.dat")), "00");
  EXPECT_EQ(Jobs("ORVANE_Resultpost").size(), 1u);
  EXPECT_EQ(Jobs("ORVANE_Resultpost")[0],
            "ORVANE_Resultpost ../../utils/ETC/Runto 60 ../../utils/RENEWER/Resultpost '" + Conf("MasterAgent.conf") +
                "' 'PM'");
  EXPECT_EQ(m_top->fConfpull("PM", "RHEV", 0), 3);
  EXPECT_EQ(Jobs("ORVANE_Confpull").size(), 1u);
  EXPECT_EQ(Jobs("ORVANE_Resultpost").size(), 1u);
  m_dir.write("utils/RENEWER/result_send.txt", std::string("H_AGENT_KEY=") + kKey + "\n");
  EXPECT_EQ(m_top->fConfpull("PM", "RHEV", 3), 1);
  EXPECT_TRUE(Logged("Result Send success[try cnt : 2]"));
  EXPECT_EQ(g_nResultpostCheck, 0);
  EXPECT_EQ(g_nResultpostTry, 0);
  EXPECT_EQ(Jobs("ORVANE_Confset_VT").size(), 1u);
  EXPECT_EQ(Jobs("ORVANE_Confpull").size(), 1u);
}

// A new agent key: the master writes it into MasterAgent.conf itself (mode kept, no command
// line holds it), writes no result files, reports nothing and schedules its restart.
TEST_F(Confpull, NewAgentKeyIsWrittenAndTheMasterRestarts) {
  BuildVAgent("VAGENT_TYPE=1\n");
  m_top->g_nRenewerFirstFlag = 1;
  const std::string fresh = "fresh-key-0815-from-the-server";
  s_answer = "V_AGENT_KEY=" + fresh + "\nV_UPDATE_TIME=60\nS_ROUTE_IP1=10.1.0.0\n";
  s_reply = "V_AGENT_KEY=" + fresh + "\n";
  EXPECT_EQ(m_top->fConfpull("VM", "", 0), 1);
  EXPECT_TRUE(ConfHas("MASTER_AGENT_KEY=" + fresh));
  EXPECT_FALSE(ConfHas(std::string("MASTER_AGENT_KEY=") + kKey));
  struct stat st;
  ASSERT_EQ(::stat(Conf("MasterAgent.conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_STREQ(m_top->fGetOrvaneKey(), fresh.c_str());
  EXPECT_FALSE(Exists(Renewer("result_code.dat")));
  EXPECT_FALSE(Exists(Renewer("result_msg.dat")));
  EXPECT_TRUE(Jobs("ORVANE_Resultpost").empty());
  EXPECT_TRUE(Jobs("ORVANE_Confset_VT").empty());
  EXPECT_TRUE(Jobs("ORVANE_StaticRoute").empty());
  EXPECT_EQ(Jobs("ORVANE_Marestart"), (std::vector<std::string>{"ORVANE_Marestart ../../utils/RENEWER/Marestart ../../"}));
  for (const std::string& j : s_jobs) EXPECT_EQ(j.find(fresh), std::string::npos) << j;
  EXPECT_FALSE(Logged(fresh));
  EXPECT_EQ(g_nMarestartFlag, 0);

  // The restarted master finds the key unchanged and reports.
  s_jobs.clear();
  m_top->fSetOrvaneKey(fresh.c_str());
  EXPECT_EQ(m_top->fConfpull("VM", "", 0), 1);
  EXPECT_EQ(ReadFile(Renewer("result_code.dat")), "00");
  EXPECT_EQ(Jobs("ORVANE_Resultpost").size(), 1u);
  EXPECT_TRUE(Jobs("ORVANE_Marestart").empty());
}

}  // namespace
