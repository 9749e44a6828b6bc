// The cluster labor: marked lines of the cluster output joined into one text, the labor serving
// it only while CPU_STR_GATHER is on, a text of fewer than 6 characters left empty, and the
// cluster script on a host without cluster software.
#include <gtest/gtest.h>

#include <string>

#include "HostLaborTestUtil.h"
#include "labors/netweb/CClusterInfoLabor.h"
#include "metrics/MetricTestUtil.h"

namespace {

TEST(ClusterText, MarkedLinesAreJoined) {
  struct Case {
    const char* output;
    int marked;
    const char* text;
  } cases[] = {
      {"no marker\nZARV|node1 up\nx ZARV|node2 down\n", 2, "node1 up\nnode2 down"},
      {"ZARV|a ZARV|b\n", 1, "a ZARV|b"},
      {"ZARV|last line without end", 1, "last line without end"},
      {"nothing marked\n", 0, ""},
      {"", 0, ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.write("out", c.output);
    std::string text;
    EXPECT_EQ(fgClusterText(path.c_str(), &text), c.marked) << c.output;
    EXPECT_EQ(text, c.text) << c.output;
  }
  std::string text;
  EXPECT_EQ(fgClusterText(dir.file("missing").c_str(), &text), 0);
  EXPECT_EQ(text, "");
}

class ClusterLabor : public ::testing::Test {
 protected:
  ClusterLabor() : clock(true), cwd(tree.bin()) {}
  ~ClusterLabor() override { g_nCpuStrType = 0; }
  // The stand-in cluster script: counts its runs and prints body.
  void Script(const std::string& body) const {
    tree.script("TAVAgent/bin/shell/LINUX/Cluster_Gather.sh", "#!/bin/sh\necho run >> ../aproc/shell/runs\n" + body);
  }
  std::string Runs() const { return ReadFile(tree.aproc("runs")); }

  DrivenClock clock;
  RunTree tree;
  ScopedChdir cwd;
};

TEST_F(ClusterLabor, ServesMarkedTextWhileTheSettingIsOn) {
  Script("echo header\necho 'ZARV|node1 up'\necho 'x ZARV|node2 down'\n");
  CClusterInfoLabor labor;
  EXPECT_EQ(labor.fINVGatherStart(nullptr), 0);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);
  EXPECT_EQ(Runs(), "");  // off: no thread, no script
  EXPECT_EQ(Line(labor, "4.41.5.0"), "4.41.5.0 str \"\"");

  g_nCpuStrType = 1;
  ASSERT_TRUE(WaitFor([&] { return labor.fTAVGatherStart(nullptr) == 1; }, 10));
  EXPECT_EQ(Line(labor, "4.41.5.0"), "4.41.5.0 str \"node1 up\\x0anode2 down\"");
  ExpectCheckOid(labor, {{"4.41.5.0", 1}, {"4.41", 0}, {"4.41.1.0", -1}});
}

TEST_F(ClusterLabor, ShortTextIsServedEmpty) {
  Script("echo 'ZARV|ok'\n");
  g_nCpuStrType = 1;
  CClusterInfoLabor labor;
  ASSERT_TRUE(WaitFor([&] { return labor.fTAVGatherStart(nullptr) == 1; }, 10));
  EXPECT_EQ(Line(labor, "4.41.5.0"), "4.41.5.0 str \"\"");
  EXPECT_EQ(Runs(), "run\n");
}

TEST(ClusterScript, PrintsNothingWithoutClusterSoftware) {
  RunTree tree;
  tree.script("TAVAgent/bin/shell/LINUX/Cluster_Gather.sh",
              ReadFile(std::string(ORV_SOURCE_DIR) + "/dist/tree/TAVAgent/bin/shell/LINUX/Cluster_Gather.sh"));
  tree.script("cmd/crm_mon", "#!/bin/sh\necho \"Cluster Summary:\"\necho \"  * 2 nodes configured\"\n");
  const std::string run = "cd '" + tree.bin() + "' && ";
  EXPECT_EQ(Capture(run + "PATH=/usr/bin:/bin ./shell/LINUX/Cluster_Gather.sh; echo rc=$?"), "rc=0\n");
  EXPECT_EQ(Capture(run + "PATH='" + tree.dir().file("cmd") + "':/usr/bin:/bin ./shell/LINUX/Cluster_Gather.sh"),
            "ZARV|Cluster Summary:\nZARV|  * 2 nodes configured\n");
}

}  // namespace
