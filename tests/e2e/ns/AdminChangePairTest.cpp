// The master's administration labors changing the host for real, each test in namespaces of
// its own (run by tests/support/nsrun.sh: own interfaces, overlays on /etc and /var/lib): a
// manager sets an interface's static addresses, a hosts file entry and a user's password
// through the pair and the shipped scripts; refused SETs change nothing; while the password
// script runs, no process's command line or environment and no log holds the password.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::Output;

const char kMac[] = "52:54:00:12:34:56";

// The bytes of every file below dir (its subfolders too).
std::string AllFiles(const std::string& dir) {
  std::string all;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = dir + "/" + name;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) all += AllFiles(path);
      if (S_ISREG(st.st_mode)) all += ReadFile(path);
    }
    ::closedir(d);
  }
  return all;
}

// Everything here changes interfaces, /etc and accounts: it runs only inside the namespace
// runner, whose interfaces and /etc are its own.
class AdminChange : public AgentPair {
 protected:
  void SetUp() override {
    const char* ns = std::getenv("ORV_NS_DIR");
    char name[256] = {};
    ::gethostname(name, sizeof(name) - 1);
    ASSERT_TRUE(ns != nullptr && std::string(name) == "orvt-ns") << "run this test under tests/support/nsrun.sh";
    AgentPair::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(std::system((std::string("ip link set orvt0 address ") + kMac).c_str()), 0);
    WriteConfs("", "", "", "FALSE");
    StartMaster();
    m_manager = Manager(e2e::kManagerKey, &m_answer);
    ASSERT_EQ(Field(m_answer, "err"), "0") << m_answer << MasterLog();
  }
  void TearDown() override {
    if (m_manager) m_manager->Finish();
    AgentPair::TearDown();
  }
  // The seven "2.12" bindings, each value in hex ("-" would be empty otherwise).
  static std::string IpBindings(const std::vector<std::string>& values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
      text += (i ? " " : "") + std::string("2.12.") + std::to_string(i + 1) + ".0 4x " +
              (values[i].empty() ? "-" : Hex(values[i]));
    }
    return text;
  }
  std::string Recovery() const { return Home("Orvane") + "bin/shell/LINUX/recovery/recovery_mac_list.dat"; }

  std::unique_ptr<PeerProcess> m_manager;
  std::string m_answer;
};

TEST_F(AdminChange, StaticAddressesOfTheInterfaceNamedByItsMac) {
  const std::vector<std::string> good = {kMac, "STATIC", "192.0.2.10", "255.255.255.0", "192.0.2.1", "192.0.2.53",
                                         "-"};
  std::string set = Set(*m_manager, IpBindings(good), 70);
  ASSERT_EQ(Field(set, "err"), "0") << set << MasterLog();
  EXPECT_NE(Output("ip -4 -o addr show orvt0").find("inet 192.0.2.10/24 "), std::string::npos)
      << Output("ip -4 -o addr show orvt0");
  EXPECT_EQ(Output("ip route show default").rfind("default via 192.0.2.1 dev orvt0", 0), 0u)
      << Output("ip route show default");
  const std::string resolv = ReadFile("/etc/resolv.conf");
  EXPECT_NE(resolv.find("nameserver 192.0.2.53\n"), std::string::npos) << resolv;
  EXPECT_EQ(resolv.find("nameserver -"), std::string::npos) << resolv;
  EXPECT_EQ(ReadFile(Recovery()), std::string(kMac) + "|STATIC|192.0.2.10|255.255.255.0|192.0.2.1|192.0.2.53|-\n");

  // Refused before any script runs: the interface, the saved settings and the result as they were.
  const std::string addr = Output("ip -4 -o addr show orvt0");
  std::vector<std::string> lower = good;
  lower[1] = "static";
  std::vector<std::string> mask = good;
  mask[3] = "255.255.256.0";
  const std::string six = IpBindings(std::vector<std::string>(good.begin(), good.end() - 1));
  for (const std::string& bad : {IpBindings(lower), IpBindings(mask), six}) {
    ::unlink((Home("Orvane") + "aproc/shell/ip_update.exit").c_str());
    set = Set(*m_manager, bad, 30);
    EXPECT_EQ(Field(set, "err"), "8") << bad << " " << set;
    EXPECT_NE(::access((Home("Orvane") + "aproc/shell/ip_update.exit").c_str(), F_OK), 0);
  }
  EXPECT_EQ(Output("ip -4 -o addr show orvt0"), addr);
  EXPECT_EQ(ReadFile(Recovery()), std::string(kMac) + "|STATIC|192.0.2.10|255.255.255.0|192.0.2.1|192.0.2.53|-\n");
}

// A DHCP server (dnsmasq) on orvt1, moved into a second network namespace, leases orvt0 an
// address that the "2.12" DHCP SET asks for with dhclient. Both daemons are ended by their
// pid files afterwards.
TEST_F(AdminChange, DhcpLeaseFromAServerInAnotherNamespace) {
  const std::string pidFile = m_dir.file("dnsmasq.pid");
  const std::string setup =
      "ip netns add orvtdhcp && ip link set orvt1 netns orvtdhcp && "
      "ip netns exec orvtdhcp ip link set lo up && "
      "ip netns exec orvtdhcp ip addr add 192.0.2.1/24 dev orvt1 && "
      "ip netns exec orvtdhcp ip link set orvt1 up && "
      "ip netns exec orvtdhcp dnsmasq --conf-file=/dev/null --port=0 --no-resolv --no-hosts "
      "--interface=orvt1 --bind-interfaces --dhcp-range=192.0.2.100,192.0.2.150,255.255.255.0,1h "
      "--dhcp-leasefile='" + m_dir.file("leases") + "' --pid-file='" + pidFile + "'";
  ASSERT_EQ(std::system(setup.c_str()), 0);
  const std::string set = Set(*m_manager, IpBindings({kMac, "DHCP", "-", "-", "-", "-", "-"}), 70);
  const std::string addr = Output("ip -4 -o addr show orvt0");
  // dhclient stays after its lease to renew it: ended here, with the server. Both daemons
  // came back to this process (the pair's subreaper), which reaps them.
  for (const std::string& pid : {ReadFile("/run/dhclient.pid"), ReadFile(pidFile)}) {
    const int n = std::atoi(pid.c_str());
    if (n <= 1 || ::kill(n, SIGTERM) != 0) continue;
    EXPECT_TRUE(WaitUntil([n] { return ::waitpid(n, nullptr, WNOHANG) == n || ::kill(n, 0) != 0; }, 10)) << n;
  }
  EXPECT_EQ(Field(set, "err"), "0") << set << MasterLog();
  EXPECT_NE(addr.find("inet 192.0.2.1"), std::string::npos) << addr;
  EXPECT_EQ(ReadFile(Recovery()), std::string(kMac) + "|DHCP|-|-|-|-|-\n");
}

TEST_F(AdminChange, HostsEntryFoundByName) {
  const std::string set =
      Set(*m_manager, "2.17.1.0 4 192.0.2.20 2.17.2.0 4x " + Hex("web-01 web-01.example"), 10);
  ASSERT_EQ(Field(set, "err"), "0") << set << MasterLog();
  // The scheduler runs the queued line in the background.
  EXPECT_TRUE(WaitUntil([] { return Output("getent hosts web-01").rfind("192.0.2.20 ", 0) == 0; }, 30))
      << Output("getent hosts web-01") << MasterLog();
  const std::string hosts = ReadFile("/etc/hosts");
  EXPECT_NE(hosts.find("192.0.2.20\tweb-01 web-01.example\n"), std::string::npos) << hosts;
  // A line feed in the names would add a hosts line: refused, nothing queued.
  const std::string bad = Set(*m_manager, "2.17.1.0 4 192.0.2.21 2.17.2.0 4x " + Hex("x\n6.6.6.6 bank"), 10);
  EXPECT_EQ(Field(bad, "err"), "8") << bad;
  EXPECT_EQ(Output("getent hosts bank"), "");
}

TEST_F(AdminChange, PasswordSetAndSeenNowhere) {
  ASSERT_EQ(std::system("useradd -M orvtuser"), 0);
  const std::string password = "Pw 1;'\"$HOME`x`";
  std::string set = Set(*m_manager, "2.13.1.0 4 orvtuser 2.13.2.0 4x " + Hex(password), 70);
  ASSERT_EQ(Field(set, "err"), "0") << set << MasterLog();
  const std::string shadow = Output("getent shadow orvtuser | cut -d: -f2");
  ASSERT_GT(shadow.size(), 2u) << shadow;
  const std::string hash = shadow.substr(0, shadow.size() - 1);
  // perl's crypt with the stored hash as salt gives the hash back for the right password.
  m_dir.write("pw.txt", password);
  EXPECT_EQ(Output("perl -e 'open(F, \"<\", $ARGV[0]) or die; my $p = <F>; print crypt($p, $ARGV[1]) eq $ARGV[1] ? "
                   "\"same\" : \"other\"' '" +
                   m_dir.file("pw.txt") + "' '" + hash + "'"),
            "same");
  ::unlink(m_dir.file("pw.txt").c_str());

  // Only the user set: refused, the password as it was.
  set = Set(*m_manager, "2.13.1.0 4 orvtuser", 10);
  EXPECT_EQ(Field(set, "err"), "8") << set;
  EXPECT_EQ(Output("getent shadow orvtuser | cut -d: -f2"), shadow);

  // A slow script in place of the shipped one: while it runs, no command line or environment
  // of any process holds the password.
  const std::string script = Home("Orvane") + "bin/shell/LINUX/pwdchange.sh";
  const std::string go = m_dir.file("go");
  const std::string ready = m_dir.file("ready");
  m_dir.write("tree/Orvane/bin/shell/LINUX/pwdchange.sh",
              "#!/bin/sh\nIFS= read -r p\n: > '" + ready + "'\nn=0\nwhile [ ! -f '" + go +
                  "' ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n + 1)); done\necho 0 > ../aproc/shell/pwd_result.exit\n");
  ::chmod(script.c_str(), 0755);
  const std::string slow = "Slow pw;x$Y 2";
  m_manager->Send("set 2 900 0 2.13.1.0 4 orvtuser 2.13.2.0 4x " + Hex(slow));
  ASSERT_TRUE(WaitUntil([&] { return ::access(ready.c_str(), F_OK) == 0; }, 30)) << MasterLog();
  std::string seen;
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      for (const char* what : {"cmdline", "environ"}) {
        const std::string text = ReadFile(std::string("/proc/") + e->d_name + "/" + what);
        if (text.find(slow) != std::string::npos) seen += std::string(e->d_name) + "/" + what + " ";
      }
    }
    ::closedir(d);
  }
  EXPECT_EQ(seen, "");
  m_dir.write("go", "");
  set = Answer(*m_manager, 900, 30);
  EXPECT_EQ(Field(set, "err"), "0") << set;
  const std::string logs = AllFiles(Home("Orvane") + "log");
  EXPECT_NE(logs.find("<password>"), std::string::npos);
  for (const std::string& secret : {password, slow, Hex(password), Hex(slow)}) {
    EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
