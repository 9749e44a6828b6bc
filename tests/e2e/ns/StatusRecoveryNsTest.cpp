// The master's status-sender schedule and host-name recovery for real, each test in namespaces
// of its own (run by tests/support/nsrun.sh: own host name, overlay on /etc): a manager's SET
// writes zib_status.conf and the cron entry through the shipped scripts, the entry's command
// delivers the status packet to a listener, a NULL SET removes the entry; the recovery labor,
// driven directly in the installed tree, puts back a host name changed behind it.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <iostream>
#include <cstdlib>
#include <string>
#include <vector>

#include "AgentPair.h"
#include "orvane/labors/CIpHostNameRecoveryLabor.h"

namespace {

using e2e::AgentPair;
using e2e::Vbs;

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof(name) - 1) != 0) return "";
  return name;
}

const std::string kMark = std::string("\x03\x1f|");

class StatusRecoveryNs : public AgentPair {
 protected:
  void SetUp() override {
    const char* ns = std::getenv("ORV_NS_DIR");
    ASSERT_TRUE(ns != nullptr && HostName() == "orvt-ns") << "run this test under tests/support/nsrun.sh";
    AgentPair::SetUp();
    ::mkdir("/etc/cron.d", 0755);  // the overlay's, not the host's
  }
};

TEST_F(StatusRecoveryNs, ScheduleSetInstallsTheSenderAndNullRemovesIt) {
  WriteConfs("", "");
  StartMaster();
  std::string answer;
  auto manager = Manager(e2e::kManagerKey, &answer);
  ASSERT_EQ(Field(answer, "err"), "0") << answer << MasterLog();

  // A listener for the status packet.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string port = std::to_string(ntohs(addr.sin_port));

  const std::string utils = m_root + "/utils";
  const std::string settings = utils + kMark + "TCP" + kMark + "127.0.0.1" + kMark + port + kMark + "host-ns-7";
  std::string set = Set(*manager, "2.18.2.0 4x " + Hex(settings));
  ASSERT_EQ(Field(set, "err"), "0") << set << MasterLog();
  auto vbs = Vbs(set);
  ASSERT_FALSE(vbs.empty()) << set;
  EXPECT_EQ(vbs.back().hex, e2e::NumberHex(0)) << set << MasterLog();
  EXPECT_EQ(ReadFile(utils + "/zib_status.d/zib_status.conf"),
            "PROTOCOL=TCP\nIP=127.0.0.1\nPORT=" + port + "\nAGENT_ID=host-ns-7\n");
  const std::string sender = utils + "/zib_status.d/zib_status_sender";
  const std::string entry = ReadFile("/etc/cron.d/orvane_zib_status");
  EXPECT_EQ(entry, "* * * * * root " + sender + " " + utils + "\n");
  EXPECT_EQ(ReadFile(Home("Orvane") + "bin/Server_zib_path.txt"), utils);

  // The entry's command (cron itself does not run here) delivers "XQ" with the id.
  if (::access(sender.c_str(), X_OK) != 0) {
    std::cerr << "entry's command not run: zib_status_sender is not installed\n";
  } else {
    const std::string command = entry.substr(std::string("* * * * * root ").size());
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 20000), 1);
    const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(conn, 0);
    std::string got;
    char buf[256];
    while (got.size() < 12 + 9) {
      pollfd c{conn, POLLIN, 0};
      if (::poll(&c, 1, 20000) != 1) break;
      const ssize_t n = ::read(conn, buf, sizeof(buf));
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    ::close(conn);
    ::kill(pid, SIGKILL);  // its second send is half a minute away
    ::waitpid(pid, nullptr, 0);
    ASSERT_GE(got.size(), 21u);
    EXPECT_EQ(got.substr(0, 2), "XQ");
    EXPECT_EQ(got.substr(12, 9), "host-ns-7");
  }
  ::close(listener);

  set = Set(*manager, "2.18.2.0 5 -");
  ASSERT_EQ(Field(set, "err"), "0") << set;
  vbs = Vbs(set);
  ASSERT_FALSE(vbs.empty()) << set;
  EXPECT_EQ(vbs.back().hex, e2e::NumberHex(0)) << set << MasterLog();
  EXPECT_NE(::access("/etc/cron.d/orvane_zib_status", F_OK), 0);
  EXPECT_EQ(ReadFile(Home("Orvane") + "bin/Server_zib_path.txt"), "NULL");
}

TEST_F(StatusRecoveryNs, RecoveryLaborRestoresAChangedHostNameInOnePass) {
  WriteConfs("RECOVERY_MODE=1\n", "");
  const std::string bin = Home("Orvane") + "bin";
  m_dir.write("tree/Orvane/bin/shell/LINUX/recovery/hostname_old.dat", "orvt-saved\n");
  ASSERT_EQ(HostName(), "orvt-ns");  // changed behind the saved name
  char cwd[PATH_MAX];
  ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(::chdir(bin.c_str()), 0);
  {
    CIpHostNameRecoveryLabor labor;
    EXPECT_EQ(labor.fINVGatherStart(nullptr), 1);
    EXPECT_EQ(labor.m_chRecvrySet, 1);
    EXPECT_STREQ(labor.m_strHostName, "orvt-saved");
    EXPECT_EQ(labor.fTAVGatherStart(nullptr), 1);
  }
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_EQ(HostName(), "orvt-saved");
  EXPECT_EQ(ReadFile("/etc/hostname"), "orvt-saved\n");
  EXPECT_EQ(::access((Home("Orvane") + "aproc/shell/hostname_change_check.result.false").c_str(), F_OK), 0);
}

}  // namespace
