// The master's OS labor "2.7": the kernel release and its one-row table with CPU_STR_GATHER 0,
// the version text of the shipped OSVersion.sh (on a fixture os-release) otherwise, and the
// refused SET.
#include <sys/stat.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MasterLaborFixture.h"
#include "messaging/CQapData.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/labors/COSLabor.h"

namespace {

using orvtest::Answer;
using orvtest::FillRequest;

std::string Text(const std::string& value) { return "1 4 1 " + value; }

std::string Release() {
  struct utsname u {};
  ::uname(&u);
  return u.release;
}

class OSLabor : public orvtest::MasterLaborTree {
 protected:
  void SetUp() override {
    MasterLaborTree::SetUp();
    for (const char* d : {"Orvane/bin/shell", "Orvane/bin/shell/LINUX"}) ::mkdir(m_dir.file(d).c_str(), 0755);
    ::setenv("ORV_HOST_ROOT", ORV_SOURCE_DIR "/tests/fixtures/master/os-release", 1);
  }
  void TearDown() override {
    ::unsetenv("ORV_HOST_ROOT");
    g_stOrvaneConf.m_nCpuStrGather = 0;
    MasterLaborTree::TearDown();
  }
  // The shipped version script in the master's tree.
  void ShipVersionScript() {
    Script("Orvane/bin/shell/LINUX/OSVersion.sh",
           ReadFile(ORV_SOURCE_DIR "/dist/tree/TAVAgent/bin/shell/LINUX/OSVersion.sh"));
  }

  COSLabor m_labor;
};

TEST_F(OSLabor, KernelReleaseAndItsTable) {
  ShipVersionScript();  // not run by this variant
  ASSERT_EQ(m_labor.fINVGatherStart(nullptr), 1);
  const std::string release = Release();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2.7.1.0", Text("LINUX")},
      {"2.7.2.0", Text(release)},
      {"2.7.3.1.1", "1 66 1 1"},
      {"2.7.3.2.1", Text(release)},
      {"2.7.4.0", Text(std::string("INDEX\x03\x1f~NAME\x03\x1f~\x03\x1f|1\x03\x1f~") + release + "\x03\x1f~")},
      {"2.7.3", "0"},
      {"2.7.3.1", "0"},
      {"2.7.5.0", "-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Answer(m_labor, c.first), c.second) << c.first;
  // Every pass of this variant builds the table again.
  m_labor.fGetVBList()->fFreeAll();
  ASSERT_EQ(m_labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(Answer(m_labor, "2.7.2.0"), Text(release));
}

TEST_F(OSLabor, VersionScriptOnceAfterStart) {
  g_stOrvaneConf.m_nCpuStrGather = 1;
  ShipVersionScript();
  ASSERT_EQ(m_labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(Answer(m_labor, "2.7.1.0"), Text("LINUX"));
  EXPECT_EQ(Answer(m_labor, "2.7.2.0"), Text("Debian GNU/Linux 12 (bookworm)"));
  EXPECT_EQ(Answer(m_labor, "2.7.4.0"), "0");  // known, not held: answered empty
  EXPECT_EQ(Answer(m_labor, "2.7.3.2.1"), "-1");
  EXPECT_EQ(Answer(m_labor, "2.7.5.0"), "-1");
  // Later passes keep what the first one found.
  Script("Orvane/bin/shell/LINUX/OSVersion.sh", "#!/bin/sh\necho 'ZARV|Other 1|'\n");
  ASSERT_EQ(m_labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(Answer(m_labor, "2.7.2.0"), Text("Debian GNU/Linux 12 (bookworm)"));
}

TEST_F(OSLabor, VersionTextNeedsABarAfterIt) {
  struct Case {
    const char* script;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"echo 'noise'; echo 'ZARV|Distro 9|extra'", Text("Distro 9")},
      {"echo 'ZARV|Distro 9'", Text("")},  // the last field without "|" is not taken
      {"echo 'first ZARV|A|'; echo 'ZARV|B|'", Text("A")},
      {"exit 3", Text("")},
  };
  g_stOrvaneConf.m_nCpuStrGather = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Script("Orvane/bin/shell/LINUX/OSVersion.sh", std::string("#!/bin/sh\n") + c.script + "\n");
    COSLabor labor;
    ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
    EXPECT_EQ(Answer(labor, "2.7.2.0"), c.answer);
  }
  // No script at all: an empty version.
  ::unlink(m_dir.file("Orvane/bin/shell/LINUX/OSVersion.sh").c_str());
  COSLabor labor;
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(Answer(labor, "2.7.2.0"), Text(""));
}

TEST_F(OSLabor, EverySetIsRefused) {
  CQapData request;
  CQapData reply;
  FillRequest(&request, {{"2.7.1.0", D_VB_OCTETSTRING, "AIX"}});
  int count = -1;
  EXPECT_EQ(m_labor.fSetOID(&request, 0, &count, &reply), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(reply.getVBLength(), 0);
}

}  // namespace
