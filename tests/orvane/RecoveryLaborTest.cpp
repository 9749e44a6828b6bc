// The master's recovery labor "2.16": the recovery mode line, the saved host name and MAC list
// files, the check-and-recover pass with recording stand-ins of the scripts and their markers,
// and the mode's SET.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MasterLaborFixture.h"
#include "messaging/CQapData.h"
#include "orvane/labors/CIpHostNameRecoveryLabor.h"

namespace {

using orvtest::Answer;
using orvtest::Bindings;
using orvtest::FillRequest;
using orvtest::Vb;

const char kMac1[] = "52:54:00:aa:bb:01";
const char kMac2[] = "52:54:00:AA:BB:02";

// The master's tree with the run's logger and stand-ins of the check and recovery scripts: each
// appends its name and arguments to ./calls.log; hostname_change_check.sh leaves its marker
// while ./host.changed exists, ip_change_check.sh MAC while ./ip.changed.MAC exists.
class Recovery : public orvtest::MasterLaborTree {
 protected:
  void SetUp() override {
    MasterLaborTree::SetUp();
    ASSERT_NE(Registry(""), nullptr);
    for (const char* d : {"Orvane/bin/shell", "Orvane/bin/shell/LINUX", "Orvane/bin/shell/LINUX/recovery"}) {
      ::mkdir(m_dir.file(d).c_str(), 0755);
    }
    const std::string log = "echo \"${0##*/} $*\" >> ./calls.log\n";
    Script("Orvane/bin/shell/LINUX/hostname_change_check.sh",
           "#!/bin/sh\n" + log + "[ -f ./host.changed ] && : > ../aproc/shell/hostname_change_check.result.false\nexit 0\n");
    Script("Orvane/bin/shell/LINUX/ip_change_check.sh",
           "#!/bin/sh\n" + log + "[ -f \"./ip.changed.$1\" ] && : > \"../aproc/shell/ip_change_check_$1.result.false\"\n"
           "exit 0\n");
    Script("Orvane/bin/shell/LINUX/recovery/hostname_recovery.sh", "#!/bin/sh\n" + log);
    for (const char* mac : {kMac1, kMac2}) {
      Script(std::string("Orvane/bin/shell/LINUX/recovery/ip_recovery_") + mac + ".sh", "#!/bin/sh\n" + log);
    }
  }
  void Mode(const std::string& line) const { WriteMaster(line); }
  void Saved(const std::string& macs, const std::string& host) const {
    m_dir.write("Orvane/bin/shell/LINUX/recovery/recovery_mac_list.dat", macs);
    m_dir.write("Orvane/bin/shell/LINUX/recovery/hostname_old.dat", host);
  }
  std::vector<std::string> CallLog() const {
    std::vector<std::string> lines;
    const std::string text = ReadFile(m_dir.file("Orvane/bin/calls.log"));
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }
  std::string Marker(const std::string& mac) const {
    return m_dir.file("Orvane/aproc/shell/ip_change_check_" + mac + ".result.false");
  }
};

TEST_F(Recovery, ModeLineTurnsRecoveryOn) {
  struct Case {
    const char* name;
    std::string extra;
    int mode;
  };
  const std::vector<Case> cases = {
      {"on", "RECOVERY_MODE=1\n", 1},
      {"a trailing blank", "RECOVERY_MODE=1 \n", 0},
      {"a trailing carriage return", "RECOVERY_MODE=1\r\n", 1},
      {"off", "RECOVERY_MODE=0\n", 0},
      {"no line", "", 0},
      {"on without a last line feed", "RECOVERY_MODE=1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mode(c.extra);
    CIpHostNameRecoveryLabor labor;
    EXPECT_EQ(labor.fRecoveryModeCheck(), c.mode);
    ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
    EXPECT_EQ(Answer(labor, "2.16.1.0"), "1 1 3 " + std::to_string(c.mode));
  }
  ::unlink(Conf("MasterAgent.conf").c_str());
  CIpHostNameRecoveryLabor labor;
  EXPECT_EQ(labor.fRecoveryModeCheck(), 0);
}

TEST_F(Recovery, PassChecksAndRecoversWhatChanged) {
  struct Case {
    const char* name;
    bool hostChanged;
    std::vector<std::string> ipChanged;
    std::vector<std::string> stale;  // markers left from before the pass
    std::vector<std::string> calls;
  };
  const std::string hostCheck = "hostname_change_check.sh ";
  const std::string check1 = std::string("ip_change_check.sh ") + kMac1;
  const std::string check2 = std::string("ip_change_check.sh ") + kMac2;
  const std::vector<Case> cases = {
      {"nothing changed", false, {}, {}, {hostCheck, check1, check2}},
      {"the second interface changed", false, {kMac2}, {}, {hostCheck, check1, check2,
                                                            std::string("ip_recovery_") + kMac2 + ".sh " + kMac2}},
      {"the host name changed", true, {}, {}, {hostCheck, "hostname_recovery.sh ", check1, check2}},
      {"stale markers start nothing", false, {}, {kMac1, "host"}, {hostCheck, check1, check2}},
  };
  Mode("RECOVERY_MODE=1\n");
  // File order, a line without "|" and an empty line skipped.
  Saved(std::string(kMac1) + "|eth0,10.0.0.5,255.255.255.0\nno bar here\n\n" + kMac2 + "|eth1,10.0.1.5,255.255.0.0\n",
        "old-host\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* f : {"calls.log", "host.changed"}) ::unlink(m_dir.file(std::string("Orvane/bin/") + f).c_str());
    for (const char* mac : {kMac1, kMac2}) {
      ::unlink(m_dir.file(std::string("Orvane/bin/ip.changed.") + mac).c_str());
      ::unlink(Marker(mac).c_str());
    }
    ::unlink(m_dir.file("Orvane/aproc/shell/hostname_change_check.result.false").c_str());
    if (c.hostChanged) m_dir.write("Orvane/bin/host.changed", "");
    for (const std::string& mac : c.ipChanged) m_dir.write("Orvane/bin/ip.changed." + mac, "");
    for (const std::string& s : c.stale) {
      if (s == "host") {
        m_dir.write("Orvane/aproc/shell/hostname_change_check.result.false", "");
      } else {
        m_dir.write("Orvane/aproc/shell/ip_change_check_" + s + ".result.false", "");
      }
    }
    CIpHostNameRecoveryLabor labor;
    ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
    EXPECT_EQ(Answer(labor, "2.16.2.0"), "1 1 3 0");
    ASSERT_EQ(labor.fTAVGatherStart(nullptr), 1);
    EXPECT_EQ(CallLog(), c.calls);
    EXPECT_EQ(Answer(labor, "2.16.1.0"), "1 1 3 1");
    EXPECT_EQ(Answer(labor, "2.16.2.0"), "1 1 3 1");
    EXPECT_EQ(Answer(labor, "2.16.3.0"), "1 4 3 eth0,10.0.0.5,255.255.255.0|eth1,10.0.1.5,255.255.0.0");
    EXPECT_EQ(Answer(labor, "2.16.4.0"), "1 4 3 old-host");
    // Before the minimum time has passed the next pass runs nothing.
    ::unlink(m_dir.file("Orvane/bin/calls.log").c_str());
    ASSERT_EQ(labor.fTAVGatherStart(nullptr), 1);
    EXPECT_TRUE(CallLog().empty());
  }
  EXPECT_TRUE(Logged("System command execute : ../../utils/ETC/Runto 60 ./shell/LINUX/hostname_change_check.sh"));
}

TEST_F(Recovery, ModeOffRunsNothingAndReadsStatusZero) {
  Mode("RECOVERY_MODE=0\n");
  Saved(std::string(kMac1) + "|eth0,10.0.0.5\n", "old-host\n");
  CIpHostNameRecoveryLabor labor;
  labor.m_chRecvryStatus = 1;
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  ASSERT_EQ(labor.fTAVGatherStart(nullptr), 1);
  EXPECT_TRUE(CallLog().empty());
  EXPECT_EQ(labor.m_chRecvryStatus, 0);
  EXPECT_TRUE(Logged("TAV skip[recovery mode : 0]"));
  EXPECT_EQ(Answer(labor, "2.16.2.0"), "1 1 3 0");

  // On, one pass, then switched off by a SET: the next pass reads status 0.
  Mode("RECOVERY_MODE=1\n");
  CIpHostNameRecoveryLabor on;
  ASSERT_EQ(on.fINVGatherStart(nullptr), 1);
  ASSERT_EQ(on.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(Answer(on, "2.16.2.0"), "1 1 3 1");
  CQapData request;
  CQapData reply;
  FillRequest(&request, {{"2.16.1.0", D_VB_BOOLEAN, "0"}});
  int count = 0;
  ASSERT_EQ(on.fSetOID(&request, 0, &count, &reply), 1);
  on.m_lRctGtrTimeTav = 0;  // the minimum time has passed
  ASSERT_EQ(on.fTAVGatherStart(nullptr), 1);
  EXPECT_EQ(Answer(on, "2.16.2.0"), "1 1 3 0");
}

TEST_F(Recovery, SavedFilesAreTakenWithinTheirLimits) {
  // Thirty-one MACs: the last is not taken. A MAC that is no MAC address never forms a script
  // name. The last non-empty host-name line counts; one of 511 characters is not taken.
  std::string macs = "../../../tmp/x|evil\n";
  for (int i = 0; i < 31; ++i) {
    char mac[32];
    std::snprintf(mac, sizeof(mac), "02:00:00:00:00:%02x", i);
    macs += std::string(mac) + "|" + std::string(40, 'r') + "\n";
  }
  Saved(macs, "first\nsecond\n\n");
  CIpHostNameRecoveryLabor labor;
  ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(labor.m_nMacCnt, 30);
  EXPECT_STREQ(labor.m_vstrMacList[0], "02:00:00:00:00:00");
  EXPECT_STREQ(labor.m_vstrMacList[29], "02:00:00:00:00:1d");
  EXPECT_STREQ(labor.m_strHostName, "second");
  EXPECT_EQ(std::string(labor.m_pstrIpInfo).size(), 30u * 40u + 29u);  // grown past 512 bytes
  EXPECT_GT(labor.m_nIpInfoSize, static_cast<int>(30 * 40 + 29));
  EXPECT_TRUE(Logged("mac add refused : [../../../tmp/x] is no MAC address"));
  EXPECT_EQ(labor.fAddMac("02:00:00:00:00:ff", "r"), 0);
  EXPECT_EQ(labor.fSetHostNameInfo(std::string(511, 'h').c_str()), 0);
  EXPECT_STREQ(labor.m_strHostName, "");
  EXPECT_EQ(labor.fSetHostNameInfo(std::string(510, 'h').c_str()), 1);

  struct MacCase {
    const char* mac;
    bool valid;
  };
  for (const MacCase& c : std::vector<MacCase>{{"52:54:00:aa:bb:01", true},
                                               {"52:54:00:AA:BB:0F", true},
                                               {"52:54:00:aa:bb", false},
                                               {"52-54-00-aa-bb-01", false},
                                               {"52:54:00:aa:bb:0g", false},
                                               {"52:54:00:aa:bb:01/", false},
                                               {"", false}}) {
    EXPECT_EQ(CIpHostNameRecoveryLabor::fValidMac(c.mac), c.valid) << c.mac;
  }
  // The unused helpers keep the file and the list in step.
  CIpHostNameRecoveryLabor fresh;
  EXPECT_EQ(fresh.fClearMacInfo(), 1);
  EXPECT_EQ(fresh.fAddMacInfo(kMac1, "eth0,10.0.0.9"), 1);
  EXPECT_EQ(ReadFile(m_dir.file("Orvane/bin/shell/LINUX/recovery/recovery_mac_list.dat")),
            std::string(kMac1) + "|eth0,10.0.0.9\n");
  EXPECT_EQ(fresh.fSetRecoveryMode(1), 0);
  EXPECT_EQ(fresh.m_chRecvrySet, 1);
}

TEST_F(Recovery, ModeSetLastsUntilTheNextInventoryPass) {
  Mode("RECOVERY_MODE=0\n");
  CIpHostNameRecoveryLabor labor;
  struct Case {
    const char* name;
    bool inventoryFirst;
    std::vector<Vb> vbs;
    char pdu;
    int result, count;
    std::string mode;  // answer for "2.16.1.0" afterwards
  };
  const std::vector<Case> cases = {
      {"before the first inventory pass", false, {{"2.16.1.0", D_VB_BOOLEAN, "1"}}, D_PDU_SET, 0, 0, "0"},
      {"on", true, {{"2.16.1.0", D_VB_BOOLEAN, "1"}}, D_PDU_SET, 1, 1, "1 1 3 1"},
      {"a wrong type", true, {{"2.16.1.0", D_VB_INTEGER, "1"}}, D_PDU_SET, 0, 0, "1 1 3 0"},
      {"another identifier", true, {{"2.16.2.0", D_VB_BOOLEAN, "1"}}, D_PDU_SET, 1, 0, "1 1 3 0"},
      {"a RESPONSE", true, {{"2.16.1.0", D_VB_BOOLEAN, "1"}}, D_PDU_RESPONSE, -1, 0, "1 1 3 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.inventoryFirst) {
      ASSERT_EQ(labor.fINVGatherStart(nullptr), 1);
    }
    CQapData request;
    CQapData reply;
    FillRequest(&request, c.vbs, c.pdu);
    int count = -1;
    EXPECT_EQ(labor.fSetOID(&request, 0, &count, &reply), c.result);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(Answer(labor, "2.16.1.0"), c.mode);
  }
  EXPECT_EQ(Answer(labor, "2.16"), "0");
  EXPECT_EQ(Answer(labor, "2.16.5.0"), "-1");
  int count = 0;
  EXPECT_EQ(labor.fSetOID(nullptr, 0, &count, nullptr), -1);
  EXPECT_TRUE(Logged("SET(update action) failed : index[0], set oid[2.16.1.0, 1] is not found"));
}

TEST_F(Recovery, ShippedScriptsLeaveMarkersAndPutTheNameBack) {
  const std::string shipped = ORV_SOURCE_DIR "/dist/tree/Orvane/bin/shell/LINUX/";
  for (const char* s : {"hostname_change_check.sh", "ip_change_check.sh", "recovery/hostname_recovery.sh"}) {
    Script(std::string("Orvane/bin/shell/LINUX/") + s, ReadFile(shipped + s));
  }
  StandIn("Orvane/bin/shell/LINUX/hostname_update.sh");
  auto run = [](const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof(host) - 1), 0);
  const std::string hostMarker = m_dir.file("Orvane/aproc/shell/hostname_change_check.result.false");
  struct Case {
    const char* name;
    std::string saved;
    bool marker;
  };
  for (const Case& c : std::vector<Case>{{"the same name", std::string(host) + "\n", false},
                                         {"another name, its last line counting", "x\r\norv-not-this-host\r\n\n", true},
                                         {"nothing saved", "\n", false}}) {
    SCOPED_TRACE(c.name);
    ::unlink(hostMarker.c_str());
    m_dir.write("Orvane/bin/shell/LINUX/recovery/hostname_old.dat", c.saved);
    EXPECT_EQ(run("./shell/LINUX/hostname_change_check.sh"), 0);
    EXPECT_EQ(::access(hostMarker.c_str(), F_OK) == 0, c.marker);
  }
  m_dir.write("Orvane/bin/shell/LINUX/recovery/hostname_old.dat", "old\norv-saved-name\n\n");
  EXPECT_EQ(run("./shell/LINUX/recovery/hostname_recovery.sh"), 0);
  EXPECT_EQ(Calls("Orvane/bin/shell/LINUX/hostname_update.sh"), std::vector<std::string>{"orv-saved-name"});

  // An interface whose MAC no interface here has is reported changed; a MAC without a record,
  // or no MAC at all, leaves nothing.
  const std::string absent = "02:00:5e:00:00:fe";
  Saved(absent + "|STATIC|10.9.8.7|255.255.255.0\n", "");
  EXPECT_EQ(run("./shell/LINUX/ip_change_check.sh " + absent), 0);
  EXPECT_EQ(::access(Marker(absent).c_str(), F_OK), 0);
  EXPECT_EQ(run(std::string("./shell/LINUX/ip_change_check.sh ") + kMac1), 0);
  EXPECT_NE(::access(Marker(kMac1).c_str(), F_OK), 0);
  EXPECT_EQ(run("./shell/LINUX/ip_change_check.sh ../../x 2>/dev/null"), 2);
}

}  // namespace
