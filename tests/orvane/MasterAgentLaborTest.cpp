// The master agent labor "2.1": its items gathered from MasterAgent.conf, the asset lines the
// performance gather picks up, the identifier check, the SETs as a table (with recording
// stand-ins of the configuration setter and the update tool), the control words and the key
// item left out of the ".inv" file in print mode.
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "metrics/MetricGlobals.h"
#include "orvane/MasterLaborFixture.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/gather/CDINVInfoGatherUnit.h"
#include "orvane/labors/CMasterAgentLabor.h"
#include "support/ManualClock.h"

namespace {

using orvtest::Answer;
using orvtest::Bindings;
using orvtest::FillRequest;
using orvtest::MasterLaborTree;
using orvtest::Vb;

const char kSettings[] =
    "MASTER_AGENT_VERSION=7.2.1\nAUTO_UPGRADE_IP=10.1.2.3\nAUTO_UPGRADE_PORT=8080\n"
    "MASTER_AGENT_BIN_TYPE=LINUX_X64\nSERVER_ASSET_ID=A-77\nSERVER_ASSET_NO=N-5\n";

constexpr long long kStart = 1800000000;

class MasterLabor : public MasterLaborTree {
 protected:
  void SetUp() override {
    MasterLaborTree::SetUp();
    s_queued.clear();
    g_pfnCmdSave = &Queue;
    g_nStatus = 1;
    g_nRenewerTime = 0;
  }
  void TearDown() override {
    g_pfnCmdSave = nullptr;
    g_nRenewerTime = 0;
    MasterLaborTree::TearDown();
  }
  static int Queue(const char* key, const char* command) {
    s_queued.push_back(std::string(key) + " " + command);
    return 0;
  }
  // The labor on the run's registry, gathered once.
  void Gather(CMasterAgentLabor* labor, const std::string& extra = kSettings) {
    labor->fSetPropManager(Registry(extra));
    ASSERT_EQ(labor->fINVGatherStart(nullptr), 1);
  }
  // A SET of the bindings from position pos: result, count and the reply's bindings.
  int Set(CMasterAgentLabor* labor, const std::vector<Vb>& vbs, int pos, int* count, std::vector<std::string>* reply) {
    CQapData request;
    FillRequest(&request, vbs);
    CQapData answer;
    *count = -1;
    const int result = labor->fSetOID(&request, pos, count, &answer);
    if (reply != nullptr) *reply = Bindings(answer);
    return result;
  }
  std::string MasterConfText() const { return ReadFile(Conf("MasterAgent.conf")); }

  static std::vector<std::string> s_queued;
};
std::vector<std::string> MasterLabor::s_queued;

TEST_F(MasterLabor, InventoryGatherAnswersTheSettingsOfMasterAgentConf) {
  ScopedManualClock clock(kStart);
  CMasterAgentLabor labor;
  clock.clock.advance(30);
  // Before the first gather every item is known but has no value.
  EXPECT_EQ(Answer(labor, "2.1.1.0"), "0");
  Gather(&labor);
  EXPECT_STREQ(labor.fGetCode(), "2.1");
  EXPECT_EQ(labor.fGetGtrType(), 1);
  struct Row {
    const char* oid;
    std::string answer;
  };
  const Row rows[] = {
      {"2.1.1.0", "1 4 3 7.2.1"},
      {"2.1.2.0", "1 4 3 " + Home()},
      {"2.1.3.0", "1 66 3 2"},
      {"2.1.4.0", "1 4 3 master-secret-key"},
      {"2.1.5.0", "1 66 3 0"},
      {"2.1.6.0", "1 4 3 10.1.2.3"},
      {"2.1.7.0", "1 66 3 8080"},
      {"2.1.8.0", "1 4 3 LINUX_X64"},
      {"2.1.9.0", "1 1 3 1"},
      {"2.1.10.0", "1 67 3 " + std::to_string(kStart)},  // the start, not the gather
      {"2.1.11.0", "1 4 3 "},
      {"2.1.12.0", "1 4 3 A-77"},
      {"2.1.13.0", "1 4 3 N-5"},
      {"2.1.14.0", "-1"},  // SET only
      {"2.1.15.0", "-1"},
      {"2.1.16.0", "0"},  // known, never a value
      {"2.1", "0"},       // a leading part of an item
      {"2.1.1", "0"},
      {"2.1.17.0", "-1"},
      {"2.1.6.0.1", "-1"},
      {"2.10.1.0", "-1"},
  };
  for (const Row& r : rows) EXPECT_EQ(Answer(labor, r.oid), r.answer) << r.oid;
  EXPECT_EQ(std::string(labor.m_strMasterConfPath), Conf("MasterAgent.conf"));
  EXPECT_EQ(labor.m_chOrvaneAlive, 1);
  // A request for the key item is logged by its identifier alone.
  EXPECT_TRUE(Logged("server availability request oid: 2.1.4.0"));
  EXPECT_TRUE(Logged("2.1 labor-in inv end(1)"));
  EXPECT_FALSE(Logged("master-secret-key"));
}

TEST_F(MasterLabor, MissingKeysAndAMissingFileLeaveItemsEmpty) {
  ScopedManualClock clock(kStart);
  {
    CMasterAgentLabor labor;
    Gather(&labor, "");  // no version, update server, binary type or asset keys
    for (const char* oid : {"2.1.1.0", "2.1.6.0", "2.1.7.0", "2.1.8.0", "2.1.12.0", "2.1.13.0"}) {
      EXPECT_EQ(Answer(labor, oid), "1 4 2 ") << oid;
    }
    EXPECT_EQ(Answer(labor, "2.1.3.0"), "1 66 3 2");
  }
  // Without the file in the registry: every settings item empty; 9, 10 and 11 keep values.
  CMasterAgentLabor bare;
  EXPECT_EQ(bare.fINVGatherStart(nullptr), 0);
  for (const char* oid : {"2.1.1.0", "2.1.2.0", "2.1.3.0", "2.1.4.0", "2.1.5.0", "2.1.6.0", "2.1.7.0", "2.1.8.0",
                          "2.1.12.0", "2.1.13.0"}) {
    EXPECT_EQ(Answer(bare, oid), "1 4 2 ") << oid;
  }
  EXPECT_EQ(Answer(bare, "2.1.9.0"), "1 1 3 1");
  EXPECT_EQ(Answer(bare, "2.1.10.0"), "1 67 3 " + std::to_string(kStart));
  EXPECT_EQ(Answer(bare, "2.1.11.0"), "1 4 3 ");
  // Nor does the performance gather know a file to look at.
  EXPECT_EQ(bare.fTAVGatherStart(nullptr), -1);
}

// A later gather follows the file: changed values, a key that went and one that came.
TEST_F(MasterLabor, LaterGatherFollowsTheFile) {
  CMasterAgentLabor labor;
  Gather(&labor);
  WriteMaster("MASTER_AGENT_VERSION=7.3.0\nMASTER_AGENT_BIN_TYPE=LINUX_X64\nSERVER_ASSET_ID=" + std::string(200, 'a') +
              "\nSERVER_ASSET_NO=N-5\nAUTO_UPGRADE_PORT=9090\n");
  const time_t later = std::time(nullptr) + 100;
  const utimbuf times{later, later};
  ASSERT_EQ(::utime(Conf("MasterAgent.conf").c_str(), &times), 0);
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(Answer(labor, "2.1.1.0"), "1 4 3 7.3.0");
  EXPECT_EQ(Answer(labor, "2.1.6.0"), "1 4 2 ");  // gone
  EXPECT_EQ(Answer(labor, "2.1.7.0"), "1 66 3 9090");
  EXPECT_EQ(Answer(labor, "2.1.12.0"), "1 4 3 " + std::string(63, 'a'));
  EXPECT_EQ(Answer(labor, "2.1.13.0"), "1 4 3 N-5");
  EXPECT_EQ(labor.fGetVBList()->fGetNodeCnt(), 13);
}

// The asset id and number follow the file between inventory gathers: a line of exactly that
// key with "=" counts; the last of several wins.
TEST_F(MasterLabor, PerformanceGatherPicksUpChangedAssetLines) {
  struct Case {
    const char* name;
    std::string lines;
    std::string id, no;
  };
  const std::string long70(70, 'x');
  const Case cases[] = {
      {"both changed", "SERVER_ASSET_ID=B-1\nSERVER_ASSET_NO=M-2\n", "B-1", "M-2"},
      {"run of equals", "SERVER_ASSET_ID===B-3\n", "B-3", "N-5"},
      {"leading blanks", "   SERVER_ASSET_NO=M-4\n", "A-77", "M-4"},
      {"no equals sign", "SERVER_ASSET_ID\nSERVER_ASSET_NO\n", "A-77", "N-5"},
      {"another key", "SERVER_ASSET_IDX=C-1\nSERVER_ASSET_NO_OLD=C-2\n#SERVER_ASSET_ID=C-3\n", "A-77", "N-5"},
      {"last line without newline", "SERVER_ASSET_ID=tail value", "tail value", "N-5"},
      {"cut to 63", "SERVER_ASSET_NO=" + long70 + "\n", "A-77", std::string(63, 'x')},
      {"empty value", "SERVER_ASSET_ID=\n", "", "N-5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMasterAgentLabor labor;
    Gather(&labor);
    EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);  // the first only notes the file's time
    WriteMaster(std::string(kSettings) + c.lines);
    // Later than the time noted, whatever the file system's time steps.
    const time_t later = std::time(nullptr) + 100;
    const utimbuf times{later, later};
    ASSERT_EQ(::utime(Conf("MasterAgent.conf").c_str(), &times), 0);
    EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
    EXPECT_EQ(Answer(labor, "2.1.12.0"), "1 4 3 " + c.id);
    EXPECT_EQ(Answer(labor, "2.1.13.0"), "1 4 3 " + c.no);
    delete m_top;
    m_top = nullptr;
  }
  EXPECT_TRUE(Logged("SERVER_ASSET_ID UPDATE [B-1]"));
  EXPECT_TRUE(Logged("SERVER_ASSET_NO UPDATE [M-2]"));

  // A file that can't be examined.
  CMasterAgentLabor labor;
  Gather(&labor);
  ASSERT_EQ(::unlink(Conf("MasterAgent.conf").c_str()), 0);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), -1);
  EXPECT_TRUE(Logged("MasterAgent stat[" + Conf("MasterAgent.conf") + "] fail"));
}

TEST_F(MasterLabor, BinaryTypeSetHoldsUntilTheNextInventoryGather) {
  CMasterAgentLabor labor;
  Gather(&labor);
  int count = 0;
  EXPECT_EQ(Set(&labor, {{"2.1.8.0", D_VB_OCTETSTRING, std::string(40, 'b')}}, 0, &count, nullptr), 1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Answer(labor, "2.1.8.0"), "1 4 3 " + std::string(31, 'b'));
  EXPECT_EQ(MasterConfText().find("bbb"), std::string::npos);
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(Answer(labor, "2.1.8.0"), "1 4 3 LINUX_X64");
}

// One row per SET shape: the bindings from position pos, the result and count, the calls of
// the configuration setter and the update tool, and what else changed.
TEST_F(MasterLabor, SetTable) {
  struct Case {
    const char* name;
    std::vector<Vb> vbs;
    int pos;
    int result, count;
    std::vector<std::string> confset;
    int renewerCalls;
    std::string log;  // a line the call wrote ("" none required)
    std::function<void(CMasterAgentLabor&)> check;
  };
  const std::string conf = "../conf/MasterAgent.conf";
  const Vb version{"2.1.14.0", D_VB_OCTETSTRING, "9.9"};
  const std::string ipType = "upgrade server ip vaule type[D_VB_OCTETSTRING:4] is error(request value type[66])";
  const Case cases[] = {
      {"eight acceptable bindings give seven",
       std::vector<Vb>(8, version), 0, 1, 7, {}, 0, "", nullptr},
      {"from a later position", {{"2.1.1.0", D_VB_OCTETSTRING, "x"}, version, version}, 1, 1, 2, {}, 0, "", nullptr},
      {"an item not taken ends the call silently", {{"2.1.1.0", D_VB_OCTETSTRING, "x"}, version}, 0, 1, 0, {}, 0, "",
       nullptr},
      {"update server address", {{"2.1.6.0", D_VB_OCTETSTRING, "10.9.8.7"}}, 0, 1, 1,
       {"AUTO_UPGRADE_IP=10.9.8.7|" + conf}, 0, "Renewer IP Set[10.9.8.7]",
       [](CMasterAgentLabor& l) { EXPECT_EQ(Answer(l, "2.1.6.0"), "1 4 3 10.9.8.7"); }},
      {"update server address as IP_ADDRESS", {{"2.1.6.0", D_VB_IPADDRESS, "192.168.0.1"}}, 0, 1, 1,
       {"AUTO_UPGRADE_IP=192.168.0.1|" + conf}, 0, "", nullptr},
      {"address with a further arc", {{"2.1.6.0.1", D_VB_OCTETSTRING, "10.9.8.7"}}, 0, 0, 0, {}, 0,
       "index[0], request set upgrade server ip oid[2.1.6.0.1] not equal upgrade server ip oid[2.1.6.0] error.",
       nullptr},
      {"address of another type", {{"2.1.6.0", D_VB_UNSIGNED32, "167840263"}}, 0, 0, 0, {}, 0, ipType, nullptr},
      {"three parts", {{"2.1.6.0", D_VB_OCTETSTRING, "10.9.8"}}, 0, 0, 0, {}, 0,
       "index[0], upgrade server ip oid[2.1.6.0] value is not a dotted IPv4 address", nullptr},
      {"part above 255", {{"2.1.6.0", D_VB_OCTETSTRING, "10.9.8.256"}}, 0, 0, 0, {}, 0, "", nullptr},
      {"a host name", {{"2.1.6.0", D_VB_OCTETSTRING, "update.example"}}, 0, 0, 0, {}, 0, "", nullptr},
      {"an address with a command", {{"2.1.6.0", D_VB_OCTETSTRING, "10.9.8.7;reboot"}}, 0, 0, 0, {}, 0, "",
       [](CMasterAgentLabor& l) { EXPECT_EQ(Answer(l, "2.1.6.0"), "1 4 3 10.1.2.3"); }},
      {"update server port", {{"2.1.7.0", D_VB_UNSIGNED32, "8443"}}, 0, 1, 1, {"AUTO_UPGRADE_PORT=8443|" + conf}, 0,
       "Renewer IP Port[8443]", [](CMasterAgentLabor& l) { EXPECT_EQ(Answer(l, "2.1.7.0"), "1 66 3 8443"); }},
      {"port 65535", {{"2.1.7.0", D_VB_UNSIGNED32, "65535"}}, 0, 1, 1, {"AUTO_UPGRADE_PORT=65535|" + conf}, 0, "",
       nullptr},
      {"port 0", {{"2.1.7.0", D_VB_UNSIGNED32, "0"}}, 0, 0, 0, {}, 0,
       "index[0], upgrade server port oid[2.1.7.0] value[0] is not a port 1-65535", nullptr},
      {"port 65536", {{"2.1.7.0", D_VB_UNSIGNED32, "65536"}}, 0, 0, 0, {}, 0, "", nullptr},
      {"port as text", {{"2.1.7.0", D_VB_OCTETSTRING, "8443"}}, 0, 0, 0, {}, 0,
       "upgrade server port vaule type[D_VB_UNSIGNED32:66] is error(request value type[4])", nullptr},
      {"port with a further arc", {{"2.1.7.0.2", D_VB_UNSIGNED32, "8443"}}, 0, 0, 0, {}, 0, "is not equal upgrade server port oid index[2.1.7.0]", nullptr},
      {"control stop", {{"2.1.11.0", D_VB_OCTETSTRING, "STOP"}}, 0, 1, 1, {}, 0, "",
       [](CMasterAgentLabor&) { EXPECT_EQ(g_nStatus.load(), 0); }},
      {"control in lower case", {{"2.1.11.0", D_VB_OCTETSTRING, "stop"}}, 0, 0, 0, {}, 0,
       "index[0], set oid[2.1.11.0, stop] is unknown control", [](CMasterAgentLabor&) { EXPECT_EQ(g_nStatus.load(), 1); }},
      {"control as a number", {{"2.1.11.0", D_VB_UNSIGNED32, "1"}}, 0, 0, 0, {}, 0, "master agent control vaule type", nullptr},
      {"update version of another type", {{"2.1.14.0", D_VB_UNSIGNED32, "1"}}, 0, 0, 0, {}, 0,
       "auto upgrade version vaule type[D_VB_OCTETSTRING:4] is error(request value type[66])", nullptr},
      {"update version with a further arc is not ours", {{"2.1.14.0.1", D_VB_OCTETSTRING, "1"}}, 0, 1, 0, {}, 0, "",
       nullptr},
      {"update interval", {{"2.1.15.0", D_VB_UNSIGNED32, "60"}}, 0, 1, 1, {}, 0, "",
       [](CMasterAgentLabor&) { EXPECT_EQ(g_nRenewerTime.load(), 3600); }},
      {"longest update interval", {{"2.1.15.0", D_VB_UNSIGNED32, "35791394"}}, 0, 1, 1, {}, 0, "",
       [](CMasterAgentLabor&) { EXPECT_EQ(g_nRenewerTime.load(), 2147483640); }},
      {"update interval too long", {{"2.1.15.0", D_VB_UNSIGNED32, "35791395"}}, 0, 0, 0, {}, 0,
       "index[0], auto upgrade time oid[2.1.15.0] value[35791395] minutes are more than 2147483647 seconds",
       [](CMasterAgentLabor&) { EXPECT_EQ(g_nRenewerTime.load(), 0); }},
      {"update interval as text", {{"2.1.15.0", D_VB_OCTETSTRING, "60"}}, 0, 0, 0, {}, 0,
       "auto upgrade time vaule type[D_VB_UNSIGNED32:66] is error(request value type[4])", nullptr},
      {"update now", {{"2.1.16.0", D_VB_OCTETSTRING, ""}}, 0, 1, 1, {}, 1, "Quorix Renewer End1", nullptr},
      {"update now with a further arc", {{"2.1.16.0.5", D_VB_OCTETSTRING, "x"}, {"2.1.16.0", D_VB_OCTETSTRING, "y"}},
       0, 1, 2, {}, 1, "", nullptr},
      {"update now of another type", {{"2.1.16.0", D_VB_UNSIGNED32, "1"}}, 0, 0, 0, {}, 0, "", nullptr},
      {"a refusal keeps what came before", {{"2.1.8.0", D_VB_OCTETSTRING, "NEW"}, {"2.1.7.0", D_VB_UNSIGNED32, "0"},
        {"2.1.6.0", D_VB_OCTETSTRING, "10.0.0.1"}}, 0, 0, 1, {}, 0, "index[1], upgrade server port",
       [](CMasterAgentLabor& l) { EXPECT_EQ(Answer(l, "2.1.8.0"), "1 4 3 NEW"); }},
      {"update now runs after a later refusal", {{"2.1.16.0", D_VB_OCTETSTRING, ""}, {"2.1.7.0", D_VB_UNSIGNED32, "0"}},
       0, 0, 1, {}, 1, "", nullptr},
      {"no binding at the position", {version}, 1, 1, 0, {}, 0, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* s : {"utils/ETC/Confset", "utils/RENEWER/Renewer"}) ::unlink(m_dir.file(std::string(s) + ".args").c_str());
    g_nStatus = 1;
    g_nRenewerTime = 0;
    CMasterAgentLabor labor;
    Gather(&labor);
    int count = -1;
    std::vector<std::string> reply;
    EXPECT_EQ(Set(&labor, c.vbs, c.pos, &count, &reply), c.result);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(Calls("utils/ETC/Confset"), c.confset);
    EXPECT_EQ(Calls("utils/RENEWER/Renewer").size(), static_cast<size_t>(c.renewerCalls));
    EXPECT_EQ(labor.m_nRenewerRunFlag, 0);
    // Every binding looked at goes back as it came: those taken and the one that ended the call.
    const size_t looked = std::min(c.vbs.size() - static_cast<size_t>(c.pos),
                                   static_cast<size_t>(c.count) + (c.count < D_MASTER_SET_MAX ? 1 : 0));
    ASSERT_EQ(reply.size(), looked);
    for (size_t i = 0; i < looked; ++i) {
      const Vb& vb = c.vbs[static_cast<size_t>(c.pos) + i];
      EXPECT_EQ(reply[i], vb.oid + " " + std::to_string(static_cast<unsigned char>(vb.type)) + " " + vb.value);
    }
    if (!c.log.empty()) {
      EXPECT_TRUE(Logged(c.log)) << LogText();
    }
    if (c.check) c.check(labor);
    delete m_top;
    m_top = nullptr;
  }
  // The settings file is the setter's alone: the labor never writes it.
  EXPECT_EQ(MasterConfText(), orvtest::MasterConf(Home(), kSettings));
}

TEST_F(MasterLabor, SetRefusesResponsesAndMissingArguments) {
  CMasterAgentLabor labor;
  Gather(&labor);
  CQapData response;
  FillRequest(&response, {{"2.1.11.0", D_VB_OCTETSTRING, "STOP"}}, D_PDU_RESPONSE);
  CQapData reply;
  int count = 5;
  EXPECT_EQ(labor.fSetOID(&response, 0, &count, &reply), -1);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(reply.getVBLength(), 0);
  EXPECT_EQ(g_nStatus.load(), 1);
  CQapData request;
  FillRequest(&request, {{"2.1.11.0", D_VB_OCTETSTRING, "STOP"}});
  EXPECT_EQ(labor.fSetOID(&request, 0, nullptr, &reply), -1);
  EXPECT_EQ(labor.fSetOID(nullptr, 0, &count, &reply), -1);
  EXPECT_EQ(labor.fSetOID(&request, 0, &count, nullptr), -1);
  EXPECT_EQ(g_nStatus.load(), 1);
  EXPECT_TRUE(Logged("2.1 labor SET failed : arg error(recv qapdata : "));
}

// The update tool runs under the shipped timed runner, each word apart: a home path with a
// blank and a quote reaches it unchanged. Before the first gather the home path is empty and
// the paths are relative to the working directory.
TEST_F(MasterLabor, UpdateNowRunsTheToolUnderTheTimedRunnerAsSeparateWords) {
  ASSERT_NE(Registry(kSettings), nullptr);  // the run's logger
  CMasterAgentLabor labor;
  Script("Orvane/utils/ETC/Runto", ReadFile(ORV_SOURCE_DIR "/dist/tree/utils/ETC/Runto"));
  StandIn("Orvane/utils/RENEWER/Renewer");
  EXPECT_EQ(labor.fExeRenewer(), 1);
  EXPECT_EQ(Calls("Orvane/utils/RENEWER/Renewer"), (std::vector<std::string>{""}));

  // The odd folder leads back to the tree's own utils through "..".
  const std::string odd = m_dir.file("it's a $(home)/");
  ASSERT_EQ(::mkdir(odd.c_str(), 0755), 0);
  std::snprintf(labor.m_strInstallPath, sizeof(labor.m_strInstallPath), "%s", odd.c_str());
  std::snprintf(labor.m_strMasterConfPath, sizeof(labor.m_strMasterConfPath), "%sconf/My Agent.conf", odd.c_str());
  EXPECT_EQ(labor.fExeRenewer(), 1);
  EXPECT_EQ(Calls("utils/RENEWER/Renewer"), (std::vector<std::string>{odd + "conf/My Agent.conf"}));
  EXPECT_TRUE(Logged("Quorix Renewer Start1"));
}

// A home path without its trailing "/" is answered as set, and the settings file and the
// update tool's paths join it with exactly one "/".
TEST_F(MasterLabor, HomePathWithoutTrailingSlashJoinsWithOne) {
  std::string home = Home();
  home.pop_back();
  WriteConf("MasterAgent.conf", orvtest::MasterConf(home, kSettings));
  WriteConf("ManagerInfo.conf", "# managers\n");
  m_top = new CDUnitManagerUnit();
  ASSERT_EQ(m_top->fDMakeConfManager(), 1);
  CMasterAgentLabor labor;
  labor.fSetPropManager(m_top->fGetPropManager());
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(Answer(labor, "2.1.2.0"), "1 4 3 " + home);
  EXPECT_EQ(std::string(labor.m_strMasterConfPath), home + "/conf/MasterAgent.conf");
  EXPECT_EQ(labor.fExeRenewer(), 1);
  EXPECT_EQ(Calls("utils/RENEWER/Renewer"), (std::vector<std::string>{home + "/conf/MasterAgent.conf"}));
}

// "REMOVE" queues the boot-entry removal under the labor's key and stops the master. The
// queued line is run by a shell: the folder it names stays one word, whatever it holds.
TEST_F(MasterLabor, RemoveQueuesTheQuotedRemovalCommandAndStops) {
  const std::string odd = m_dir.file("x'; touch pwned; '$(id)");
  for (const char* d : {"", "/utils", "/utils/INSTALL", "/Orvane", "/Orvane/bin"}) ::mkdir((odd + d).c_str(), 0755);
  StandIn("x'; touch pwned; '$(id)/utils/INSTALL/bootregctl");
  ASSERT_EQ(::chdir((odd + "/Orvane/bin").c_str()), 0);
  CMasterAgentLabor labor;
  ASSERT_EQ(::chdir(Bin().c_str()), 0);

  EXPECT_EQ(labor.fControlRun("REMOVE"), 1);
  EXPECT_EQ(g_nStatus.load(), 0);
  ASSERT_EQ(s_queued.size(), 1u);
  const std::string key = "2.1_bootregctl-del ";
  ASSERT_EQ(s_queued[0].compare(0, key.size(), key), 0) << s_queued[0];
  const std::string line = s_queued[0].substr(key.size());
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
  EXPECT_EQ(Calls("x'; touch pwned; '$(id)/utils/INSTALL/bootregctl"), (std::vector<std::string>{"-del"}));
  EXPECT_NE(::access(m_dir.file("pwned").c_str(), F_OK), 0);
  EXPECT_NE(::access("pwned", F_OK), 0);

  EXPECT_EQ(labor.fControlRun("Remove"), 0);
  EXPECT_EQ(labor.fControlRun(""), 0);
  EXPECT_EQ(s_queued.size(), 1u);
}

// Outside print mode the labor's ".inv" file holds no line (its items are all performance
// items); in print mode every item but the key is written and echoed.
TEST_F(MasterLabor, InventoryFileLeavesTheKeyOut) {
  CPropManager* pm = Registry(kSettings);
  ASSERT_NE(pm, nullptr);
  CDINVInfoGatherUnit igu;
  igu.m_pclConfManager = pm->fGetConfManager("MasterAgent.conf");
  CMasterAgentLabor labor;
  labor.fSetPropManager(pm);
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  const std::string inv = m_dir.file("Orvane/aproc/inv/2.1.inv");
  ASSERT_EQ(igu.fOidWrite(&labor), 1);
  EXPECT_EQ(ReadFile(inv), "");

  g_nPrint = 1;
  testing::internal::CaptureStderr();
  ASSERT_EQ(igu.fOidWrite(&labor), 1);
  const std::string echoed = testing::internal::GetCapturedStderr();
  const std::string text = ReadFile(inv);
  EXPECT_NE(text.find("2.1.1.0:4:5:7.2.1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("2.1.13.0:4:3:N-5\n"), std::string::npos);
  EXPECT_NE(echoed.find("oid-file write msg success : 2.1.1.0:4:5:7.2.1"), std::string::npos);
  for (const std::string& t : {text, echoed}) {
    EXPECT_EQ(t.find("2.1.4.0"), std::string::npos);
    EXPECT_EQ(t.find("master-secret-key"), std::string::npos);
  }
}

}  // namespace
