// GPU reader: the empty GPU access leaves every result unset, the process table, the
// process-name probe and the NVIDIA check against stand-in and real lspci.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "MetricTestUtil.h"
#include "metrics/CMM_GPU_Info.h"

namespace {
const std::string R = "\x03\x1f|";
const std::string F = "\x03\x1f~";

// Puts a folder in front of PATH for one test.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& dir) {
    const char* old = std::getenv("PATH");
    m_old = old != nullptr ? old : "";
    setenv("PATH", (dir + ":" + m_old).c_str(), 1);
  }
  ~ScopedPath() { setenv("PATH", m_old.c_str(), 1); }

 private:
  std::string m_old;
};

bool HaveTool(const char* name) { return !Capture(std::string("command -v ") + name + " 2>/dev/null").empty(); }
}  // namespace

TEST(GpuReader, GatherOperationsLeaveEveryResultNull) {
  CMM_GPU_Info gpu;
  EXPECT_EQ(gpu.fInitGpu(), 0);
  EXPECT_EQ(gpu.fGatherGPUCardInv(), 0);
  EXPECT_EQ(gpu.fGatherGPUTav(), 0);
  EXPECT_EQ(gpu.fShutdownGpu(), 0);
  EXPECT_EQ(gpu.fGetGpuInvVerInfo(), nullptr);
  EXPECT_EQ(gpu.fGetGpuInvCardInfo(), nullptr);
  EXPECT_EQ(gpu.fGetGpuTavInfo(), nullptr);
  EXPECT_EQ(gpu.fGetGpuProcInfo(), nullptr);
  EXPECT_TRUE(gpu.fGetProcMap().empty());
}

TEST(GpuReader, ProcessTableIsTheHeaderAloneWithoutEntries) {
  CMM_GPU_Info gpu;
  const std::string header = "INDEX" + F + "GPU" + F + "PID" + F + "PNAME" + F + "GPUUTIL" + F + "MEMUTIL" + F;
  EXPECT_EQ(gpu.fProcPrintAll(), 0);
  ASSERT_NE(gpu.fGetGpuProcInfo(), nullptr);
  EXPECT_EQ(std::string(gpu.fGetGpuProcInfo()), header);
  // Entries a GPU access would add come out in process id order, numbered from 1.
  for (int pid : {900, 7}) {
    std::unique_ptr<ST_GPU_ALL_PROC_LIST> e(new ST_GPU_ALL_PROC_LIST());
    e->m_nPid = pid;
    e->m_nGpuIdx = pid == 7 ? 1 : 0;
    e->m_nSmUtil = 55;
    e->m_nMemUtil = 12;
    std::snprintf(e->l_strPName, sizeof(e->l_strPName), "p%d", pid);
    gpu.fGetProcMap()[pid] = std::move(e);
  }
  gpu.fProcPrintAll();
  EXPECT_EQ(std::string(gpu.fGetGpuProcInfo()), header + R + "1" + F + "1" + F + "7" + F + "p7" + F + "55" + F + "12" +
                                                    F + R + "2" + F + "0" + F + "900" + F + "p900" + F + "55" + F +
                                                    "12" + F);
  EXPECT_EQ(gpu.fProcErase(), 0);
  EXPECT_TRUE(gpu.fGetProcMap().empty());
}

TEST(GpuReader, ProcessNameRunsToTheLastParenthesis) {
  TempDir root;
  root.write("proc/5/stat", "5 (" + std::string(100, 'n') + ") S 1\n");
  root.write("proc/6/stat", "6 no name\n");
  root.write("proc/7/stat", "");
  struct Case {
    std::string root;
    int pid;
    int result;
    std::string name;
  } cases[] = {
      {FixtureRoot("proc-odd-name"), 18464, 1, "we) ird (na me"},
      {FixtureRoot("proc-state-i"), 12, 1, "kworker/u32:0-kvfree_rcu_reclaim"},
      {root.path(), 5, 1, std::string(79, 'n')},
      {root.path(), 6, -1, ""},
      {root.path(), 7, -1, ""},
      {root.path(), 8, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pid);
    CMM_GPU_Info gpu;
    gpu.fSetHostRoot(c.root.c_str());
    char name[80];
    std::memset(name, 'x', sizeof(name));
    EXPECT_EQ(gpu.fGetProcName(c.pid, name), c.result);
    EXPECT_EQ(std::string(name), c.name);
  }
}

TEST(GpuReader, PciCheckFindsAnNvidiaLineOnly) {
  struct Case {
    const char* name;
    const char* output;
    int result;
  } cases[] = {
      {"no NVIDIA device", "00:02.0 VGA compatible controller: Intel Corporation UHD Graphics 630\n", -1},
      {"nothing listed", "", -1},
      {"an NVIDIA card", "00:02.0 VGA compatible controller: Intel Corporation UHD Graphics 630\n"
                         "01:00.0 3D controller: NVIDIA Corporation GA102GL [A10] (rev a1)\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir bin;
    std::string path = bin.write("lspci", std::string("#!/bin/sh\nprintf '%s' '") + c.output + "'\n");
    chmod(path.c_str(), 0755);
    ScopedPath scoped(bin.path());
    CMM_GPU_Info gpu;
    EXPECT_EQ(gpu.fCheckPCIInfo(), c.result);
  }
}

TEST(GpuReader, PciCheckOnThisHost) {
  if (!HaveTool("lspci")) GTEST_SKIP() << "lspci is not installed (Debian package pciutils)";
  std::string listing = Capture("lspci 2>/dev/null");
  std::string lower = listing;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (lower.find("nvidia") != std::string::npos) GTEST_SKIP() << "this host has an NVIDIA device";
  CMM_GPU_Info gpu;
  EXPECT_EQ(gpu.fCheckPCIInfo(), -1) << listing;
}
