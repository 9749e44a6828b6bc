// The master's host changes for real, each test in namespaces of its own (run by
// tests/support/nsrun.sh: own host name, overlay on /etc): a manager changes the host name
// through the pair and the shipped scripts, bad names change nothing, the power SET runs the
// power script, and the shipped power script calls `shutdown` by name, here a stand-in.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "AgentPair.h"

namespace {

using e2e::AgentPair;
using e2e::Unhex;
using e2e::Vbs;

// The host name of this namespace.
std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof(name) - 1) != 0) return "";
  return name;
}

// The error index of an answer line (the header's byte 16 of the raw packet), -1 without one.
int ErrorIndex(const std::string& line) {
  const std::string raw = Unhex(Field(line, "raw"));
  return raw.size() > 16 ? static_cast<unsigned char>(raw[16]) : -1;
}

// Everything here changes the host: it runs only inside the namespace runner, whose host name
// and /etc are its own.
class HostChange : public AgentPair {
 protected:
  void SetUp() override {
    const char* ns = std::getenv("ORV_NS_DIR");
    ASSERT_TRUE(ns != nullptr && HostName() == "orvt-ns") << "run this test under tests/support/nsrun.sh";
    AgentPair::SetUp();
  }
  std::string Recovery() const { return Home("Orvane") + "bin/shell/LINUX/recovery/hostname_old.dat"; }
};

TEST_F(HostChange, ManagerSetsTheHostNameAndTheServerItems) {
  WriteConfs("", "");
  // The power script of the tree records its arguments instead.
  const std::string power = Home("Orvane") + "bin/shell/LINUX/os_shutdown.sh";
  m_dir.write("tree/Orvane/bin/shell/LINUX/os_shutdown.sh",
              "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$0.args\"\n");
  ::chmod(power.c_str(), 0755);
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << answer << MasterLog();

  std::string set = Set(*manager, "2.6.3.0 4 orv-test-01");
  ASSERT_EQ(Field(set, "err"), "0") << set << MasterLog();
  const std::string got = Get(*manager, 2, "2.6.3.0 2.6.7.0");
  ASSERT_EQ(Field(got, "err"), "0") << got;
  const auto vbs = Vbs(got);
  ASSERT_EQ(vbs.size(), 2u) << got;
  EXPECT_EQ(Unhex(vbs[0].hex), "orv-test-01");
  EXPECT_EQ(vbs[1].hex, e2e::NumberHex(1));
  EXPECT_EQ(HostName(), "orv-test-01");
  EXPECT_EQ(ReadFile("/etc/hostname"), "orv-test-01\n");
  EXPECT_EQ(ReadFile(Recovery()), "orv-test-01\n");

  // Names that are no host names: error status 8 at their binding, nothing run.
  for (const std::string& bad : {std::string("4x ") + Hex("-x"), std::string("4x ") + Hex("a b"),
                                 std::string("4x ") + Hex("a;b"), "4 " + std::string(65, 'a')}) {
    set = Set(*manager, "2.6.3.0 " + bad);
    EXPECT_EQ(Field(set, "err"), "8") << bad << " " << set;
    EXPECT_EQ(ErrorIndex(set), 1) << set;
  }
  EXPECT_EQ(HostName(), "orv-test-01");
  EXPECT_EQ(ReadFile("/etc/hostname"), "orv-test-01\n");
  EXPECT_EQ(ReadFile(Recovery()), "orv-test-01\n");

  // The power words, exactly as written; in lower case refused.
  EXPECT_EQ(Field(Set(*manager, "2.6.6.0 4 REBOOT"), "err"), "0");
  EXPECT_EQ(Field(Set(*manager, "2.6.6.0 4 SHUTDOWN"), "err"), "0");
  set = Set(*manager, "2.6.6.0 4 reboot");
  EXPECT_EQ(Field(set, "err"), "8") << set;
  EXPECT_EQ(ReadFile(power + ".args"), "REBOOT\nSHUTDOWN\n");

  // The OS labor: the kernel release, and no SET.
  const std::string os = Get(*manager, 2, "2.7.1.0 2.7.2.0");
  const auto osVbs = Vbs(os);
  ASSERT_EQ(osVbs.size(), 2u) << os;
  EXPECT_EQ(Unhex(osVbs[0].hex), "LINUX");
  std::string release = e2e::Output("uname -r");
  while (!release.empty() && release.back() == '\n') release.pop_back();
  EXPECT_EQ(Unhex(osVbs[1].hex), release);
  set = Set(*manager, "2.7.1.0 4 AIX");
  EXPECT_EQ(Field(set, "err"), "8") << set;
  EXPECT_EQ(ErrorIndex(set), 1) << set;
  manager->Finish();
}

// The shipped power script with a stand-in `shutdown` first on PATH; the namespace's /run
// holds no service manager socket, so not even the real command could reach the host.
TEST_F(HostChange, ShippedPowerScriptCallsShutdownByName) {
  const std::string bin = m_dir.file("standin");
  ::mkdir(bin.c_str(), 0755);
  m_dir.write("standin/shutdown", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$0.args\"\n");
  ::chmod((bin + "/shutdown").c_str(), 0755);
  const std::string path = bin + ":" + std::getenv("PATH");
  ASSERT_EQ(e2e::Output("PATH='" + path + "' sh -c 'command -v shutdown'"), bin + "/shutdown\n");
  const std::string script = Home("Orvane") + "bin/shell/LINUX/os_shutdown.sh";
  struct Case {
    const char* word;
    int status;
  };
  for (const Case& c : {Case{"REBOOT", 0}, Case{"SHUTDOWN", 0}, Case{"reboot", 2}, Case{"", 2}}) {
    const std::string line = "PATH='" + path + "' '" + script + "' '" + c.word + "' 2> /dev/null";
    const int rc = std::system(line.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == c.status) << c.word << " " << rc;
  }
  EXPECT_EQ(ReadFile(bin + "/shutdown.args"), "-r now\n-h now\n");
}

}  // namespace
