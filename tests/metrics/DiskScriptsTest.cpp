// The disk reader's shipped scripts (dist/): the partition table and the disk inventory run,
// on fixture trees and through the reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "DiskTestUtil.h"
#include "MetricTestUtil.h"
#include "metrics/CMM_IO_Info.h"

namespace {
std::string ShellScript(const std::string& rel) { return std::string(ORV_SOURCE_DIR) + "/dist/tree/TAVAgent/bin/shell/" + rel; }
}  // namespace

TEST(DiskScripts, PartitionTableFeedsTheDeviceScan) {
  const std::string root = FixtureRoot("disk-2.2-t0");
  EXPECT_EQ(Capture("ORV_HOST_ROOT='" + root + "' sh '" + ShellScript("LINUX/partitions.sh") + "'"),
            ReadFile(root + "/proc/partitions"));
  // Through the reader, on this host: the disks of the real partition table.
  RunTree tree;
  tree.script("TAVAgent/bin/shell/LINUX/partitions.sh", ReadFile(ShellScript("LINUX/partitions.sh")));
  ScopedChdir cd(tree.bin());
  ASSERT_TRUE(cd.ok());
  disktest::ScopedDiskFlags flags(0, 0);
  CMM_IO_Info io;
  ASSERT_NE(io.fMGetIoStat(60.0, 0, -1), nullptr);
  int big = 0;
  const std::string table = ReadFile("/proc/partitions");
  std::printf("%s", table.c_str());
  for (ST_DISKIO_T* r = io.fMGetIoStatNextINV(); r != nullptr; r = io.fMGetIoStatNextINV()) {
    std::printf("%s %llu\n", r->l_strDEVname, r->l_nTotSize);
    EXPECT_EQ(r->l_strDEVname[0], '/');
    EXPECT_GE(r->l_nTotSize, 1000u);
    ++big;
  }
  EXPECT_EQ(big, io.fGetNDevINV());
}

TEST(DiskScripts, InventoryRunStartsTheToolWithItsType) {
  struct Case {
    const char* name;
    const char* args;
    bool tool;
    const char* ran;  // the tool's arguments, or "" when it must not run
    int status;
  } cases[] = {
      {"type 1", "2 1", true, "2 1\n", 0},
      {"type 3", "2 3", true, "2 3\n", 0},
      {"no tool", "2 1", false, "", 0},
      {"type not a number", "2 '1;touch x'", true, "", 2},
      {"other option", "3 1", true, "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunTree tree;
    tree.script("TAVAgent/bin/shell/libinvdiskexe.sh", ReadFile(ShellScript("libinvdiskexe.sh")));
    // The stand-in runner records its limit, the stand-in tool its arguments.
    tree.script("utils/ETC/Runto", "#!/bin/sh\necho \"$1\" > ../aproc/shell/runto.limit\nshift\nexec \"$@\"\n");
    if (c.tool) tree.script("TAVAgent/bin/gathrix", "#!/bin/sh\necho \"$@\" > ../aproc/shell/gathrix.args\n");
    // Started the way the reader hands it over: from the agent's bin directory.
    const std::string run = "cd '" + tree.bin() + "' && ./shell/libinvdiskexe.sh " + c.args;
    const int status = std::system(run.c_str());
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(ReadFile(tree.aproc("gathrix.args")), c.ran);
    if (*c.ran != '\0') {
      EXPECT_EQ(ReadFile(tree.aproc("runto.limit")), "1200\n");
    }
    EXPECT_EQ(ReadFile(tree.bin() + "/x"), "");
  }
}
