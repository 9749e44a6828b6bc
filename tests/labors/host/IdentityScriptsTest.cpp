// The scripts of the OS, server and PCI labors (dist/), run in a run-time tree on fixture host
// roots and with stand-ins of the outside commands they call (lspci, dmidecode, chronyc,
// ntpq) first on the PATH.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>

#include "HostLaborTestUtil.h"
#include "IdentityTestUtil.h"

namespace {

TEST(IdentityScripts, OsVersionIsThePrettyNameOfOsRelease) {
  struct Case {
    const char* name;
    const char* etc;  // null: no /etc/os-release
    const char* usrLib;
    const char* out;
  } cases[] = {
      {"double quotes", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", nullptr,
       "ZARV|Debian GNU/Linux 12 (bookworm)|\n"},
      {"single quotes", "PRETTY_NAME='CentOS Linux 7 (Core)'\n", nullptr, "ZARV|CentOS Linux 7 (Core)|\n"},
      {"no quotes", "PRETTY_NAME=Alpine\n", nullptr, "ZARV|Alpine|\n"},
      {"escapes and shell text stay text", "PRETTY_NAME=\"A \\\"B\\\" $(id) `x` 100%s\"\n", nullptr,
       "ZARV|A \"B\" $(id) `x` 100%s|\n"},
      {"only /usr/lib/os-release", nullptr, "PRETTY_NAME=\"Fallback 1\"\n", "ZARV|Fallback 1|\n"},
      {"no PRETTY_NAME", "NAME=x\n", "PRETTY_NAME=\"Fallback 2\"\n", "ZARV|Fallback 2|\n"},
      {"no file", nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptTree t;
    TempDir root;
    if (c.etc != nullptr) root.write("etc/os-release", c.etc);
    if (c.usrLib != nullptr) root.write("usr/lib/os-release", c.usrLib);
    EXPECT_EQ(t.Run("./shell/LINUX/OSVersion.sh", root.path()), c.out);
  }
}

TEST(IdentityScripts, PointReleaseFileIsWrittenWhole) {
  struct Case {
    const char* name;
    const char* osRelease;
    const char* debianVersion;  // null: none
    const char* out;
  } cases[] = {
      {"Debian's own file", "ID=debian\nVERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\n", "12.8\n", "12.8\n"},
      {"a Debian child with its own point release",
       "ID=ubuntu\nVERSION_ID=\"22.04\"\nVERSION=\"22.04.3 LTS (Jammy)\"\n", "bookworm/sid\n", "22.04.3\n"},
      {"the version identifier", "ID=\"rhel\"\nVERSION_ID=\"9.4\"\nVERSION=\"9.4 (Plow)\"\n", nullptr, "9.4\n"},
      {"a version that does not extend it", "ID=sles\nVERSION_ID=\"15.5\"\nVERSION=\"15-SP5\"\n", nullptr, "15.5\n"},
      {"nothing known", "NAME=x\n", nullptr, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptTree t;
    TempDir root;
    root.write("etc/os-release", c.osRelease);
    if (c.debianVersion != nullptr) root.write("etc/debian_version", c.debianVersion);
    t.tree.dir().write("TAVAgent/aproc/shell/OSInfoLIN.dat", "old text that is longer\n");
    EXPECT_EQ(t.Run("./shell/LINUX/OSInfoLIN.sh", root.path()), "");
    EXPECT_EQ(ReadFile(t.tree.aproc("OSInfoLIN.dat")), c.out);
    EXPECT_EQ(Capture("ls ../aproc/shell"), "OSInfoLIN.dat\n");  // no temporary file left
  }
}

TEST(IdentityScripts, UptimeInDaysHoursAndMinutes) {
  struct Case {
    const char* file;  // null: none
    const char* out;
  } cases[] = {
      {"4620.85 3588.15\n", "0|1|17\n"}, {"86400.00 1.00\n", "1|0|0\n"}, {"59.99 1.00\n", "0|0|0\n"},
      {"9000000.5 1.0\n", "104|4|0\n"},  {nullptr, ""},
  };
  for (const Case& c : cases) {
    ScriptTree t;
    TempDir root;
    if (c.file != nullptr) root.write("proc/uptime", c.file);
    EXPECT_EQ(t.Run("./shell/LINUX/Uptime.sh", root.path()), c.out) << (c.file != nullptr ? c.file : "none");
  }
}

TEST(IdentityScripts, PciListFromLspci) {
  ScriptTree t;
  t.Command("lspci", "[ \"$1\" = -mm ] || exit 2\ncat <<'E'\n"
                     "00:00.0 \"Host bridge\" \"Example Corp.\" \"440FX Bridge\" -r02 \"Sub Vendor\" \"Sub Device\"\n"
                     "00:02.0 \"VGA compatible controller\" \"Example Corp.\" \"Frame::Buffer\" -p00 \"\" \"\"\n"
                     "00:1f.2 \"SATA controller\" \"Vendor, Inc.\" \"AHCI [mode 1]\"\n"
                     "E\n");
  t.tree.dir().write("TAVAgent/aproc/shell/pcilist.dat", "1::Old::0::Old device\n2::Old::0::Gone\n");
  EXPECT_EQ(t.Run("./shell/LINUX/pcilist.sh"), "");
  EXPECT_EQ(ReadFile(t.tree.aproc("pcilist.dat")),
            "1::Host bridge::0::Example Corp. 440FX Bridge\n"
            "2::VGA compatible controller::0::Example Corp. Frame:Buffer\n"
            "3::SATA controller::0::Vendor, Inc. AHCI [mode 1]\n");
  // Without lspci's output the old list is gone and the new one is empty.
  t.Command("lspci", "exit 1\n");
  EXPECT_EQ(t.Run("./shell/LINUX/pcilist.sh"), "");
  EXPECT_EQ(ReadFile(t.tree.aproc("pcilist.dat")), "");
  EXPECT_EQ(Capture("ls ../aproc/shell"), "pcilist.dat\n");
}

TEST(IdentityScripts, HardwareTableFromDmidecode) {
  ScriptTree t;
  const std::string table = ReadFile(CaseFile("dmi-system", "dmidecode.dat"));
  t.tree.dir().write("table.txt", table);
  t.Command("dmidecode", "[ \"$1 $2\" = '-t system' ] || exit 2\ncat '" + t.tree.dir().file("table.txt") +
                             "'\necho 'warning' >&2\n");
  EXPECT_EQ(t.Run("./shell/LINUX/dmidecode.sh"), "");
  EXPECT_EQ(ReadFile(t.tree.aproc("dmidecode.dat")), table);
  // A host without a table: what dmidecode printed on its standard output.
  t.Command("dmidecode", "echo '# dmidecode 3.4'\necho '/dev/mem: No such file or directory' >&2\nexit 1\n");
  EXPECT_EQ(t.Run("./shell/LINUX/dmidecode.sh"), "");
  EXPECT_EQ(ReadFile(t.tree.aproc("dmidecode.dat")), "# dmidecode 3.4\n");
  EXPECT_EQ(Capture("ls ../aproc/shell"), "dmidecode.dat\n");
}

// chronyc's tracking report with the reference, stratum and leap status given.
std::string Tracking(const std::string& ref, const std::string& stratum, const std::string& leap) {
  return "Reference ID    : " + ref + "\nStratum         : " + stratum +
         "\nRef time (UTC)  : Thu Dec 17 12:51:49 2026\nSystem time     : 0.000000012 seconds fast of NTP time\n"
         "Last offset     : +0.000000000 seconds\nLeap status     : " + leap + "\n";
}

TEST(IdentityScripts, TimeServiceSummaryOnlyWhileSynchronised) {
  const std::string ntpqPeers =
      "     remote           refid      st t when poll reach   delay   offset  jitter\n"
      "==============================================================================\n"
      "+192.0.2.7      .PPS.            1 u   33   64  377    0.512   -0.045   0.010\n"
      "*192.0.2.1      198.51.100.3     2 u   12   64  377    0.423    0.120   0.031\n";
  struct Case {
    const char* name;
    std::string chronyc;  // stand-in body; empty: no chronyc
    std::string ntpq;     // stand-in body; empty: no ntpq
    const char* out;
  } cases[] = {
      {"chrony with a local reference", "cat <<'E'\n" + Tracking("7F7F0101 ()", "8", "Normal") + "E\n", "",
       "ZARV|chrony 7F7F0101 stratum 8\n"},
      {"chrony with a server address", "cat <<'E'\n" + Tracking("C0A80101 (192.168.1.1)", "3", "Normal") + "E\n", "",
       "ZARV|chrony 192.168.1.1 stratum 3\n"},
      {"chrony with an IPv6 server", "cat <<'E'\n" + Tracking("1F2E3D4C (2001:db8::1)", "2", "Insert second") + "E\n",
       "", "ZARV|chrony 2001:db8::1 stratum 2\n"},
      {"chrony not synchronised", "cat <<'E'\n" + Tracking("00000000 ()", "0", "Not synchronised") + "E\n", "", ""},
      {"chronyd not running, ntpd with a selected peer", "echo '506 Cannot talk to daemon'\nexit 1\n",
       "[ \"$1\" = -pn ] || exit 2\ncat <<'E'\n" + ntpqPeers + "E\n", "ZARV|ntp 192.0.2.1 198.51.100.3 stratum 2\n"},
      {"ntpd without a selected peer", "",
       "cat <<'E'\n     remote  refid  st\n=====\n 192.0.2.1  .INIT.  16 u\nE\n", ""},
      {"neither service answers", "echo '506 Cannot talk to daemon'\nexit 1\n", "echo 'connection refused'\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptTree t;
    if (!c.chronyc.empty()) t.Command("chronyc", "[ \"$1 $2\" = '-n tracking' ] || exit 2\n" + c.chronyc);
    if (!c.ntpq.empty()) t.Command("ntpq", c.ntpq);
    // Only the stand-ins count: a service of this host must not answer for them.
    if (c.chronyc.empty()) t.Command("chronyc", "exit 1\n");
    if (c.ntpq.empty()) t.Command("ntpq", "exit 1\n");
    EXPECT_EQ(t.Run("./shell/ntpq.sh"), c.out);
  }
}

TEST(IdentityScripts, HungTimeServiceIsGivenUpAfterFiveSeconds) {
  ScriptTree t;
  t.Command("chronyc", "exec sleep 60\n");
  t.Command("ntpq", "exit 1\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(t.Run("./shell/ntpq.sh"), "");
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(took, 4.5);  // the query waited for its limit, not for the command
  EXPECT_LT(took, 30.0);
}

}  // namespace
