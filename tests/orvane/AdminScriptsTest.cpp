// The shipped scripts of the administration labors, run in a temporary tree with ORV_HOST_ROOT
// and recording stand-ins of `ip`, `dhclient` and `chpasswd` first on PATH, so nothing of the
// host changes: ip_update.sh (the interface found by its MAC, the commands per protocol,
// resolv.conf, the saved stanza, "0" only on success), ip_backup.sh (the recovery list and
// script), pwdchange.sh (the password only on chpasswd's standard input) and hosts_update.sh
// (names moved to the new line, comments kept, bad words refused, a bound file rewritten in
// place).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvane/OrvaneCommands.h"
#include "orvane/OrvaneTree.h"

namespace {

const std::string kShell = ORV_SOURCE_DIR "/dist/tree/Orvane/bin/shell/LINUX/";
const std::string kHosts = ORV_SOURCE_DIR "/dist/tree/utils/ETC/hosts_update.sh";

// `ip -o link` of two interfaces; every call's words go to "ip.args", one call a line.
const char kIpStandIn[] =
    "#!/bin/sh\necho \"$*\" >> \"$0.args\"\n"
    "if [ \"$1 $2\" = '-o link' ]; then\n"
    "  echo '1: lo: <LOOPBACK,UP> mtu 65536 qdisc noqueue state UNKNOWN mode DEFAULT group default qlen 1000\\    "
    "link/loopback 00:00:00:00:00:00 brd 00:00:00:00:00:00'\n"
    "  echo '7: orvt0@if6: <BROADCAST,MULTICAST,UP> mtu 1500 qdisc noqueue state UP mode DEFAULT group default "
    "qlen 1000\\    link/ether 52:54:00:12:34:56 brd ff:ff:ff:ff:ff:ff link-netnsid 0'\n"
    "fi\nexit \"${IP_STANDIN_STATUS:-0}\"\n";

class AdminScripts : public orvtest::OrvaneTree {
 protected:
  void SetUp() override {
    OrvaneTree::SetUp();
    for (const char* d : {"root", "root/etc", "standin", "Orvane/bin/shell", "Orvane/bin/shell/LINUX"}) {
      ::mkdir(m_dir.file(d).c_str(), 0755);
    }
    StandIn("ip", kIpStandIn);
    StandIn("dhclient", "#!/bin/sh\necho \"$*\" >> \"$0.args\"\nexit \"${DHCLIENT_STANDIN_STATUS:-0}\"\n");
    StandIn("chpasswd",
            "#!/bin/sh\necho \"$*\" >> \"$0.args\"\ncat >> \"$0.stdin\"\nexit \"${CHPASSWD_STANDIN_STATUS:-0}\"\n");
  }
  void StandIn(const std::string& name, const std::string& body) const {
    m_dir.write("standin/" + name, body);
    ::chmod(m_dir.file("standin/" + name).c_str(), 0755);
  }
  // Runs script with words from the master's bin folder, the stand-ins first on PATH, the
  // extra environment settings and input (when given) on its standard input. Exit status.
  int Run(const std::string& script, const std::vector<std::string>& words, const std::vector<std::string>& env = {},
          const std::string* input = nullptr) const {
    std::vector<std::string> all = {"/usr/bin/env", "PATH=" + m_dir.file("standin") + ":" + std::getenv("PATH"),
                                    "ORV_HOST_ROOT=" + m_dir.file("root")};
    all.insert(all.end(), env.begin(), env.end());
    all.push_back(script);
    all.insert(all.end(), words.begin(), words.end());
    std::vector<const char*> argv;
    for (const std::string& a : all) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return input != nullptr ? fgRunWithInput(argv.data(), *input) : fgRunAndWait(argv.data());
  }
  std::string Text(const std::string& rel) const { return ReadFile(m_dir.file(rel)); }
  bool Exists(const std::string& rel) const { return ::access(m_dir.file(rel).c_str(), F_OK) == 0; }
  // The names in root/etc, sorted, one a line.
  std::string EtcEntries() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(m_dir.file("root/etc").c_str())) {
      while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
      }
      ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names) out += n + "\n";
    return out;
  }
};

// ---- ip_update.sh ----

struct UpdateCase {
  const char* name;
  std::vector<std::string> words;
  std::vector<std::string> env;
  int status;
  const char* ipCalls;  // the stand-in's calls after the interface look-up
  const char* resolv;   // resolv.conf afterwards
  const char* stanza;   // etc/network/interfaces.d/orvt0 afterwards, "" when none
};

TEST_F(AdminScripts, IpUpdateSetsTheInterfaceOfTheMacAndSaysSoOnlyOnSuccess) {
  const char* resolvBefore = "search example\nnameserver 10.9.9.9\n";
  const UpdateCase cases[] = {
      {"static with all values",
       {"52:54:00:12:34:56", "STATIC", "192.0.2.10", "255.255.255.0", "192.0.2.1", "192.0.2.53", "-"},
       {},
       0,
       "addr flush dev orvt0\naddr add 192.0.2.10/24 dev orvt0\nlink set orvt0 up\n"
       "route replace default via 192.0.2.1 dev orvt0\n",
       "search example\nnameserver 192.0.2.53\n",
       "auto orvt0\niface orvt0 inet static\n    address 192.0.2.10\n    netmask 255.255.255.0\n"
       "    gateway 192.0.2.1\n    dns-nameservers 192.0.2.53\n"},
      {"static, MAC in capitals with dashes, no gateway or servers",
       {"52-54-00-12-34-56", "STATIC", "198.51.100.7", "255.255.254.0", "-", "", "-"},
       {},
       0,
       "addr flush dev orvt0\naddr add 198.51.100.7/23 dev orvt0\nlink set orvt0 up\n",
       resolvBefore,
       "auto orvt0\niface orvt0 inet static\n    address 198.51.100.7\n    netmask 255.255.254.0\n"},
      {"dhcp", {"52:54:00:12:34:56", "DHCP", "-", "-", "-", "-", "-"}, {}, 0,
       "addr flush dev orvt0\nlink set orvt0 up\n", resolvBefore, "auto orvt0\niface orvt0 inet dhcp\n"},
      {"dhcp without a lease", {"52:54:00:12:34:56", "DHCP", "-", "-", "-", "-", "-"},
       {"DHCLIENT_STANDIN_STATUS=2"}, 1, "addr flush dev orvt0\nlink set orvt0 up\n", resolvBefore, ""},
      {"none", {"52:54:00:12:34:56", "NONE", "", "", "", "", ""}, {}, 0, "addr flush dev orvt0\n", resolvBefore,
       "iface orvt0 inet manual\n"},
      {"a failing step", {"52:54:00:12:34:56", "NONE", "", "", "", "", ""}, {"IP_STANDIN_STATUS=1"}, 1,
       "addr flush dev orvt0\n", resolvBefore, ""},
      {"no interface has the MAC", {"52:54:00:00:00:01", "NONE", "", "", "", "", ""}, {}, 1, "", resolvBefore, ""},
      {"netmask with holes", {"52:54:00:12:34:56", "STATIC", "192.0.2.10", "255.0.255.0", "-", "-", "-"}, {}, 1, "",
       resolvBefore, ""},
      {"static without an address", {"52:54:00:12:34:56", "STATIC", "-", "255.255.255.0", "-", "-", "-"}, {}, 1, "",
       resolvBefore, ""},
      {"six words", {"52:54:00:12:34:56", "NONE", "", "", "", ""}, {}, 2, "", resolvBefore, ""},
      {"protocol in small letters", {"52:54:00:12:34:56", "static", "", "", "", "", ""}, {}, 2, "", resolvBefore, ""},
      {"not a MAC", {"52:54:00:12:34:5;", "NONE", "", "", "", "", ""}, {}, 2, "", resolvBefore, ""},
      {"not an address", {"52:54:00:12:34:56", "STATIC", "192.0.2.256", "255.255.255.0", "-", "-", "-"}, {}, 2, "",
       resolvBefore, ""},
  };
  ::mkdir(m_dir.file("root/etc/network").c_str(), 0755);
  ::mkdir(m_dir.file("root/etc/network/interfaces.d").c_str(), 0755);
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    m_dir.write("root/etc/resolv.conf", resolvBefore);
    ::unlink(m_dir.file("root/etc/network/interfaces.d/orvt0").c_str());
    ::unlink(m_dir.file("standin/ip.args").c_str());
    // An earlier run's result never stands for this one.
    m_dir.write("Orvane/aproc/shell/ip_update.exit", "0\n");
    EXPECT_EQ(Run(kShell + "ip_update.sh", c.words, c.env), c.status);
    EXPECT_EQ(Text("Orvane/aproc/shell/ip_update.exit"), c.status == 0 ? "0\n" : "");
    EXPECT_EQ(Exists("Orvane/aproc/shell/ip_update.exit"), c.status == 0);
    std::string calls = Text("standin/ip.args");
    const std::string lookup = "-o link\n";
    if (calls.compare(0, lookup.size(), lookup) == 0) calls = calls.substr(lookup.size());
    EXPECT_EQ(calls, c.ipCalls);
    EXPECT_EQ(Text("root/etc/resolv.conf"), c.resolv);
    EXPECT_EQ(Text("root/etc/network/interfaces.d/orvt0"), c.stanza);
  }
  EXPECT_EQ(Text("standin/dhclient.args"), "-1 orvt0\n-1 orvt0\n");
}

// ---- ip_backup.sh ----

TEST_F(AdminScripts, IpBackupKeepsOneLineAndOneRecoveryScriptPerMac) {
  const std::vector<std::string> first = {"52:54:00:12:34:56", "STATIC", "192.0.2.10", "255.255.255.0", "-", "", "-"};
  const std::vector<std::string> other = {"52:54:00:ab:cd:ef", "DHCP", "-", "-", "-", "-", "-"};
  const std::vector<std::string> again = {"52:54:00:12:34:56", "NONE", "", "", "", "", ""};
  for (const auto& words : {first, other, again}) EXPECT_EQ(Run(kShell + "ip_backup.sh", words), 0);
  EXPECT_EQ(Text("Orvane/bin/shell/LINUX/recovery/recovery_mac_list.dat"),
            "52:54:00:ab:cd:ef|DHCP|-|-|-|-|-\n52:54:00:12:34:56|NONE|||||\n");
  const std::string script = "Orvane/bin/shell/LINUX/recovery/ip_recovery_52:54:00:12:34:56.sh";
  EXPECT_NE(Text(script).find("exec ../../utils/ETC/Runto 60 ./shell/LINUX/ip_update.sh '52:54:00:12:34:56' 'NONE' "
                              "'' '' '' '' ''\n"),
            std::string::npos)
      << Text(script);
  struct stat st{};
  ASSERT_EQ(::stat(m_dir.file(script).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // Words that could break the list's fields or the script's quotes write nothing.
  const std::string list = Text("Orvane/bin/shell/LINUX/recovery/recovery_mac_list.dat");
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"52:54:00:12:34:56", "STATIC", "1.2.3.4'; reboot; '", "", "", "", ""},
        std::vector<std::string>{"52:54:00:12:34:56", "STATIC", "1|2", "", "", "", ""},
        std::vector<std::string>{"52:54:00:12:34:56/x", "NONE", "", "", "", "", ""},
        std::vector<std::string>{"52:54:00:12:34:56", "NONE", "", "", "", ""}}) {
    EXPECT_EQ(Run(kShell + "ip_backup.sh", bad), 2) << bad[2];
  }
  EXPECT_EQ(Text("Orvane/bin/shell/LINUX/recovery/recovery_mac_list.dat"), list);
}

// ---- pwdchange.sh ----

TEST_F(AdminScripts, PwdchangeHandsThePasswordToChpasswdOnItsInputOnly) {
  struct Case {
    const char* name;
    std::string user;
    std::string input;
    std::vector<std::string> env;
    int status;
    const char* fed;  // what chpasswd read, "" when it did not run
  };
  const Case cases[] = {
      {"changed", "tester", "p w;'\"$HOME`id`\\", {}, 0, "tester:p w;'\"$HOME`id`\\\n"},
      {"chpasswd failed", "tester", "secret", {"CHPASSWD_STANDIN_STATUS=1"}, 1, "tester:secret\n"},
      {"user as an option", "-e", "secret", {}, 2, ""},
      {"user with a colon", "root:x", "secret", {}, 2, ""},
      {"empty password", "tester", "", {}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(m_dir.file("standin/chpasswd.stdin").c_str());
    ::unlink(m_dir.file("standin/chpasswd.args").c_str());
    m_dir.write("Orvane/aproc/shell/pwd_result.exit", "0\n");
    EXPECT_EQ(Run(kShell + "pwdchange.sh", {c.user}, c.env, &c.input), c.status);
    EXPECT_EQ(Text("Orvane/aproc/shell/pwd_result.exit"), c.status == 0 ? "0\n" : "-1\n");
    EXPECT_EQ(Text("standin/chpasswd.stdin"), c.fed);
    // The root is the only word chpasswd gets.
    EXPECT_EQ(Text("standin/chpasswd.args"), std::string(c.fed).empty() ? "" : "-R " + m_dir.file("root") + "\n");
  }
}

// ---- hosts_update.sh ----

TEST_F(AdminScripts, HostsUpdateMovesTheNamesToTheNewLine) {
  const std::string before =
      "127.0.0.1\tlocalhost\n# web-01 stays in a comment\n10.0.0.1 web-01 other # kept\n10.0.0.2   web-01\n\n"
      "::1 ip6-localhost\n10.0.0.3 w.1 wx1 x*y web-01x\n";
  struct Case {
    const char* name;
    const char* address;
    const char* names;
    int status;
    std::string after;
  };
  const Case cases[] = {
      {"names moved", "192.0.2.20", "web-01 www", 0,
       "127.0.0.1\tlocalhost\n# web-01 stays in a comment\n10.0.0.1\tother # kept\n\n::1 ip6-localhost\n"
       "10.0.0.3 w.1 wx1 x*y web-01x\n192.0.2.20\tweb-01 www\n"},
      // Only whole names go: "wx1" and "web-01x" are other names.
      {"dots and stars are plain characters", "192.0.2.21", "w.1 x*y", 0,
       "127.0.0.1\tlocalhost\n# web-01 stays in a comment\n10.0.0.1 web-01 other # kept\n10.0.0.2   web-01\n\n"
       "::1 ip6-localhost\n10.0.0.3\twx1 web-01x\n192.0.2.21\tw.1 x*y\n"},
      {"IPv6 and a backslash kept as it is", "2001:db8::7", "a\\tb", 0, before + "2001:db8::7\ta\\tb\n"},
      {"comment mark", "192.0.2.20", "web #x", 2, before},
      {"two blanks", "192.0.2.20", "a  b", 2, before},
      {"tab", "192.0.2.20", "a\tb", 2, before},
      {"line feed", "192.0.2.20", "a\n6.6.6.6 bank", 2, before},
      {"address as an option", "-x", "web", 2, before},
      {"address with a slash", "192.0.2.0/24", "web", 2, before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_dir.write("root/etc/hosts", before);
    EXPECT_EQ(Run(kHosts, {c.address, c.names}), c.status);
    EXPECT_EQ(Text("root/etc/hosts"), c.after);
    EXPECT_EQ(EtcEntries(), "hosts\n");  // no copy left behind
  }
  // Without a hosts file: one with the new line.
  ::unlink(m_dir.file("root/etc/hosts").c_str());
  EXPECT_EQ(Run(kHosts, {"192.0.2.20", "web-01"}), 0);
  EXPECT_EQ(Text("root/etc/hosts"), "192.0.2.20\tweb-01\n");
}

// A hosts file bound over /etc/hosts (as in a container) can't be renamed over: the file that
// is bound gets the new text, and no copy is left.
TEST_F(AdminScripts, HostsUpdateRewritesABoundHostsFileInPlace) {
  if (std::system("unshare --mount true > /dev/null 2>&1") != 0) GTEST_SKIP() << "no mount namespace here";
  m_dir.write("bound", "10.0.0.1 web-01 other\n");
  m_dir.write("root/etc/hosts", "");
  const int status = Run("/usr/bin/unshare", {"--mount", "--propagation", "private", "sh", "-c",
                                               "mount --bind \"$0\" \"$1\" && exec \"$2\" 192.0.2.20 web-01",
                                               m_dir.file("bound"), m_dir.file("root/etc/hosts"), kHosts});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Text("bound"), "10.0.0.1\tother\n192.0.2.20\tweb-01\n");
  EXPECT_EQ(Text("root/etc/hosts"), "");  // outside the namespace nothing was bound over it
  EXPECT_EQ(EtcEntries(), "hosts\n");
}

}  // namespace
