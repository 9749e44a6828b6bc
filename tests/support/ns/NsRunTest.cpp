// The namespace runner tests/support/nsrun.sh, seen from a test it runs: host name, interfaces,
// overlays on /etc and /var/lib, the exit status it passes on and the skip when refused.
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace {

const std::string kRunner = ORV_SOURCE_DIR "/tests/support/nsrun.sh";

// The runner's temporary folder; the test fails when it is not run by the runner.
std::string NsDir() {
  const char* dir = std::getenv("ORV_NS_DIR");
  return dir != nullptr ? dir : "";
}

// The flags of an interface, -1 when it is not there.
int Flags(const char* name) {
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  struct ifreq ifr = {};
  std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", name);
  const int rc = ::ioctl(s, SIOCGIFFLAGS, &ifr);
  ::close(s);
  return rc == 0 ? ifr.ifr_flags : -1;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The exit status of a shell command line, -1 when it did not exit.
int Sh(const std::string& cmd) {
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class NsRunTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(NsDir().empty()) << "run this test under " << kRunner; }
};

TEST_F(NsRunTest, HasItsOwnHostName) {
  char name[256] = {};
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  EXPECT_STREQ(name, "orvt-ns");
}

TEST_F(NsRunTest, LoopbackAndVethPairAreUpAndSysShowsThem) {
  for (const char* name : {"lo", "orvt0", "orvt1"}) {
    const int flags = Flags(name);
    ASSERT_NE(flags, -1) << name;
    EXPECT_TRUE(flags & IFF_UP) << name;
    EXPECT_TRUE(Exists(std::string("/sys/class/net/") + name)) << name;
  }
  EXPECT_EQ(ReadFile("/sys/class/net/orvt0/iflink"), ReadFile("/sys/class/net/orvt1/ifindex"));
}

// A file written in /etc or /var/lib lands in the upper folder of the overlay; the real folder,
// seen through the root of process 1 (outside our mount namespace), stays without it.
TEST_F(NsRunTest, EtcAndVarLibAreWritableOverlays) {
  const std::string name = "orvt-probe-" + std::to_string(::getpid());
  for (const std::string folder : {"/etc", "/var/lib"}) {
    const std::string path = folder + "/" + name;
    {
      std::ofstream out(path);
      out << "probe\n";
    }
    EXPECT_EQ(ReadFile(path), "probe\n") << path;
    const std::string upper = folder == "/etc" ? "etc.upper/" : "varlib.upper/";
    EXPECT_TRUE(Exists(NsDir() + "/" + upper + name) || Exists(NsDir() + "/ovl/" + upper + name)) << path;
    EXPECT_FALSE(Exists("/proc/1/root" + path)) << path;
    ::unlink(path.c_str());
  }
  EXPECT_TRUE(Exists("/etc/passwd"));
  EXPECT_TRUE(Exists("/run"));
  EXPECT_FALSE(Exists("/run/orvt-none"));
}

// The runner passes on the program's exit status, and exits 77 with the reason where the
// namespaces are refused (here: run as an unprivileged user).
TEST_F(NsRunTest, PassesExitStatusAndSkipsWhenRefused) {
  TempDir tmp;
  struct Case {
    const char* name;
    std::string cmd;
    int status;
    const char* says;
  } cases[] = {
      {"exit status", "sh '" + kRunner + "' sh -c 'exit 3'", 3, ""},
      {"own host name", "sh '" + kRunner + "' sh -c 'test \"$(hostname)\" = orvt-ns'", 0, ""},
      {"not root", "setpriv --reuid=65534 --regid=65534 --clear-groups sh -s /bin/true < '" + kRunner + "'", 77,
       "nsrun: skipped, namespaces need root"},
  };
  for (const Case& c : cases) {
    const std::string err = tmp.file("err");
    EXPECT_EQ(Sh(c.cmd + " 2> '" + err + "'"), c.status) << c.name << ": " << ReadFile(err);
    EXPECT_NE(ReadFile(err).find(c.says), std::string::npos) << c.name << ": " << ReadFile(err);
  }
}

}  // namespace
