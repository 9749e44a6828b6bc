// The master's server labor "2.6": hardware listings and host-name files read into its table,
// the time-zone text against `date`, the host-name and power SETs with recording stand-ins of
// their scripts, and the shipped inventory scripts on fixture trees.
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MasterLaborFixture.h"
#include "common/Clock.h"
#include "messaging/CQapData.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/labors/CServerLabor.h"
#include "support/ManualClock.h"
#include "support/ScopedUtc.h"

namespace {

using orvtest::Answer;
using orvtest::FillRequest;
using orvtest::Vb;

const std::string kFixtures = ORV_SOURCE_DIR "/tests/fixtures/master/";
const std::string kShipped = ORV_SOURCE_DIR "/dist/tree/Orvane/bin/shell/LINUX/";

// What fCheckOID answers for a value entered as "UNKNOWN": an empty value, gather flag 0.
const std::string kEmpty = "1 4 0 ";

std::string Text(const std::string& value) { return "1 4 1 " + value; }

// The master's tree with recording stand-ins of the labor's five scripts, the settings the
// labor reads reset afterwards.
class ServerLabor : public orvtest::MasterLaborTree {
 protected:
  void SetUp() override {
    MasterLaborTree::SetUp();
    for (const char* d : {"Orvane/bin/shell", "Orvane/bin/shell/LINUX"}) ::mkdir(m_dir.file(d).c_str(), 0755);
    for (const char* s : {"server_info", "dmidecode", "hostname_update", "hostname_backup", "os_shutdown"}) {
      StandIn(Script(s));
    }
  }
  void TearDown() override {
    g_stOrvaneConf.m_nHostNameConfig = 0;
    fgClockSet(nullptr);
    MasterLaborTree::TearDown();
  }
  static std::string Script(const std::string& name) { return "Orvane/bin/shell/LINUX/" + name + ".sh"; }
  std::vector<std::string> ScriptCalls(const std::string& name) const { return Calls(Script(name)); }
  // The two files the labor reads, from fixture cases ("" leaves a file out).
  void Files(const std::string& hardware, const std::string& info) const {
    if (!hardware.empty()) m_dir.write("Orvane/aproc/shell/dmidecode.dat", ReadFile(kFixtures + hardware + "/dmidecode.dat"));
    if (!info.empty()) m_dir.write("Orvane/aproc/shell/server_info.dat", ReadFile(kFixtures + info + "/server_info.dat"));
  }
  // An inventory pass after the first (the scripts have run).
  void LaterPass() {
    m_labor.m_nINVFirstFlag = 1;
    ASSERT_EQ(m_labor.fINVGatherStart(nullptr), 1);
  }
  static std::string Machine() {
    struct utsname u {};
    ::uname(&u);
    return u.machine;
  }
  static std::string NodeName() {
    struct utsname u {};
    ::uname(&u);
    return u.nodename;
  }

  CServerLabor m_labor;
};

TEST_F(ServerLabor, HardwareListingsGiveTheSystemRecord) {
  struct Case {
    const char* fixture;
    std::string manufacturer, product, serial;
  };
  const std::vector<Case> cases = {
      {"hw-system", Text("Brontal Systems"), Text("BX-4200 Rack Server"), Text("SN-7Q2K91")},
      // Manufacturers of another record and before the "System Information" line don't count.
      {"hw-other-record", kEmpty, Text("Tower 7"), Text("T7-0001")},
      {"hw-no-serial", Text("Brontal Systems"), Text("BX-10"), kEmpty},
      // One-character values are no values; the product falls back to the machine type.
      {"hw-short", kEmpty, Text(Machine()), kEmpty},
      // Values are cut at 127 bytes before a character that does not fit whole; a line counts
      // by its first 254 bytes, so a "Handle " further on starts no record.
      {"hw-long", Text(std::string(126, 'M')), Text(std::string(127, 'P')), Text("S-42")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    Files(c.fixture, "info-full");
    LaterPass();
    EXPECT_EQ(Answer(m_labor, "2.6.1.0"), c.manufacturer);
    EXPECT_EQ(Answer(m_labor, "2.6.2.0"), c.product);
    EXPECT_EQ(Answer(m_labor, "2.6.5.0"), c.serial);
    EXPECT_EQ(Answer(m_labor, "2.6.7.0"), "1 66 1 1");
  }
  // No listing at all: nothing known but the machine type.
  ::unlink(m_dir.file("Orvane/aproc/shell/dmidecode.dat").c_str());
  LaterPass();
  EXPECT_EQ(Answer(m_labor, "2.6.1.0"), kEmpty);
  EXPECT_EQ(Answer(m_labor, "2.6.2.0"), Text(Machine()));
  EXPECT_EQ(Answer(m_labor, "2.6.5.0"), kEmpty);
}

TEST_F(ServerLabor, HostNameFileAndSettingGiveHostNameAndZone) {
  ScopedTz tz("Asia/Tokyo");  // no daylight saving: +09:00 whenever the test runs
  struct Case {
    const char* fixture;
    int hostConfig;
    std::string host, zone;
  };
  const std::vector<Case> cases = {
      {"info-full", 1, "file-host.example", "GMT+09:00"},
      {"info-full", 0, NodeName(), "GMT+09:00"},
      // The host-name field last on the line, without "|" after it, gives no name.
      {"info-last-field", 1, "", "GMT+09:00"},
      // A zone field without "|" after it: the zone is computed (here the same offset).
      {"info-no-zone", 1, "file-host.example", "GMT+09:00"},
      {"info-no-mark", 1, "", "GMT+09:00"},
      {"", 1, "", "GMT+09:00"},  // no file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " HOSTNAME_CONFIG=" + std::to_string(c.hostConfig));
    ::unlink(m_dir.file("Orvane/aproc/shell/server_info.dat").c_str());
    Files("hw-system", c.fixture);
    g_stOrvaneConf.m_nHostNameConfig = c.hostConfig;
    const std::string before = Answer(m_labor, "2.6.3.0");
    LaterPass();
    if (c.fixture[0] == '\0') {
      // Without the file a later pass queues the scripts and keeps the table as it was.
      EXPECT_EQ(Answer(m_labor, "2.6.3.0"), before);
      continue;
    }
    EXPECT_EQ(Answer(m_labor, "2.6.3.0"), Text(c.host));
    EXPECT_EQ(Answer(m_labor, "2.6.4.0"), Text(c.zone));
  }
  EXPECT_TRUE(ScriptCalls("server_info").empty());
}

TEST_F(ServerLabor, HostNameFieldsAreSplitAtEveryBar) {
  struct Case {
    const char* line;
    int result, fields;
    const char *host, *zone;
  };
  const Case cases[] = {
      {"ZARV|h1|GMT-03:30|", 1, 3, "h1", "GMT-03:30"},
      {"ZARV||GMT+01:00|", 1, 3, "", "GMT+01:00"},  // an empty name stays empty
      {"ZARV|h1", 1, 1, "", ""},
      {"ZARV|h1|", 1, 2, "h1", ""},
      {"h1|GMT+01:00|", 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    std::string host, zone;
    int fields = -1;
    EXPECT_EQ(CServerLabor::fParseServerInfo(c.line, &host, &zone, &fields), c.result) << c.line;
    EXPECT_EQ(fields, c.fields) << c.line;
    EXPECT_EQ(host, c.host) << c.line;
    EXPECT_EQ(zone, c.zone) << c.line;
  }
  // Fields longer than their buffers are cut to 127 and 63 bytes.
  std::string host, zone;
  int fields = 0;
  const std::string longLine = "ZARV|" + std::string(200, 'h') + "|" + std::string(100, 'z') + "|";
  CServerLabor::fParseServerInfo(longLine.c_str(), &host, &zone, &fields);
  EXPECT_EQ(host, std::string(127, 'h'));
  EXPECT_EQ(zone, std::string(63, 'z'));
}

TEST_F(ServerLabor, ZoneIsTheLocalOffsetAtThatInstant) {
  const long long january = 1768478400;  // 2026-01-15 12:00 UTC
  const long long july = 1784116800;     // 2026-07-15 12:00 UTC
  struct Case {
    const char* zone;
    long long when;
    const char* text;
  };
  const Case cases[] = {
      {"Asia/Tokyo", january, "GMT+09:00"},         {"Asia/Kolkata", january, "GMT+05:30"},
      {"America/St_Johns", january, "GMT-03:30"},   {"America/St_Johns", july, "GMT-02:30"},
      {"Europe/Berlin", july, "GMT+02:00"},
  };
  m_dir.write("Orvane/aproc/shell/server_info.dat", "ZARV|h1||\n");  // no zone in the file
  ManualClock clock;
  fgClockSet(&clock);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.when));
    clock.set(c.when);
    // What date says for the same zone and instant, "+hh:mm".
    const std::string command = std::string("TZ=") + c.zone + " date -d @" + std::to_string(c.when) + " +%:z";
    std::string date;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buf[32] = {};
      if (std::fgets(buf, sizeof(buf), p) != nullptr) date = buf;
      ::pclose(p);
    }
    while (!date.empty() && date.back() == '\n') date.pop_back();
    EXPECT_EQ("GMT" + date, c.text);
    ScopedTz tz(c.zone);
    EXPECT_EQ(CServerLabor::fTimeZoneText(static_cast<time_t>(c.when)), c.text);
    LaterPass();
    EXPECT_EQ(Answer(m_labor, "2.6.4.0"), Text(c.text));
  }
}

TEST_F(ServerLabor, FirstPassRunsBothScriptsLaterPassesNone) {
  Files("hw-system", "info-full");
  ASSERT_EQ(m_labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(ScriptCalls("server_info"), std::vector<std::string>{""});
  EXPECT_EQ(ScriptCalls("dmidecode"), std::vector<std::string>{""});
  EXPECT_EQ(m_labor.m_nINVFirstFlag, 1);
  EXPECT_EQ(Answer(m_labor, "2.6.1.0"), Text("Brontal Systems"));
  ASSERT_EQ(m_labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(ScriptCalls("server_info").size(), 1u);
  EXPECT_EQ(ScriptCalls("dmidecode").size(), 1u);
  // The host-name file gone: the pass hands the scripts to the scheduler and changes nothing.
  ::unlink(m_dir.file("Orvane/aproc/shell/server_info.dat").c_str());
  ::unlink(m_dir.file("Orvane/aproc/shell/dmidecode.dat").c_str());
  ASSERT_EQ(m_labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(ScriptCalls("server_info").size(), 1u);
  EXPECT_EQ(Answer(m_labor, "2.6.1.0"), Text("Brontal Systems"));
}

TEST_F(ServerLabor, ItemsAnsweredByIdentifier) {
  Files("hw-system", "info-full");
  LaterPass();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2.6.1.0", Text("Brontal Systems")}, {"2.6.7.0", "1 66 1 1"},
      {"2.6.1", "0"},                       // a leading part of a known item: empty
      {"2.6", "0"},
      {"2.6.6.0", "-1"},                    // the power action is not read
      {"2.6.8.0", "-1"},
      {"2.6.1.0.1", "-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Answer(m_labor, c.first), c.second) << c.first;
}

TEST_F(ServerLabor, HostNamesAreLinuxHostNamesOnly) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"orv-test-01", true},         {"a", true},
      {"db_01.example.com", true},   {"9host", true},
      {"host-", true},               {std::string(64, 'a'), true},
      {std::string(65, 'a'), false}, {std::string(300, 'a'), false},
      {"", false},                   {"-x", false},
      {"a.-b", false},               {"a b", false},
      {"a;b", false},                {"$(reboot)", false},
      {"a..b", false},               {".a", false},
      {"a.", false},                 {"a/b", false},
      {"h\xc3\xa9", false},          {"a\nb", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CServerLabor::fValidHostName(c.first.c_str()), c.second) << c.first;
  EXPECT_FALSE(CServerLabor::fValidHostName(nullptr));
}

TEST_F(ServerLabor, SetsChangeTheHostNameOrRunThePowerScript) {
  struct Case {
    Vb vb;
    int result, count;
    std::vector<std::string> update, shutdown;
  };
  const std::vector<Case> cases = {
      {{"2.6.3.0", D_VB_OCTETSTRING, "orv-test-01"}, 1, 1, {"orv-test-01"}, {}},
      {{"2.6.3.0", D_VB_OCTETSTRING, "-x"}, 0, 0, {}, {}},
      {{"2.6.3.0", D_VB_OCTETSTRING, "a b"}, 0, 0, {}, {}},
      {{"2.6.3.0", D_VB_OCTETSTRING, "a;b"}, 0, 0, {}, {}},
      {{"2.6.3.0", D_VB_OCTETSTRING, std::string(65, 'a')}, 0, 0, {}, {}},
      {{"2.6.3.0", D_VB_OCTETSTRING, ""}, 0, 0, {}, {}},
      {{"2.6.3.0", D_VB_UNSIGNED32, "7"}, 0, 0, {}, {}},
      {{"2.6.6.0", D_VB_OCTETSTRING, "REBOOT"}, 1, 1, {}, {"REBOOT"}},
      {{"2.6.6.0", D_VB_OCTETSTRING, "SHUTDOWN"}, 1, 1, {}, {"SHUTDOWN"}},
      {{"2.6.6.0", D_VB_OCTETSTRING, "reboot"}, 0, 0, {}, {}},
      {{"2.6.6.0", D_VB_OCTETSTRING, "REBOOT now"}, 0, 0, {}, {}},
      {{"2.6.6.0", D_VB_INTEGER, "1"}, 0, 0, {}, {}},
      // Another item of the labor: answered as successful, nothing done.
      {{"2.6.1.0", D_VB_OCTETSTRING, "Other Maker"}, 1, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vb.oid + " = " + c.vb.value);
    for (const char* s : {"hostname_update", "hostname_backup", "os_shutdown"}) {
      ::unlink(m_dir.file(Script(s) + ".args").c_str());
    }
    CQapData request;
    CQapData reply;
    FillRequest(&request, {c.vb});
    int count = -1;
    EXPECT_EQ(m_labor.fSetOID(&request, 0, &count, &reply), c.result);
    EXPECT_EQ(count, c.count);
    ASSERT_EQ(reply.getVBLength(), 1);  // the binding goes back as it came
    EXPECT_EQ(ScriptCalls("hostname_update"), c.update);
    EXPECT_EQ(ScriptCalls("hostname_backup"), c.update);  // the backup follows the update
    EXPECT_EQ(ScriptCalls("os_shutdown"), c.shutdown);
  }
}

TEST_F(ServerLabor, SetAnswersTheNewNameAtOnceAndRefusesBadCalls) {
  Files("hw-system", "info-full");
  g_stOrvaneConf.m_nHostNameConfig = 1;
  LaterPass();
  ASSERT_EQ(Answer(m_labor, "2.6.3.0"), Text("file-host.example"));
  char name[] = "orv-test-01";
  EXPECT_EQ(m_labor.fHostNameUpdate(name), 1);
  EXPECT_EQ(Answer(m_labor, "2.6.3.0"), Text("orv-test-01"));
  EXPECT_EQ(m_labor.fHostNameUpdate(nullptr), 0);
  EXPECT_EQ(m_labor.fServerShutdown(nullptr), 0);
  EXPECT_EQ(m_labor.fServerShutdown(""), 0);
  EXPECT_EQ(ScriptCalls("os_shutdown").size(), 0u);

  CQapData request;
  CQapData reply;
  int count = -1;
  EXPECT_EQ(m_labor.fSetOID(nullptr, 0, &count, &reply), -1);
  EXPECT_EQ(m_labor.fSetOID(&request, 0, nullptr, &reply), -1);
  FillRequest(&request, {{"2.6.6.0", D_VB_OCTETSTRING, "REBOOT"}}, D_PDU_RESPONSE);
  EXPECT_EQ(m_labor.fSetOID(&request, 0, &count, &reply), -1);
  EXPECT_EQ(ScriptCalls("os_shutdown").size(), 0u);
  CQapData set;
  FillRequest(&set, {{"2.6.6.0", D_VB_OCTETSTRING, "REBOOT"}});
  EXPECT_EQ(m_labor.fSetOID(&set, 1, &count, &reply), 1);  // no binding at that position
  EXPECT_EQ(count, 0);
}

// The configuration download changes the host name on its own thread while the main thread
// rebuilds and reads the table.
TEST_F(ServerLabor, ConcurrentHostNameChangeAndInventory) {
  Files("hw-system", "info-full");
  g_stOrvaneConf.m_nHostNameConfig = 1;
  LaterPass();
  std::atomic<bool> done{false};
  std::thread download([&] {
    for (int i = 0; i < 10; ++i) {
      char name[32];
      std::snprintf(name, sizeof(name), "host-%d", i);
      EXPECT_EQ(m_labor.fHostNameUpdate(name), 1);
    }
    done = true;
  });
  while (!done.load()) {
    m_labor.fINVGatherStart(nullptr);
    const std::string got = Answer(m_labor, "2.6.3.0");
    EXPECT_TRUE(got == Text("file-host.example") || got.compare(0, 11, Text("host-")) == 0) << got;
  }
  download.join();
  EXPECT_EQ(ScriptCalls("hostname_update").size(), 10u);
}

// The shipped inventory scripts, run in the master's bin folder on fixture trees.
class ServerScripts : public ServerLabor {
 protected:
  void Ship(const std::string& name) {
    MasterLaborTree::Script(ServerLabor::Script(name), ReadFile(kShipped + name + ".sh"));
  }
  int Run(const std::string& command) const {
    const std::string line = "cd '" + Bin() + "' && " + command + " > /dev/null 2>&1";
    return std::system(line.c_str());
  }
};

TEST_F(ServerScripts, DmiFolderListingIsReadByTheLabor) {
  Ship("dmidecode");
  // This machine may have no firmware tables: with a root the record is built from the
  // fixture's /sys/class/dmi/id.
  ASSERT_EQ(Run("ORV_HOST_ROOT='" + kFixtures + "dmi-sysfs' ./shell/LINUX/dmidecode.sh"), 0);
  Files("", "info-full");
  LaterPass();
  EXPECT_EQ(Answer(m_labor, "2.6.1.0"), Text("Brontal Systems"));
  EXPECT_EQ(Answer(m_labor, "2.6.2.0"), Text("BX-4200 Rack Server"));
  EXPECT_EQ(Answer(m_labor, "2.6.5.0"), Text("SN-7Q2K91"));
  // A root without the folder gives an empty listing.
  ASSERT_EQ(Run("ORV_HOST_ROOT='" + m_dir.file("none") + "' ./shell/LINUX/dmidecode.sh"), 0);
  EXPECT_EQ(ReadFile(m_dir.file("Orvane/aproc/shell/dmidecode.dat")), "");
}

// This machine's own hardware, through the shipped script, against the kernel's DMI folder.
TEST_F(ServerScripts, LiveHardwareMatchesTheDmiFolder) {
  const std::string ids = "/sys/class/dmi/id/";
  if (::access((ids + "sys_vendor").c_str(), R_OK) != 0) {
    GTEST_SKIP() << "this machine has no readable " << ids << " (no firmware tables, as on most virtual machines)";
  }
  // A value as the labor answers it: trailing blanks off, "UNKNOWN" (shorter than 2) empty.
  auto expected = [&](const std::string& file) {
    std::string v = ReadFile(ids + file);
    while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
    return v.size() < 2 ? kEmpty : Text(v.substr(0, 127));
  };
  Ship("dmidecode");
  ASSERT_EQ(Run("./shell/LINUX/dmidecode.sh"), 0);
  Files("", "info-full");
  LaterPass();
  EXPECT_EQ(Answer(m_labor, "2.6.1.0"), expected("sys_vendor"));
  if (::access((ids + "product_name").c_str(), R_OK) == 0 && expected("product_name") != kEmpty) {
    EXPECT_EQ(Answer(m_labor, "2.6.2.0"), expected("product_name"));
  }
  if (::access((ids + "product_serial").c_str(), R_OK) == 0) {
    EXPECT_EQ(Answer(m_labor, "2.6.5.0"), expected("product_serial"));
  }
}

TEST_F(ServerScripts, ServerInfoAndBackupFilesAreReadBack) {
  Ship("server_info");
  Ship("hostname_backup");
  ASSERT_EQ(Run("TZ=America/St_Johns ./shell/LINUX/server_info.sh"), 0);
  std::string host, zone;
  int fields = 0;
  const std::string line = ReadFile(m_dir.file("Orvane/aproc/shell/server_info.dat"));
  ASSERT_EQ(CServerLabor::fParseServerInfo(line.c_str(), &host, &zone, &fields), 1) << line;
  EXPECT_EQ(host, NodeName());
  EXPECT_TRUE(zone == "GMT-03:30" || zone == "GMT-02:30") << zone;
  ASSERT_EQ(Run("./shell/LINUX/hostname_backup.sh orv-test-01"), 0);
  EXPECT_EQ(ReadFile(m_dir.file("Orvane/bin/shell/LINUX/recovery/hostname_old.dat")), "orv-test-01\n");
  EXPECT_NE(Run("./shell/LINUX/hostname_backup.sh"), 0);
}

}  // namespace
