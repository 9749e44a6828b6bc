// The OS labor through its contract, in a run-time tree with recording stand-in scripts: the
// old inventory path with and without the point release, the new path once per process, the
// chronyc script replacement, the time-synchronisation thread and its copy, and the answers of
// fCheckOID.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "HostLaborTestUtil.h"
#include "UnitLogCapture.h"
#include "labors/host/COSLabor.h"
#include "metrics/MetricTestUtil.h"

namespace {

int FailUname(struct utsname*) { return -1; }

std::string Release() {
  struct utsname un;
  return ::uname(&un) == 0 ? un.release : "";
}

// A run-time tree with the agent's bin as working directory, stand-ins of the OS scripts that
// note each run in ../aproc/shell/runs, and an OS labor with the given CPU_STR_GATHER.
struct OsTree {
  explicit OsTree(int strType) : settings(strType) {
    tree.script("TAVAgent/bin/shell/LINUX/OSInfoLIN.sh",
                "#!/bin/sh\necho OSInfoLIN >> ../aproc/shell/runs\nprintf 'SP2\\n' > ../aproc/shell/OSInfoLIN.dat\n");
    Version("echo noise\necho 'ZARV|CentOS Linux 7|'\n");
    Ntpq("echo 'other text ZARV|synced 0.002'\n");
    labor = std::make_unique<COSLabor>();
  }
  void Version(const std::string& body) const {
    tree.script("TAVAgent/bin/shell/LINUX/OSVersion.sh", "#!/bin/sh\necho OSVersion >> ../aproc/shell/runs\n" + body);
  }
  void Ntpq(const std::string& body) const {
    tree.script("TAVAgent/bin/shell/ntpq.sh", "#!/bin/sh\necho ntpq >> ../aproc/shell/runs\n" + body);
  }
  std::string Runs() const { return ReadFile(tree.aproc("runs")); }

  SettingsReset settings;
  RunTree tree;
  ScopedChdir cwd{tree.bin()};
  std::unique_ptr<COSLabor> labor;
};

TEST(OSLabor, TableIsBuiltOnceWithEmptyItems) {
  OsTree t(0);
  ExpectLines(*t.labor, "4.2.1.0 str \"\"\n"
                        "4.2.2.0 str \"\"\n"
                        "4.2.3.0 str \"\"\n"
                        "4.2.5.0 str \"\"\n"
                        "4.2.6.0 str \"\"\n");
  CVBList* table = t.labor->fGetVBList();
  EXPECT_EQ(table->fGetNodeCnt(), 5);
  EXPECT_EQ(table->fGetNode("4.2.1.0")->m_nGtrFlag, 0);
  EXPECT_EQ(table->fGetNode("4.2.5.0")->m_nGtrFlag, 2);
  EXPECT_EQ(t.labor->fGetGtrType(), 1);
  EXPECT_EQ(t.labor->m_nWevChkFlag, 1);
}

TEST(OSLabor, OldPathVersionIsTheKernelReleaseAndThePointRelease) {
  struct Case {
    const char* name;
    int project;
    const char* dataFile;  // null: the script leaves none
    std::string version;
  } cases[] = {
      {"PROJECT_NAME 0", 0, "SP2\n", Release()},
      {"PROJECT_NAME 1", 1, "SP2\n", Release() + " SP2"},
      {"a point release without newline keeps its text", 1, "SP2", Release() + " SP2"},
      {"an empty data file", 1, "", Release() + " "},
      {"no data file", 1, nullptr, Release() + " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnitLogCapture log;
    OsTree t(0);
    g_nProjectName = c.project;
    t.tree.script("TAVAgent/bin/shell/LINUX/OSInfoLIN.sh",
                  c.dataFile == nullptr ? "#!/bin/sh\nexit 0\n"
                                        : std::string("#!/bin/sh\nprintf '") + c.dataFile +
                                              "' > ../aproc/shell/OSInfoLIN.dat\n");
    EXPECT_EQ(t.labor->fINVGatherStart(nullptr), 1);
    ExpectLines(*t.labor, "4.2.1.0 str \"LINUX\"\n"
                          "4.2.2.0 str \"" + c.version + "\"\n"
                          "4.2.6.0 str \"\"\n"
                          "4.2.5.0 str \"\"\n");
    EXPECT_EQ(t.labor->fGetVBList()->fGetNode("4.2.2.0")->m_nGtrFlag, 1);
    if (c.dataFile == nullptr) {
      EXPECT_TRUE(log.Has("../aproc/shell/OSInfoLIN.dat open failed"));
    }
    if (c.dataFile != nullptr && c.dataFile[0] == '\0') {
      EXPECT_TRUE(log.Has("../aproc/shell/OSInfoLIN.dat fgets failed"));
    }
  }
}

TEST(OSLabor, OldPathRunsThePointReleaseScriptFirstInFrontThenBehind) {
  OsTree t(0);
  g_nProjectName = 1;
  // The data file under the agent's home when one is set.
  t.labor->fSetCurrentPath(const_cast<char*>((t.tree.dir().path() + "/TAVAgent/").c_str()));
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  EXPECT_EQ(t.Runs(), "OSInfoLIN\n");
  EXPECT_EQ(Line(*t.labor, "4.2.2.0"), "4.2.2.0 str \"" + Release() + " SP2\"");
  // Later gathers read the file the previous background run left, then start another one.
  t.tree.dir().write("TAVAgent/aproc/shell/OSInfoLIN.dat", "SP3\n");
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  EXPECT_EQ(Line(*t.labor, "4.2.2.0"), "4.2.2.0 str \"" + Release() + " SP3\"");
  EXPECT_TRUE(WaitFor([&] { return t.Runs() == "OSInfoLIN\nOSInfoLIN\n"; }, 10)) << t.Runs();
  // With PROJECT_NAME 0 no script runs at all.
  g_nProjectName = 0;
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  EXPECT_EQ(Line(*t.labor, "4.2.2.0"), "4.2.2.0 str \"" + Release() + "\"");
  EXPECT_EQ(t.Runs(), "OSInfoLIN\nOSInfoLIN\n");
}

TEST(OSLabor, OldPathWithoutUnameStoresTheEmptyInventoryItem) {
  UnitLogCapture log;
  OsTree t(0);
  t.labor->m_pfnUname = FailUname;
  EXPECT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  EXPECT_TRUE(log.Has("uname gtr failed"));
  ExpectLines(*t.labor, "4.2.1.0 str \"LINUX\"\n"
                        "4.2.2.0 str \"\"\n");
  EXPECT_EQ(t.labor->fGetVBList()->fGetNode("4.2.2.0")->m_nGtrFlag, 0);
}

TEST(OSLabor, NewPathRunsOncePerProcess) {
  OsTree t(1);
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  ExpectLines(*t.labor, "4.2.1.0 str \"LINUX\"\n"
                        "4.2.2.0 str \"CentOS Linux 7\"\n"
                        "4.2.6.0 str \"" + Release() + "\"\n");
  EXPECT_EQ(t.Runs(), "OSVersion\n");
  t.Version("echo 'ZARV|Other 9|'\n");
  EXPECT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  EXPECT_EQ(Line(*t.labor, "4.2.2.0"), "4.2.2.0 str \"CentOS Linux 7\"");
  EXPECT_EQ(t.Runs(), "OSVersion\n");
}

TEST(OSLabor, NewPathVersionLines) {
  struct Case {
    const char* name;
    const char* script;
    const char* line;
    int flag;
  } cases[] = {
      {"the first marked line with a closing bar",
       "echo 'ZARV|CentOS Linux 7'\necho 'x ZARV|Debian GNU/Linux 12 (bookworm)|'\necho 'ZARV|Late|'\n",
       "4.2.2.0 str \"Debian GNU/Linux 12 (bookworm)\"", 1},
      {"no version line: the empty inventory item", "echo 'ZARV|CentOS Linux 7'\n", "4.2.2.0 str \"\"", 0},
      {"no output", "exit 3\n", "4.2.2.0 str \"\"", 0},
      {"UNKNOWN is the empty inventory item", "echo 'ZARV|UNKNOWN|'\n", "4.2.2.0 str \"\"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OsTree t(1);
    t.Version(c.script);
    ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
    EXPECT_EQ(Line(*t.labor, "4.2.2.0"), c.line);
    EXPECT_EQ(t.labor->fGetVBList()->fGetNode("4.2.2.0")->m_nGtrFlag, c.flag);
    EXPECT_EQ(Line(*t.labor, "4.2.1.0"), "4.2.1.0 str \"LINUX\"");
  }
}

TEST(OSLabor, NewPathWithoutUnameChangesNothingThenOrLater) {
  UnitLogCapture log;
  OsTree t(1);
  t.labor->m_pfnUname = FailUname;
  EXPECT_EQ(t.labor->fINVGatherStart(nullptr), 0);
  EXPECT_TRUE(log.Has("INV end : uname call failed"));
  t.labor->m_pfnUname = ::uname;
  EXPECT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  ExpectLines(*t.labor, "4.2.1.0 str \"\"\n"
                        "4.2.2.0 str \"\"\n"
                        "4.2.6.0 str \"\"\n");
  EXPECT_EQ(t.Runs(), "");
}

TEST(OSLabor, ChronycExeModeReplacesTheChronycScriptOnce) {
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    OsTree t(1);
    g_nChronycExeMode = mode;
    const std::string exe = "#!/bin/sh\n# installed chronyc\nexec timeout 5 /usr/bin/chronyc -n tracking\n";
    const std::string dflt = "#!/bin/sh\nexec timeout 5 chronyc -n tracking\n";
    t.tree.dir().write("TAVAgent/bin/shell/ntpq_chronyc_exe.sh", exe);
    ::chmod(t.tree.dir().file("TAVAgent/bin/shell/ntpq_chronyc_exe.sh").c_str(), 0750);
    t.tree.dir().write("TAVAgent/bin/shell/ntpq_chronyc.sh", dflt);
    ::chmod(t.tree.dir().file("TAVAgent/bin/shell/ntpq_chronyc.sh").c_str(), 0644);
    ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
    struct stat st;
    ASSERT_EQ(::stat("./shell/ntpq_chronyc.sh", &st), 0);
    EXPECT_EQ(ReadFile("./shell/ntpq_chronyc.sh"), mode == 2 ? exe : dflt);
    EXPECT_EQ(st.st_mode & 07777, mode == 2 ? 0750u : 0644u);
    // No temporary copy stays behind, and a later gather copies nothing again.
    EXPECT_EQ(Capture("ls ./shell | grep -c ntpq_chronyc"), "2\n");
    t.tree.dir().write("TAVAgent/bin/shell/ntpq_chronyc.sh", dflt);
    ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
    EXPECT_EQ(ReadFile("./shell/ntpq_chronyc.sh"), dflt);
  }
}

TEST(OSLabor, ChronycExeCopyWithoutItsSourceIsLoggedAndKeepsTheScript) {
  UnitLogCapture log;
  OsTree t(1);
  g_nChronycExeMode = 2;
  t.tree.dir().write("TAVAgent/bin/shell/ntpq_chronyc.sh", "keep\n");
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  EXPECT_EQ(ReadFile("./shell/ntpq_chronyc.sh"), "keep\n");
  EXPECT_TRUE(log.Has("./shell/ntpq_chronyc_exe.sh copy to ./shell/ntpq_chronyc.sh failed"));
  EXPECT_EQ(Line(*t.labor, "4.2.1.0"), "4.2.1.0 str \"LINUX\"");
}

// Copies finished queries until 4.2.5.0 reads status; false when none came in seconds.
bool WaitForStatus(COSLabor& labor, const std::string& status, double seconds) {
  return WaitFor(
      [&] {
        labor.fTAVGatherStart(nullptr);
        return Line(labor, "4.2.5.0") == "4.2.5.0 str \"" + status + "\"";
      },
      seconds);
}

TEST(OSLabor, TimeSyncThreadResultsAreCopied) {
  struct Case {
    const char* name;
    const char* script;
    const char* result;  // 4.2.3.0
    const char* status;  // 4.2.5.0
    const char* logged;
  } cases[] = {
      {"a marked line after another", "echo 'first line'\necho 'other text ZARV|synced 0.002'\n", "synced 0.002",
       "1", "script result nomatch[first line"},
      {"a marked line without newline", "printf 'ZARV|chrony 10.0.0.1 stratum 3'\n", "chrony 10.0.0.1 stratum 3", "1",
       nullptr},
      {"no marked line", "echo 'not synchronised'\n", "", "0", "script result nomatch[not synchronised"},
      {"no output", "exit 1\n", "", "0", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnitLogCapture log;  // outlives the labor's thread, which logs
    OsTree t(1);
    t.Ntpq(c.script);
    EXPECT_EQ(t.labor->fTAVGatherStart(nullptr), 0);  // starts the thread
    EXPECT_EQ(t.labor->m_nThreadStart, 1);
    ASSERT_TRUE(WaitForStatus(*t.labor, c.status, 10));
    EXPECT_EQ(Line(*t.labor, "4.2.3.0"), std::string("4.2.3.0 str \"") + c.result + "\"");
    EXPECT_EQ(t.labor->fGetVBList()->fGetNode("4.2.5.0")->m_nGtrFlag, 3);
    EXPECT_EQ(t.labor->fGetVBList()->fGetNode("4.2.3.0")->m_nGtrFlag, c.status[0] == '1' ? 3 : 2);
    EXPECT_EQ(t.labor->m_clGather.fState(), CGatherHandOver::IDLE);
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Has(c.logged));
    }
  }
}

TEST(OSLabor, TimeSyncRunsOnTheIntervalAndLosesItsServiceCleanly) {
  UnitLogCapture log;
  OsTree t(1);
  t.labor->fSetGtrTime(0);
  ASSERT_TRUE(WaitForStatus(*t.labor, "1", 10));
  EXPECT_EQ(Line(*t.labor, "4.2.3.0"), "4.2.3.0 str \"synced 0.002\"");
  // The service stops: the next query leaves an empty result and status 0.
  t.Ntpq("exit 0\n");
  ASSERT_TRUE(WaitForStatus(*t.labor, "0", 10));
  EXPECT_EQ(Line(*t.labor, "4.2.3.0"), "4.2.3.0 str \"\"");
  EXPECT_TRUE(log.Has("TAV Thread Start(IntervalTime:0)"));
  EXPECT_TRUE(log.Has("pthread_create success"));
}

// The main thread copying and answering requests as fast as it can while the query thread
// runs a query every second with results that change: every copy holds one query's whole
// result with its status, and ThreadSanitizer sees no race between the two threads.
TEST(OSLabor, QueryThreadConcurrentWithCopiesAndRequests) {
  UnitLogCapture log;
  OsTree t(1);
  t.Ntpq("n=$(cat ../aproc/shell/runs | wc -l)\necho \"ZARV|query $n of the service\"\n");
  t.labor->fSetGtrTime(0);
  int copied = 0;
  std::string previous;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
  while (std::chrono::steady_clock::now() < end) {
    t.labor->fTAVGatherStart(nullptr);
    const std::string line = Line(*t.labor, "4.2.3.0");
    if (line != previous && line != "4.2.3.0 str \"\"") {
      ++copied;
      EXPECT_EQ(line.rfind("4.2.3.0 str \"query ", 0), 0u) << line;
      EXPECT_EQ(line.substr(line.size() - 16), " of the service\"") << line;
      EXPECT_EQ(Line(*t.labor, "4.2.5.0"), "4.2.5.0 str \"1\"");
      previous = line;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(copied, 2);
}

TEST(OSLabor, WithoutStringGatherNoQueryEverRuns) {
  OsTree t(0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.labor->fTAVGatherStart(nullptr), 0);
  EXPECT_EQ(t.labor->m_nThreadStart, 0);
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  EXPECT_EQ(Line(*t.labor, "4.2.5.0"), "4.2.5.0 str \"\"");
  EXPECT_EQ(t.Runs(), "");
}

TEST(OSLabor, CheckOidAnswers) {
  OsTree t(0);
  ASSERT_EQ(t.labor->fINVGatherStart(nullptr), 1);
  ExpectCheckOid(*t.labor, {
      {"", 0},        {"4", 0},          {"4.2", 0},         {"4.2.5", 0},     {"4.2.1.0", 1},
      {"4.2.2.0", 1}, {"4.2.3.0", 1},    {"4.2.5.0", 1},     {"4.2.6.0", 1},   {"4.2.4.0", -1},
      {"4.2.7.0", -1}, {"4.2.1.0.1", -1}, {"4.20.1.0", -1},  {"4.3.1.0", -1},
  });
  // Without its records, the items and their leading parts answer 0.
  t.labor->fGetVBList()->fClearLinkedList();
  ExpectCheckOid(*t.labor, {{"4.2", 0}, {"4.2.5.0", 0}, {"4.2.6", 0}, {"4.2.4.0", -1}});
  EXPECT_EQ(t.labor->fSetOID(nullptr, 0, nullptr, nullptr), 0);
}

}  // namespace
