// The shipped scripts of the automatic update and the configuration download, run for real:
// the server look-up against a hosts file of its own (private mount namespace) and against a
// name server in a network namespace, the host-kind check in a process namespace of its own,
// and the static route setter in a network namespace, read back with "ip route show".
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace {

const std::string kShell = ORV_SOURCE_DIR "/dist/tree/Orvane/bin/shell/LINUX/";

class RenewerScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir.write("aproc/shell/.keep", "");
    m_dir.write("bin/.keep", "");
  }
  // Runs the shell script text in the bin folder under "unshare <how>" (at most 60 s): its
  // exit status, -1 when it could not run. Its output goes to out.txt.
  int Run(const std::string& how, const std::string& script) {
    m_dir.write("script.sh", "cd '" + m_dir.file("bin") + "' || exit 99\n" + script);
    const std::string cmd = "timeout 60 unshare " + how + " sh '" + m_dir.file("script.sh") + "' > '" +
                            m_dir.file("out.txt") + "' 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Out() const { return ReadFile(m_dir.file("out.txt")); }
  std::string Shell(const std::string& name) const { return ReadFile(m_dir.file("aproc/shell/" + name)); }
  // Skips the test when namespaces of that kind can't be made here.
  bool Unshare(const std::string& how) {
    return std::system(("unshare " + how + " true > /dev/null 2>&1").c_str()) == 0;
  }

  TempDir m_dir;
};

// A network namespace with one interface and an address, as the look-up of a real host has.
const char kLink[] =
    "ip link set lo up && ip link add v0 address 02:00:00:00:00:0a type veth peer name v1 &&\n"
    "ip addr add 10.50.0.1/24 dev v0 && ip link set v0 up && ip link set v1 up || exit 98\n";

TEST_F(RenewerScripts, LookupTakesTheHostsFileWithoutAServer) {
  if (!Unshare("-m -n")) GTEST_SKIP() << "mount and network namespaces are not available";
  m_dir.write("hosts", "127.0.0.1 localhost\n10.9.8.7 update-server.test upd\n");
  const std::string script = std::string(kLink) + "mount --bind '" + m_dir.file("hosts") + "' /etc/hosts || exit 97\n" +
                             "sh " + kShell + "nslookup.sh update-server.test; echo rc=$?; cat ../aproc/shell/nslookup_ip.dat\n"
                             "sh " + kShell + "nslookup.sh missing.invalid; echo rc=$?; cat ../aproc/shell/nslookup_ip.dat\n"
                             "sh " + kShell + "nslookup.sh -x; echo rc=$?\n"
                             "sh " + kShell + "nslookup.sh; echo rc=$?\n";
  ASSERT_EQ(Run("-m -n", script), 0) << Out();
  EXPECT_EQ(Out(), "rc=0\n10.9.8.7\nrc=1\n\nrc=1\nUsage : " + kShell + "nslookup.sh <name> [<name server>]\nrc=2\n");
}

TEST_F(RenewerScripts, LookupAsksTheNameServerGiven) {
  if (!Unshare("-n")) GTEST_SKIP() << "network namespaces are not available";
  if (std::system("command -v dnsmasq > /dev/null && command -v dig > /dev/null") != 0) {
    GTEST_SKIP() << "dnsmasq or dig is not installed (scripts/install-deps.sh)";
  }
  const std::string script =
      std::string(kLink) +
      "dnsmasq -C /dev/null --keep-in-foreground --user=root --port=53 --listen-address=127.0.0.1 --bind-interfaces "
      "--no-resolv --no-hosts --pid-file= --host-record=update.example.test,10.20.30.40 "
      "--cname=alias.example.test,update.example.test 2> /dev/null &\n"
      "dm=$!\ntrap 'kill $dm 2> /dev/null; wait' EXIT\n"
      "n=0\nuntil dig @127.0.0.1 +short +time=1 +tries=1 update.example.test | grep -q 10; do\n"
      "  n=$((n + 1)); [ $n -lt 100 ] || exit 96; sleep 0.05\ndone\n"
      "sh " + kShell + "nslookup.sh update.example.test 127.0.0.1; echo rc=$?; cat ../aproc/shell/nslookup_ip.dat\n"
      "sh " + kShell + "nslookup.sh alias.example.test 127.0.0.1; echo rc=$?; cat ../aproc/shell/nslookup_ip.dat\n"
      "sh " + kShell + "nslookup.sh other.example.test 127.0.0.1; echo rc=$?; cat ../aproc/shell/nslookup_ip.dat\n";
  ASSERT_EQ(Run("-n", script), 0) << Out();
  EXPECT_EQ(Out(), "rc=0\n10.20.30.40\nrc=0\n10.20.30.40\nrc=1\n\n");
}

// Processes named exactly "vdsm" make the host a hypervisor host; "vdsmd" does not count.
TEST_F(RenewerScripts, HostKindCountsProcessesNamedVdsm) {
  if (!Unshare("-p -f --mount-proc")) GTEST_SKIP() << "process namespaces are not available";
  for (const char* name : {"vdsm", "vdsmd"}) {
    ASSERT_EQ(std::system(("cp \"$(command -v sleep)\" '" + m_dir.file(name) + "'").c_str()), 0);
  }
  const std::string script = "sh " + kShell + "pm_check.sh; echo rc=$?; cat ../aproc/shell/ps_vdsm_cnt.dat\n"
                             "wc -c < ../aproc/shell/pm_type.dat\n"
                             "'" + m_dir.file("vdsm") + "' 30 & a=$!\n'" + m_dir.file("vdsm") + "' 30 & b=$!\n'" +
                             m_dir.file("vdsmd") + "' 30 & c=$!\n"
                             "sh " + kShell + "pm_check.sh; echo rc=$?; cat ../aproc/shell/ps_vdsm_cnt.dat "
                             "../aproc/shell/pm_type.dat\nkill $a $b $c\n";
  ASSERT_EQ(Run("-p -f --mount-proc", script), 0) << Out();
  EXPECT_EQ(Out(), "rc=0\n0\n0\nrc=0\n2\nRHEV\n");
}

// Routes set in a network namespace: a dotted mask or a prefix length, a host route without a
// mask, a route on the link without a gateway, the device found by its MAC in any letter
// case, a route replaced; values of other shapes refused before ip runs.
TEST_F(RenewerScripts, StaticRoutesInANetworkNamespace) {
  if (!Unshare("-n")) GTEST_SKIP() << "network namespaces are not available";
  struct Case {
    std::vector<std::string> args;
    int rc;
  };
  const Case cases[] = {
      {{"10.60.0.0", "255.255.0.0", "10.50.0.254", "02:00:00:00:00:0a"}, 0},
      {{"10.70.0.5", "", "", "02:00:00:00:00:0A"}, 0},
      {{"10.80.0.0", "24", "10.50.0.253", ""}, 0},
      {{"10.60.0.0", "16", "10.50.0.250", "02:00:00:00:00:0a"}, 0},
      {{"10.0.0.0", "255.0.0.0", "10.50.0.252", ""}, 0},
      {{"10.90.0.0", "255.0.255.0", "10.50.0.253", ""}, 1},
      {{"10.0.0.0;id", "24", "", ""}, 1},
      {{"10.91.0.0", "24", "", "02:00:00:00:00:99"}, 1},
      {{"10.92.0.0", "33", "", ""}, 1},
      {{"10.93.0.0", "24", "10.50.0.1;reboot", ""}, 1},
      {{"10.94.0.0", "24", "", "02:00:00:00:00"}, 1},
      {{"10.95.0.0", "24", ""}, 1},
      {{"10.96.0.1", "16", "10.50.0.254", ""}, 2},
  };
  std::string script = kLink;
  for (const Case& c : cases) {
    script += "sh " + kShell + "static_route_add.sh";
    for (const std::string& a : c.args) script += " '" + a + "'";
    script += " 2> /dev/null; echo $?\n";
  }
  script += "ip route show\n";
  ASSERT_EQ(Run("-n", script), 0) << Out();
  std::string expected;
  for (const Case& c : cases) expected += std::to_string(c.rc) + "\n";
  expected +=
      "10.0.0.0/8 via 10.50.0.252 dev v0 \n"
      "10.50.0.0/24 dev v0 proto kernel scope link src 10.50.0.1 \n"
      "10.60.0.0/16 via 10.50.0.250 dev v0 \n"
      "10.70.0.5 dev v0 scope link \n"
      "10.80.0.0/24 via 10.50.0.253 dev v0 \n";
  EXPECT_EQ(Out(), expected);
}

}  // namespace
