// The master's server status labor "2.18": the health text per check switch, the disk test
// names, the thread's hand-over to the performance pass (with a stress run against GETs), the
// hang text on a test clock, the schedule SET with recording stand-ins of its scripts, refused
// settings, and the shipped schedule scripts on a scratch /etc.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MasterLaborFixture.h"
#include "common/Clock.h"
#include "messaging/CQapData.h"
#include "orvane/labors/CServerStatusLabor.h"
#include "support/ManualClock.h"

namespace {

using orvtest::Answer;
using orvtest::Bindings;
using orvtest::FillRequest;
using orvtest::Vb;

const std::string kShipped = ORV_SOURCE_DIR "/dist/tree/Orvane/bin/shell/";
const std::string kMark = std::string("\x03\x1f|");

// Settings text of a schedule SET from its fields.
std::string Settings(const std::vector<std::string>& fields) {
  std::string text;
  for (size_t i = 0; i < fields.size(); ++i) text += (i > 0 ? kMark : "") + fields[i];
  return text;
}

// Polls cond every 10 ms for up to seconds; its last answer.
template <typename F>
bool WaitFor(F cond, double seconds = 10) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The master's tree with the run's logger, the shipped process-check script, utils/zib_status.d
// and stand-ins of the three schedule scripts: zib_check.sh reports the entry while ./installed
// exists; zib_add.sh and zib_del.sh print their ".out" file, and zib_add.sh makes ./installed
// when that says success. Each records its arguments.
class ServerStatus : public orvtest::MasterLaborTree {
 protected:
  void SetUp() override {
    MasterLaborTree::SetUp();
    ASSERT_NE(Registry(""), nullptr);
    ::mkdir(m_dir.file("Orvane/bin/shell").c_str(), 0755);
    ::mkdir(m_dir.file("utils/zib_status.d").c_str(), 0755);
    ::chmod(m_dir.file("utils").c_str(), 0755);
    Script("Orvane/bin/shell/ServerFileWrite.sh", ReadFile(kShipped + "ServerFileWrite.sh"));
    const std::string record = "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$0.args\"\necho -- >> \"$0.args\"\n";
    Script("Orvane/bin/shell/zib_check.sh",
           "#!/bin/sh\n" + record + "[ -f ./installed ] && echo ZARV_FILECHECK_SUCCESS\nexit 0\n");
    Script("Orvane/bin/shell/zib_add.sh",
           "#!/bin/sh\n" + record + "cat ./zib_add.out 2>/dev/null\n"
           "grep -q ZARV_CRONEDIT_SUCCESS ./zib_add.out 2>/dev/null && : > ./installed\nexit 0\n");
    Script("Orvane/bin/shell/zib_del.sh", "#!/bin/sh\n" + record + "cat ./zib_del.out 2>/dev/null\nexit 0\n");
  }
  void TearDown() override {
    fgClockSet(nullptr);
    MasterLaborTree::TearDown();
  }
  std::vector<std::string> ScriptCalls(const std::string& name) const { return Calls("Orvane/bin/shell/" + name + ".sh"); }
  std::vector<std::string> Set(CServerStatusLabor& labor, const std::vector<Vb>& vbs, int* count) {
    CQapData request;
    CQapData reply;
    FillRequest(&request, vbs);
    EXPECT_EQ(labor.fSetOID(&request, 0, count, &reply), 1);
    return Bindings(reply);
  }
  std::string Folder() const { return m_dir.file("utils"); }
  std::string ConfText() const { return ReadFile(m_dir.file("utils/zib_status.d/zib_status.conf")); }
};

TEST_F(ServerStatus, HealthTextFollowsTheSwitches) {
  struct Case {
    const char* name;
    const char* setting;
    int result;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"three on", "1,1,0,1", 1, "DiskIO:pass,Socket:pass,KernelApi:pass"},
      {"all four", "1,1,1,1", 1, "DiskIO:pass,Socket:pass,Fork:pass,KernelApi:pass"},
      {"none on", "0,0,0,0", -1, ""},
      {"fields past the fourth are ignored", "0,0,1,0,1,1", 1, "Fork:pass"},
      {"a short list", "0,1", 1, "Socket:pass"},
      {"2 is not on", "2,0,0,1", 1, "KernelApi:pass"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CServerStatusLabor labor;
    labor.fSetServerHealthCheck(c.setting);
    labor.fSetDiskBufferKSize(8);
    ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
    EXPECT_EQ(labor.fGetServerStatus(), c.result);
    EXPECT_EQ(labor.fGetHealthText(), c.text);
    EXPECT_NE(labor.m_ThreadSaveTime.load(), 0);
    EXPECT_NE(::access("../aproc/shell/ServerFileWirte.dat", F_OK), 0);  // removed after the check
  }
}

TEST_F(ServerStatus, FailingChecksSayFail) {
  CServerStatusLabor labor;
  labor.fSetServerHealthCheck("1,0,1,0");
  labor.fSetDiskBufferKSize(4);
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  // The disk test file can't be opened, and the process check's script leaves no file.
  ::mkdir("./serverstatuscheck_0", 0755);
  Script("Orvane/bin/shell/ServerFileWrite.sh", "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(labor.fGetServerStatus(), 1);
  EXPECT_EQ(labor.fGetHealthText(), "DiskIO:fail,Fork:fail");
  EXPECT_TRUE(Logged("file open failed["));
  EXPECT_TRUE(Logged("system failed[0]"));
}

TEST_F(ServerStatus, DiskTestFilesRotateThroughFiftyNames) {
  CServerStatusLabor labor;
  labor.fSetServerHealthCheck("1,0,0,0");
  labor.fSetDiskBufferKSize(1);
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(labor.m_nBufSize, 1024);
  EXPECT_EQ(labor.m_nMemalignReturn, 0);
  // Name 49 is a folder: only the fiftieth cycle fails, and the fifty-first uses name 0 again.
  ::mkdir("./serverstatuscheck_49", 0755);
  for (int i = 0; i < 51; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(labor.fGetServerStatus(), 1);
    EXPECT_EQ(labor.fGetHealthText(), i == 49 ? "DiskIO:fail" : "DiskIO:pass");
  }
  EXPECT_EQ(labor.m_nNameCnt, 1);
  EXPECT_NE(::access("./serverstatuscheck_0", F_OK), 0);  // every file removed again
  // Sizes of no use take one page: none, and one whose bytes would overflow.
  for (int kb : {0, -5, 4 * 1024 * 1024}) {
    CServerStatusLabor odd;
    odd.fSetDiskBufferKSize(kb);
    ASSERT_EQ(odd.fINVGatherStart(nullptr), 1);
    EXPECT_EQ(odd.m_nBufSize, ::getpagesize()) << kb;
  }
}

TEST_F(ServerStatus, ThreadCyclesArePublishedByThePerformancePass) {
  auto* labor = new CServerStatusLabor();
  labor->fSetServerHealthCheck("1,1,0,1");
  labor->fSetDiskBufferKSize(4);
  ASSERT_EQ(labor->fINVGatherStart(nullptr), 1);
  EXPECT_EQ(Answer(*labor, "2.18.1.0"), "0");  // nothing published yet: an empty answer
  EXPECT_EQ(Answer(*labor, "2.18.2.0"), "0");
  EXPECT_EQ(Answer(*labor, "2.18"), "0");
  EXPECT_EQ(Answer(*labor, "2.18.3.0"), "-1");
  EXPECT_EQ(labor->fTAVGatherStart(nullptr), 0);  // starts the thread; no cycle ready yet
  EXPECT_TRUE(labor->fThreadRunning());
  ASSERT_TRUE(WaitFor([&] { return labor->m_nGatherEnd.load() == 1; }));
  EXPECT_EQ(labor->fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(Answer(*labor, "2.18.1.0"), "1 4 3 DiskIO:pass,Socket:pass,KernelApi:pass");
  EXPECT_EQ(labor->m_nGatherEnd.load(), 0);
  EXPECT_EQ(labor->fTAVGatherStart(nullptr), 0);  // the next cycle is a minute away
  EXPECT_TRUE(Logged("pthread_create success"));
  // Deleting the labor stops and joins its thread within one of its 0.5-second steps.
  const auto start = std::chrono::steady_clock::now();
  delete labor;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(ServerStatus, NoSwitchOnStartsTheThreadButPublishesNothing) {
  CServerStatusLabor labor;
  labor.fSetServerHealthCheck("0,0,0,0");
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);
  ASSERT_TRUE(WaitFor([&] { return labor.m_ThreadSaveTime.load() != 0; }));
  EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);
  EXPECT_EQ(Answer(labor, "2.18.1.0"), "0");
  // Without SERVER_HEALTH_CHECK no thread runs at all.
  CServerStatusLabor off;
  off.fSetServerHealthCheck(nullptr);
  EXPECT_EQ(off.fTAVGatherStart(nullptr), 1);
  EXPECT_FALSE(off.fThreadRunning());
}

TEST_F(ServerStatus, StalledThreadAnswersHealthCheckFail) {
  ScopedManualClock clock;
  struct Case {
    const char* name;
    long silent;  // seconds since the thread began its last cycle
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"at the hang time", 600, "0"},
      {"past the hang time", 601, "1 4 3 health check fail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CServerStatusLabor labor;
    labor.fSetServerHealthCheck("1,1,1,1");
    labor.fSetServerHealthTime("600");
    labor.m_nThreadStart = 1;  // a thread that stopped: none runs
    labor.m_ThreadSaveTime = fgClockNow() - c.silent;
    EXPECT_EQ(labor.fTAVGatherStart(nullptr), 0);
    EXPECT_EQ(Answer(labor, "2.18.1.0"), c.answer);
  }
  EXPECT_TRUE(Logged("health check fail(601,"));
}

TEST_F(ServerStatus, HealthHandOverStress) {
  // A writer plays the health thread (cycles handed over by m_nGatherEnd) while the main
  // thread runs performance passes and GETs: every answer is a whole text.
  CServerStatusLabor labor;
  labor.fSetServerHealthCheck("0,1,0,1");
  labor.m_nThreadStart = 1;
  std::atomic<bool> stop{false};
  std::atomic<int> cycles{0};
  std::thread writer([&] {
    while (!stop.load()) {
      if (labor.m_nVBUpdateEnd.load() != 1) continue;
      labor.fGetServerStatus();
      labor.m_nGatherEnd.store(1);
      ++cycles;
    }
  });
  int published = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < end || published < 10) {
    published += labor.fTAVGatherStart(nullptr) == 1 ? 1 : 0;
    const std::string answer = Answer(labor, "2.18.1.0");
    ASSERT_TRUE(answer == "0" || answer == "1 4 3 Socket:pass,KernelApi:pass") << answer;
    const std::string text = labor.fGetHealthText();
    ASSERT_TRUE(text.empty() || text == "Socket:pass,KernelApi:pass") << text;
  }
  stop = true;
  writer.join();
  EXPECT_GT(cycles.load(), 0);
}

TEST_F(ServerStatus, ScheduleSetInstallsAndRemovesTheEntry) {
  const std::string good = Settings({Folder() + "/", "TCP", "127.0.0.1", "31001", "host-7"});
  const std::string conf = "PROTOCOL=TCP\nIP=127.0.0.1\nPORT=31001\nAGENT_ID=host-7\n";
  struct Case {
    const char* name;
    std::vector<Vb> vbs;
    bool installed;      // the entry is there before
    std::string addOut;  // what zib_add.sh prints
    std::string delOut;  // what zib_del.sh prints
    std::string pathBefore;  // Server_zib_path.txt ("" none)
    std::vector<std::string> reply;
    int count;
    std::string pathAfter;
    size_t adds, dels;
  };
  const Vb install{"2.18.2.0", D_VB_OCTETSTRING, good};
  const Vb remove{"2.18.2.0", D_VB_NULL, ""};
  const std::vector<Case> cases = {
      {"the entry already there", {install}, true, "", "", "", {"2.18.2.0 66 0"}, 1, "", 0, 0},
      {"installs", {install}, false, "ZARV_CRONEDIT_SUCCESS\n", "", "", {"2.18.2.0 66 0"}, 1, Folder(), 1, 0},
      {"install fails", {install}, false, "cron busy\nZARV_CRONEDIT_FAIL\n", "", "/old", {"2.18.2.0 66 1"}, 1, "/old",
       1, 0},
      {"the script says nothing", {install}, false, "", "", "", {"2.18.2.0 66 1"}, 1, "", 1, 0},
      {"removal with nothing installed", {remove}, false, "", "", "NULL", {"2.18.2.0 66 0"}, 0, "NULL", 0, 0},
      {"removal without path file", {remove}, false, "", "", "", {"2.18.2.0 66 0"}, 0, "", 0, 0},
      {"removes", {remove}, true, "", "ZARV_CRONEDIT_SUCCESS\n", "/old", {"2.18.2.0 66 0"}, 0, "NULL", 0, 1},
      {"removal fails", {remove}, true, "", "no\n", "/old", {"2.18.2.0 66 1"}, 0, "/old", 0, 1},
      {"an INTEGER value", {{"2.18.2.0", D_VB_INTEGER, "5"}}, false, "", "", "", {"2.18.2.0 2 5", "2.18.2.0 66 1"}, 0,
       "", 0, 0},
      {"another identifier", {{"2.18.1.0", D_VB_OCTETSTRING, "x"}}, false, "", "", "", {"2.18.1.0 4 x", "2.18.2.0 66 1"},
       0, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* f : {"installed", "Server_zib_path.txt", "zib_add.out", "zib_del.out", "shell/zib_add.sh.args",
                          "shell/zib_del.sh.args", "../../utils/zib_status.d/zib_status.conf"}) {
      ::unlink(f);
    }
    if (c.installed) m_dir.write("Orvane/bin/installed", "");
    m_dir.write("Orvane/bin/zib_add.out", c.addOut);
    m_dir.write("Orvane/bin/zib_del.out", c.delOut);
    if (!c.pathBefore.empty()) m_dir.write("Orvane/bin/Server_zib_path.txt", c.pathBefore);
    CServerStatusLabor labor;
    int count = -1;
    EXPECT_EQ(Set(labor, c.vbs, &count), c.reply);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(ReadFile(m_dir.file("Orvane/bin/Server_zib_path.txt")), c.pathAfter);
    EXPECT_EQ(ScriptCalls("zib_add").size(), c.adds);
    EXPECT_EQ(ScriptCalls("zib_del"), std::vector<std::string>(c.dels, "/old/zib_status.d"));
    EXPECT_EQ(ConfText(), c.vbs[0].type == D_VB_OCTETSTRING && c.vbs[0].oid == "2.18.2.0" ? conf : "");
  }
  EXPECT_EQ(ScriptCalls("zib_check").back(), Folder() + "|TCP|127.0.0.1|31001|host-7");
  EXPECT_TRUE(Logged("already deleted"));
  // The commands install with the folder and remove under the old one's zib_status.d.
  ::unlink(m_dir.file("Orvane/bin/shell/zib_add.sh.args").c_str());
  ::unlink(m_dir.file("Orvane/bin/installed").c_str());
  m_dir.write("Orvane/bin/zib_add.out", "ZARV_CRONEDIT_SUCCESS\n");
  m_dir.write("Orvane/bin/Server_zib_path.txt", "/prev");
  CServerStatusLabor labor;
  int count = 0;
  EXPECT_EQ(Set(labor, {install}, &count), std::vector<std::string>{"2.18.2.0 66 0"});
  EXPECT_EQ(ScriptCalls("zib_add"), std::vector<std::string>{Folder() + "|/prev/zib_status.d"});
}

TEST_F(ServerStatus, RefusedSettingsRunAndWriteNothing) {
  const std::string open = m_dir.file("open");
  ::mkdir(open.c_str(), 0777);
  ::chmod(open.c_str(), 0777);
  const std::string folder = Folder();
  struct Case {
    const char* name;
    std::vector<std::string> fields;
  };
  const std::vector<Case> cases = {
      {"a line feed in the agent id", {folder, "TCP", "127.0.0.1", "31001", "id\nPORT=1"}},
      {"a relative folder", {"utils", "TCP", "127.0.0.1", "31001", "id"}},
      {"a folder with $", {folder + "/$x", "TCP", "127.0.0.1", "31001", "id"}},
      {"a folder with a quote", {folder + "/'", "TCP", "127.0.0.1", "31001", "id"}},
      {"a missing folder", {folder + "/none", "TCP", "127.0.0.1", "31001", "id"}},
      {"a world-writable folder", {open, "TCP", "127.0.0.1", "31001", "id"}},
      {"a protocol with a blank", {folder, "T CP", "127.0.0.1", "31001", "id"}},
      {"no address", {folder, "UDP", "127.0.0", "31001", "id"}},
      {"port 0", {folder, "UDP", "127.0.0.1", "0", "id"}},
      {"port 65536", {folder, "UDP", "127.0.0.1", "65536", "id"}},
      {"a port with a letter", {folder, "UDP", "127.0.0.1", "80a", "id"}},
      {"four fields", {folder, "UDP", "127.0.0.1", "31001"}},
      {"a tab in the protocol", {folder, "TCP\t", "127.0.0.1", "31001", "id"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CServerStatusLabor labor;
    int count = 0;
    EXPECT_EQ(Set(labor, {{"2.18.2.0", D_VB_OCTETSTRING, Settings(c.fields)}}, &count),
              std::vector<std::string>{"2.18.2.0 66 1"});
    EXPECT_TRUE(ScriptCalls("zib_check").empty());
    EXPECT_EQ(ConfText(), "");
  }
  EXPECT_TRUE(Logged("2.18 labor SET failed : settings refused(a field holds a control character)"));
  // Sound settings with a UDP word pass the checks.
  ST_ZIB_SETTINGS s;
  CServerStatusLabor::fSplitSettings(Settings({folder + "/", "UDP", "10.1.2.3", "65535", "agent 7"}).c_str(), &s);
  EXPECT_EQ(s.fields, 5);
  EXPECT_EQ(s.path, folder);
  EXPECT_EQ(CServerStatusLabor::fRefuseSettings(s, ::geteuid()), "");
  EXPECT_EQ(CServerStatusLabor::fRefuseSettings(s, ::geteuid() + 1), "the directory is not owned by the agent's user");
  // A mark at the end makes a sixth, empty field.
  CServerStatusLabor::fSplitSettings((Settings({folder, "UDP", "10.1.2.3", "1", "a"}) + kMark).c_str(), &s);
  EXPECT_EQ(s.fields, 6);
}

TEST_F(ServerStatus, ShippedScheduleScriptsEditTheCronEntry) {
  for (const char* s : {"zib_check", "zib_add", "zib_del"}) {
    Script(std::string("Orvane/bin/shell/") + s + ".sh", ReadFile(kShipped + s + ".sh"));
  }
  ::mkdir(m_dir.file("etc").c_str(), 0755);
  ::mkdir(m_dir.file("etc/cron.d").c_str(), 0755);
  ::setenv("ORV_HOST_ROOT", m_dir.path().c_str(), 1);
  const std::string entry = "* * * * * root " + Folder() + "/zib_status.d/zib_status_sender " + Folder() + "\n";
  CServerStatusLabor labor;
  int count = 0;
  EXPECT_EQ(Set(labor, {{"2.18.2.0", D_VB_OCTETSTRING, Settings({Folder(), "TCP", "127.0.0.1", "9", "h"})}}, &count),
            std::vector<std::string>{"2.18.2.0 66 0"});
  EXPECT_EQ(ReadFile(m_dir.file("etc/cron.d/orvane_zib_status")), entry);
  EXPECT_EQ(ReadFile(m_dir.file("Orvane/bin/Server_zib_path.txt")), Folder());
  EXPECT_TRUE(Logged("zib_add success"));
  EXPECT_EQ(Set(labor, {{"2.18.2.0", D_VB_NULL, ""}}, &count), std::vector<std::string>{"2.18.2.0 66 0"});
  EXPECT_NE(::access(m_dir.file("etc/cron.d/orvane_zib_status").c_str(), F_OK), 0);
  EXPECT_EQ(ReadFile(m_dir.file("Orvane/bin/Server_zib_path.txt")), "NULL");
  ::unsetenv("ORV_HOST_ROOT");
}

}  // namespace
