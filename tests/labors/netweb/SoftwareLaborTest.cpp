// The software labor through its contract on fixture installations: rows and their items in
// identifier order, "UNKNOWN" answered empty, a pass without rows, the path list applied to
// TAVAgent.conf only with SOFTWARE_AUTO 1, and the 3800-second rule of the path-list job.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "HostLaborTestUtil.h"
#include "labors/netweb/CSoftwareLabor.h"
#include "metrics/MetricGlobals.h"
#include "NetwebTestUtil.h"
#include "SoftwareTestUtil.h"
#include "support/ManualClock.h"
#include "support/ScopedUtc.h"

namespace {

std::vector<std::string> g_queued;
int RecordJob(const char* key, const char* command) {
  g_queued.push_back(std::string(key) + " " + command);
  return 0;
}

const char kJob[] = "4.25_swfind ../../utils/ETC/Runto 5 \"./shell/LINUX/swfind.sh\"";

// The agent's tree with TAVAgent.conf registered, the scheduler hand-off recorded and the
// clock standing at 1700000000.
class SoftwareBench {
 public:
  SoftwareBench() {
    g_queued.clear();
    m_oldSave = g_pfnCmdSave;
    g_pfnCmdSave = RecordJob;
  }
  ~SoftwareBench() { g_pfnCmdSave = m_oldSave; }

  // Writes TAVAgent.conf and, the first time, registers it with the labor.
  void conf(const std::string& text) {
    m_conf = tree.dir().write("TAVAgent/conf/TAVAgent.conf", text);
    if (props.fGetConfManager("TAVAgent.conf") != nullptr) return;
    auto* cm = new CConfManager();
    cm->fFileInfoSet(m_conf.c_str(), nullptr);
    props.fAddConfManager("TAVAgent.conf", cm);
    labor.fSetPropManager(&props);
  }
  std::string confText() const { return ReadFile(m_conf); }
  std::string backupText() const { return ReadFile(m_conf + "_b"); }
  // Writes the path list, modified age seconds before the clock's now.
  void pathList(const std::string& text, long age = 0) {
    const std::string file = tree.dir().write("TAVAgent/aproc/shell/swfind.dat", text);
    SetModTime(file, clock.clock.seconds() - age);
  }

  ScopedUtc utc;
  ScopedManualClock clock;
  SoftwareTree tree;
  CPropManager props;
  CSoftwareLabor labor;

 private:
  FCMDSAVE m_oldSave;
  std::string m_conf;
};

TEST(SoftwareLabor, ThreeRowsGiveTwelveItemsInOidOrder) {
  SoftwareBench b;
  const std::string wl = b.tree.install("weblogic-second-dir");
  const std::string ora = b.tree.install("oracle");
  const std::string tux = b.tree.install("resin");  // no Tuxedo there: a row all the same
  ASSERT_TRUE(SetModTime(ora + "bin/sqlplus", kInstallStamp));
  b.conf("SOFTWARE_AUTO=0\nWEBLOGIC_INSTALL_PATH=" + wl + "first/:" + wl + "second/\nORACLE_INSTALL_PATH=" + ora +
         "\nTUXEDO_INSTALL_PATH=" + tux + "\nJEUS_INSTALL_PATH=relative/jeus/\n");
  EXPECT_EQ(b.labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(AllLines(b.labor),
            "4.25.1.1.1 u32 1\n"
            "4.25.1.1.2 u32 2\n"
            "4.25.1.1.3 u32 3\n"
            "4.25.1.2.1 str \"WebLogic\"\n"
            "4.25.1.2.2 str \"Oracle\"\n"
            "4.25.1.2.3 str \"TUXEDO\"\n"
            "4.25.1.3.1 str \"WebLogic Platform 8.1 SP4\"\n"
            "4.25.1.3.2 str \"19.0.0.0.0\"\n"
            "4.25.1.3.3 str \"\"\n"
            "4.25.1.4.1 str \"Mar 5, 2005 10:00:00 AM\"\n"
            "4.25.1.4.2 str \"2009-02-13 23:31:30\"\n"
            "4.25.1.4.3 str \"\"\n");
  // "UNKNOWN" is held without a value, so it is answered empty.
  {
    CVBList::Guard hold(*b.labor.fGetVBList());
    ST_VB_LNKLST_* rec = nullptr;
    ASSERT_EQ(b.labor.fCheckOID(const_cast<char*>("4.25.1.3.3"), &rec), 1);
    EXPECT_EQ(rec->m_nLength, 0);
    EXPECT_EQ(rec->m_nGtrFlag, 0);
  }
  ExpectCheckOid(b.labor, {{"4.25.1.2.2", 1}, {"4.25.1.2", 0}, {"4.2", 0}, {"4.25.1.5", -1}, {"4.25.1.2.4", -1}});

  // A later pass rebuilds the table from scratch.
  b.conf("ORACLE_INSTALL_PATH=" + ora + "\n");
  EXPECT_EQ(b.labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(Line(b.labor, "4.25.1.2.1"), "4.25.1.2.1 str \"Oracle\"");
  EXPECT_EQ(Line(b.labor, "4.25.1.2.2"), "4.25.1.2.2 null");
}

TEST(SoftwareLabor, PassWithoutRowsAnswersMinusOne) {
  struct Case {
    const char* name;
    const char* conf;  // null: TAVAgent.conf not registered
  };
  const Case cases[] = {
      {"no registry", nullptr},
      {"no keys", "SOFTWARE_AUTO=0\n"},
      {"NULL and relative paths", "ORACLE_INSTALL_PATH=NULL\nTMAX_INSTALL_PATH=opt/tmax/\n"},
      {"nothing installed there", "ORACLE_INSTALL_PATH=/nonexistent/oracle/\nRESIN_INSTALL_PATH=/nonexistent/\n"},
  };
  for (const Case& c : cases) {
    SoftwareBench b;
    if (c.conf != nullptr) b.conf(c.conf);
    EXPECT_EQ(b.labor.fINVGatherStart(nullptr), -1) << c.name;
    EXPECT_EQ(AllLines(b.labor), "") << c.name;
    ExpectCheckOid(b.labor, {{"4.25.1.2", 0}, {"4.25", 0}, {"4.25.1.2.1", -1}});
  }
}

TEST(SoftwareLabor, ContractDefaults) {
  CSoftwareLabor labor;
  EXPECT_STREQ(labor.fGetCode(), "4.25");
  EXPECT_EQ(labor.fGetGtrType(), 0);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
  ExpectSetRefused(labor, "4.25.1.2.1");
}

TEST(SoftwareLabor, AutoOffLeavesConfAndListAlone) {
  SoftwareBench b;
  const std::string ora = b.tree.install("oracle");
  const std::string conf = "# settings\nSOFTWARE_AUTO=0\nORACLE_INSTALL_PATH=NULL\n";
  b.conf(conf);
  b.pathList("ORACLE|" + ora + "\n", 10);
  EXPECT_EQ(b.labor.fINVGatherStart(nullptr), -1);
  EXPECT_EQ(b.confText(), conf);
  EXPECT_EQ(b.backupText(), "");
  EXPECT_EQ(b.labor.m_pclFileFindList->fGetNodeCnt(), 0);
  EXPECT_TRUE(g_queued.empty());  // the list is recent
}

TEST(SoftwareLabor, AutoOnWritesThePathListIntoTheConf) {
  SoftwareBench b;
  const std::string ws = b.tree.install("websphere-5");
  const std::string ora = b.tree.install("oracle");
  const std::string conf =
      "# software paths\n"
      "SOFTWARE_AUTO=1\n"
      "WEBSPHERE_INSTALL_PATH=NULL\n"
      "ORACLE_INSTALL_PATH=NULL\n"
      "TUXEDO_INSTALL_PATH=/opt/tuxedo/\n"
      "OTHER=kept\n";
  b.conf(conf);
  b.pathList("WEBSPHERE|" + ws + "\n" +  // a key of the file: set
             "ORACLE|" + ora + "\n" +    // the first line of a word wins
             "ORACLE|/second/oracle/\n" +
             "JEUS|/opt/jeus/\n" +        // a key the file lacks stays absent
             "TUXEDO|NULL\n" +            // replaces the path set by hand
             "BOGUS|/opt/bogus/\n" +      // not a product word
             "no separator\n");
  EXPECT_EQ(b.labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(b.confText(),
            "# software paths\n"
            "SOFTWARE_AUTO=1\n"
            "WEBSPHERE_INSTALL_PATH=" + ws + "\n" +
            "ORACLE_INSTALL_PATH=" + ora + "\n" +
            "TUXEDO_INSTALL_PATH=NULL\n"
            "OTHER=kept\n");
  EXPECT_EQ(b.backupText(), conf);
  EXPECT_EQ(Line(b.labor, "4.25.1.2.1"), "4.25.1.2.1 str \"WebSphere\"");
  EXPECT_EQ(Line(b.labor, "4.25.1.2.2"), "4.25.1.2.2 str \"Oracle\"");
  EXPECT_EQ(Line(b.labor, "4.25.1.2.3"), "4.25.1.2.3 null");

  // Rewritten in every pass, also when nothing changed; a missing list keeps the entries read
  // before.
  const std::string before = b.confText();
  ::unlink(b.tree.file("TAVAgent/aproc/shell/swfind.dat").c_str());
  EXPECT_EQ(b.labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(b.confText(), before);
  EXPECT_EQ(b.backupText(), before);
  EXPECT_EQ(b.labor.m_pclFileFindList->fGetNodeCnt(), 5);
}

TEST(SoftwareLabor, PathListJobAfter3800Seconds) {
  struct Case {
    const char* name;
    long age;  // -1: no list
    bool queued;
  };
  const Case cases[] = {{"missing", -1, true}, {"3799 seconds old", 3799, false}, {"3800 seconds old", 3800, true}};
  for (const Case& c : cases) {
    SoftwareBench b;
    b.conf("SOFTWARE_AUTO=0\n");
    if (c.age >= 0) b.pathList("ORACLE|NULL\n", c.age);
    b.labor.fINVGatherStart(nullptr);
    EXPECT_EQ(g_queued, c.queued ? std::vector<std::string>{kJob} : std::vector<std::string>{}) << c.name;
  }
}

}  // namespace
