// The OS, server and PCI labors on this host with the shipped scripts, against the host's own
// tools: uname and os-release, an unpacked chronyd that never touches the clock, a host name
// set inside a UTS namespace, /proc/uptime and `uptime -s`, dmidecode and `lspci -mm`.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "HostLaborTestUtil.h"
#include "IdentityTestUtil.h"
#include "labors/host/COSLabor.h"
#include "labors/host/CPCILabor.h"
#include "labors/host/CServerLabor.h"

namespace {

std::string Str(const std::string& oid, const std::string& text) { return oid + " str \"" + text + "\""; }

// The UNSIGNED32 value of a record, or -1 when there is none.
long long U32Of(CLaborAbstract& labor, const char* oid) {
  CVBList::Guard hold(*labor.fGetVBList());
  const ST_VB_LNKLST_* rec = labor.fGetVBList()->fGetNode(oid);
  if (rec == nullptr || rec->m_chValueType != D_VB_UNSIGNED32 || rec->m_nGtrFlag != 3) return -1;
  unsigned int v;
  std::memcpy(&v, rec->m_strValue, sizeof(v));
  return v;
}

TEST(LiveIdentity, OsLaborAgainstUnameAndOsRelease) {
  const std::string release = Chomp(Capture("uname -r"));
  const std::string pretty = PrettyName();
  ASSERT_FALSE(release.empty());
  for (int strType : {1, 0}) {
    SCOPED_TRACE(strType);
    SettingsReset settings(strType);
    ScriptTree t;
    COSLabor labor;
    ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
    EXPECT_EQ(Line(labor, "4.2.1.0"), Str("4.2.1.0", "LINUX"));
    if (strType == 1) {
      EXPECT_EQ(Line(labor, "4.2.6.0"), Str("4.2.6.0", release));
      EXPECT_EQ(Line(labor, "4.2.2.0"), Str("4.2.2.0", pretty));
    } else {
      EXPECT_EQ(Line(labor, "4.2.2.0"), Str("4.2.2.0", release));
      EXPECT_EQ(Line(labor, "4.2.6.0"), Str("4.2.6.0", ""));
    }
  }
}

// A chronyd of the unpacked package run by the test: "-x" leaves the clock alone, its only
// socket is the command socket in the test's 0700 folder (no "allow", command port 0).
class Chronyd {
 public:
  Chronyd(const std::string& program, const TempDir& dir) {
    const std::string conf = dir.write("chrony.conf", "local stratum 8\ncmdport 0\nbindcmdaddress " +
                                                          dir.file("chronyd.sock") + "\npidfile " +
                                                          dir.file("chronyd.pid") + "\ndriftfile " +
                                                          dir.file("drift") + "\n");
    const std::string log = dir.file("chronyd.log");
    m_pid = ::fork();
    if (m_pid == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      ::execl(program.c_str(), "chronyd", "-x", "-d", "-u", "root", "-f", conf.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Chronyd() { Stop(); }
  void Stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
  bool Running() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

 private:
  pid_t m_pid = -1;
};

// Copies finished queries until 4.2.5.0 reads status; false when none came in seconds.
bool WaitForStatus(COSLabor& labor, const std::string& status, double seconds) {
  return WaitFor(
      [&] {
        labor.fTAVGatherStart(nullptr);
        return Line(labor, "4.2.5.0") == Str("4.2.5.0", status);
      },
      seconds);
}

TEST(LiveIdentity, TimeSyncFollowsAnUnpackedChronyd) {
  const std::string deps = std::string(ORV_SOURCE_DIR) + "/.deps/chrony";
  if (::access((deps + "/usr/sbin/chronyd").c_str(), X_OK) != 0) {
    GTEST_SKIP() << "no chrony unpacked into " << deps << " (scripts/install-deps.sh fetches it)";
  }
  SettingsReset settings(1);
  ScriptTree t;
  TempDir run;  // 0700, as chronyd wants its socket folder
  const std::string sock = run.file("chronyd.sock");
  t.Command("chronyc", "exec '" + deps + "/usr/bin/chronyc' -h '" + sock + "' \"$@\"\n");
  ScopedPathFront path(t.CommandDir());
  COSLabor labor;
  labor.fSetGtrTime(0);
  // No daemon yet: no summary, status 0.
  ASSERT_TRUE(WaitForStatus(labor, "0", 15));
  EXPECT_EQ(Line(labor, "4.2.3.0"), Str("4.2.3.0", ""));

  Chronyd chronyd(deps + "/usr/sbin/chronyd", run);
  const bool synced = WaitForStatus(labor, "1", 20);
  ASSERT_TRUE(synced) << ReadFile(run.file("chronyd.log"));
  const std::string summary = Chomp(Capture("./shell/ntpq.sh"));
  EXPECT_EQ(summary, "ZARV|chrony 7F7F0101 stratum 8");
  EXPECT_EQ(Line(labor, "4.2.3.0"), Str("4.2.3.0", summary.substr(5)));
  EXPECT_TRUE(chronyd.Running());

  // The daemon ends: status 0 again.
  chronyd.Stop();
  EXPECT_TRUE(WaitForStatus(labor, "0", 15));
  EXPECT_EQ(Line(labor, "4.2.3.0"), Str("4.2.3.0", ""));
}

// Runs fn on a thread of its own inside a new UTS namespace whose host name is name (this
// host's own name is never changed). Empty, or why the namespace could not be had.
std::string InUtsNamespace(const std::string& name, const std::function<void()>& fn) {
  std::string why;
  std::thread th([&] {
    if (::unshare(CLONE_NEWUTS) != 0) {
      why = std::string("unshare(CLONE_NEWUTS): ") + std::strerror(errno);
      return;
    }
    if (::sethostname(name.c_str(), name.size()) != 0) {
      why = std::string("sethostname: ") + std::strerror(errno);
      return;
    }
    fn();
  });
  th.join();
  return why;
}

TEST(LiveIdentity, ServerLaborInAUtsNamespace) {
  const std::string name = "orv-uts-" + std::to_string(::getpid());
  const bool table = ::access("/sys/firmware/dmi/tables", F_OK) == 0;
  const std::string vendor = table ? Chomp(Capture("dmidecode -s system-manufacturer 2>/dev/null")) : "";
  const std::string model =
      table ? Chomp(Capture("dmidecode -s system-product-name 2>/dev/null")) : Chomp(Capture("uname -m"));
  std::vector<std::string> lines;
  const std::string why = InUtsNamespace(name, [&] {
    for (int flag : {0, 1}) {
      SettingsReset settings;
      g_nHostNameConfigFlag = flag;
      ScriptTree t;
      CServerLabor labor;
      labor.fINVGatherStart(nullptr);
      lines.push_back(LinesLike(labor, "4.1.1.0\n4.1.2.0\n4.1.3.0\n"));
    }
  });
  if (!why.empty()) GTEST_SKIP() << "no UTS namespace: " << why;
  ASSERT_EQ(lines.size(), 2u);
  const std::string expected =
      Str("4.1.1.0", vendor) + "\n" + Str("4.1.2.0", model) + "\n" + Str("4.1.3.0", name) + "\n";
  EXPECT_EQ(lines[0], expected) << "HOSTNAME_CONFIG 0";
  EXPECT_EQ(lines[1], expected) << "HOSTNAME_CONFIG 1";
}

TEST(LiveIdentity, UptimeAndBootTimeAgainstTheKernel) {
  struct Case {
    int flag;
    long long uptimeSlack;
    long long bootSlack;
  } cases[] = {{1, 1, 2}, {0, 61, 62}};  // the script counts whole minutes
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    SettingsReset settings;
    g_nUptimeGatherFlag = c.flag;
    ScriptTree t;
    CServerLabor labor;
    ASSERT_EQ(labor.fTAVGatherStart(nullptr), 1);
    const long long uptime = U32Of(labor, "4.1.4.0");
    const long long boot = U32Of(labor, "4.1.5.0");
    const long long kernel = static_cast<long long>(std::stod(ReadFile("/proc/uptime")));
    const long long bootS = BootTimeOfUptimeS();
    ASSERT_GT(uptime, 0);
    EXPECT_LE(kernel - uptime, c.uptimeSlack);
    EXPECT_GE(kernel - uptime, 0);
    ASSERT_GT(bootS, 0);
    EXPECT_LE(std::llabs(boot - bootS), c.bootSlack);
  }
}

TEST(LiveIdentity, PciRowsAgainstLspci) {
  if (Capture("command -v lspci").empty()) GTEST_SKIP() << "no lspci on this host (package pciutils)";
  const std::vector<LspciDevice> devices = Lspci();
  ScriptTree t;
  CPCILabor labor;
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(labor.fGetVBList()->fGetNodeCnt(), static_cast<int>(devices.size() * 4));
  std::string expected;
  std::string lines;
  for (size_t i = 0; i < devices.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    expected += "4.24.1.1." + n + " u32 " + n + "\n" + Str("4.24.1.3." + n, PciItemText(devices[i].name)) + "\n" +
                Str("4.24.1.4." + n, PciItemText(devices[i].type)) + "\n";
    lines += "4.24.1.1." + n + "\n4.24.1.3." + n + "\n4.24.1.4." + n + "\n";
  }
  EXPECT_EQ(LinesLike(labor, lines), expected);
}

}  // namespace
