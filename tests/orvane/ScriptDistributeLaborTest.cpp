// The script distribution labor: its SET writes nothing, its items are known without value, the
// home path is read once, and the script writer's codes.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvane/MasterLaborFixture.h"
#include "orvane/labors/CScriptDistributeLabor.h"

namespace orvtest {
namespace {

using ScriptDistributeTest = MasterLaborTree;

TEST_F(ScriptDistributeTest, SetIsAcceptedAndWritesNothing) {
  CPropManager* pm = Registry("");
  ASSERT_NE(pm, nullptr);
  CScriptDistributeLabor labor;
  labor.fSetPropManager(pm);
  EXPECT_STREQ(labor.fGetCode(), "2.11");
  EXPECT_EQ(labor.fGetGtrType(), 1);
  CQapData request;
  CQapData reply;
  FillRequest(&request, {{"2.11.1.0", D_VB_OCTETSTRING, "/usr/local/bin"},
                         {"2.11.2.0", D_VB_OCTETSTRING, "run.sh"},
                         {"2.11.3.0", D_VB_OCTETSTRING, "echo planted"}});
  for (int pos = 0; pos < 3; ++pos) {
    int count = 42;
    EXPECT_EQ(labor.fSetOID(&request, pos, &count, &reply), 1);
    EXPECT_EQ(count, 42);
  }
  EXPECT_EQ(reply.getVBLength(), 0);
  EXPECT_TRUE(Logged("Script Write start"));
  CQapData response;
  FillRequest(&response, {{"2.11.1.0", D_VB_OCTETSTRING, "x"}}, D_PDU_RESPONSE);
  int count = 0;
  EXPECT_EQ(labor.fSetOID(&response, 0, &count, &reply), -1);
  EXPECT_EQ(::access(m_dir.file("Orvane/run.sh").c_str(), F_OK), -1);

  const std::vector<std::pair<std::string, int>> oids = {
      {"2.11.1.0", 0}, {"2.11.2.0", 0}, {"2.11.3.0", 0}, {"2.11.2.0.1", 0}, {"2.11.4.0", -1}, {"2.11", -1}, {"2.4.1.0", -1},
  };
  for (const auto& c : oids) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(Answer(labor, c.first), std::to_string(c.second));
  }
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
}

TEST_F(ScriptDistributeTest, ReadsTheHomePathOnTheFirstPassOnly) {
  CPropManager* pm = Registry("");
  ASSERT_NE(pm, nullptr);
  CScriptDistributeLabor none;
  EXPECT_EQ(none.fINVGatherStart(nullptr), 1);
  CScriptDistributeLabor labor;
  labor.fSetPropManager(pm);
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(std::string(labor.m_strAgentPath), Home());
  std::snprintf(labor.m_strAgentPath, sizeof(labor.m_strAgentPath), "kept");
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_STREQ(labor.m_strAgentPath, "kept");
  EXPECT_TRUE(Logged("MasterAgent.conf is not found"));
}

TEST_F(ScriptDistributeTest, WriteScriptCodes) {
  CScriptDistributeLabor labor;
  std::snprintf(labor.m_strAgentPath, sizeof(labor.m_strAgentPath), "%s", Home().c_str());
  const std::string target = m_dir.file("target");
  ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
  const std::string file = m_dir.write("plain", "x");

  EXPECT_EQ(labor.fWriteScript(file.c_str(), "a.sh", "echo a"), 7);
  EXPECT_EQ(labor.fWriteScript(m_dir.file("missing").c_str(), "a.sh", "echo a"), 7);
  EXPECT_EQ(labor.fWriteScript(target.c_str(), "../a.sh", "echo a"), 3);
  EXPECT_EQ(labor.fWriteScript(target.c_str(), "", "echo a"), 3);
  // A link where the script is written is never followed.
  const std::string victim = m_dir.write("victim", "keep");
  ASSERT_EQ(::symlink(victim.c_str(), (Home() + "l.sh").c_str()), 0);
  EXPECT_EQ(labor.fWriteScript(target.c_str(), "l.sh", "echo a"), 3);
  EXPECT_EQ(ReadFile(victim), "keep");

  EXPECT_EQ(labor.fWriteScript(target.c_str(), "a.sh", "echo a"), 1);
  EXPECT_EQ(ReadFile(target + "/a.sh"), "echo a");
  struct stat st;
  ASSERT_EQ(::stat((target + "/a.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(::access((Home() + "a.sh").c_str(), F_OK), -1);

  // A move that fails leaves an older target as it was (6), one that leaves it short gives 5.
  labor.m_fnMove = [](const char*, const char*) { return 0; };
  EXPECT_EQ(labor.fWriteScript(target.c_str(), "a.sh", "echo changed"), 6);
  EXPECT_EQ(ReadFile(target + "/a.sh"), "echo a");
  EXPECT_EQ(::access((Home() + "a.sh").c_str(), F_OK), -1);
  labor.m_fnMove = [](const char* from, const char* to) {
    ::unlink(from);
    FILE* f = std::fopen(to, "w");
    if (f != nullptr) std::fclose(f);
    return 1;
  };
  EXPECT_EQ(labor.fWriteScript(target.c_str(), "b.sh", "echo b"), 5);
}

}  // namespace
}  // namespace orvtest
