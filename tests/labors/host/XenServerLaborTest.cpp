// The XenServer labor "4.50": the table built from "vm-perf.dat" (columns, state words, time
// fields, long lines and fields), its time conversion against mktime in several zones, and the
// labor through its contract: the script queued to the command scheduler, the error file, and
// a table that only a changed, non-empty file replaces.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "HostLaborTestUtil.h"
#include "UnitLogCapture.h"
#include "VirtTestUtil.h"
#include "common/Clock.h"
#include "labors/host/virt/CXenServerLabor.h"
#include "labors/host/virt/XenServerTable.h"

namespace {

const char kHeader[] =
    "INDEX<~>VM_NAME<~>VMID<~>VM_STATUS<~>VCPU_CNT<~>VCPU_USED<~>ALLOC_MEM<~>MEM_USED<~>NWT_CNT<~>MAC<~>TX_TRAFFIC<~>"
    "RX_TRAFFIC<~>VBD_CNT<~>VBD_OO<~>VBD_RD<~>VBD_WR<~>START_TIME<~>LAST_SHUTDOWN_TIME<~>";

std::string Table(const std::string& text) {
  std::string out;
  fgXenServerTable(text.data(), text.size(), &out);
  return Visible(out.data(), static_cast<int>(out.size()));
}

// Fields joined by ", ".
std::string Join(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) out += (i > 0 ? ", " : "") + fields[i];
  return out;
}

// The eighteen fields of a line, numbered from 1 in their names.
std::vector<std::string> Fields18() {
  return {"1",  "uuid-a", "--b---", "2",  "0.5", "2097152", "12.5", "1", "5a:11:22:33:44:55", "111",
          "222", "2",     "0",      "33", "44",  "20230105T10:20:30Z", "20230101T08:00:00Z", "web 01"};
}
const std::string kRow18 = Row({"1", "web 01", "uuid-a", "blocked", "2", "0.5", "2097152", "12.5", "1",
                                "5a:11:22:33:44:55", "111", "222", "2", "0", "33", "44", "1672914030", "1672560000"});

TEST(XenServerTable, RowsFromLines) {
  std::vector<std::string> twenty = Fields18();
  twenty.push_back("nineteenth");
  twenty.push_back("twentieth");
  std::vector<std::string> longName = Fields18();
  longName[17] = std::string(300, 'n');
  std::vector<std::string> longLine = Fields18();
  longLine[8] = std::string(240, 'm');
  longLine[10] = std::string(240, 't');
  const std::string cut(255, 'n');
  const std::string macs(240, 'm');
  const std::string tx(240, 't');
  struct Case {
    const char* name;
    std::string text;
    std::string rows;
  } cases[] = {
      {"eighteen fields", Join(Fields18()) + "\n", kRow18},
      {"twenty fields give eighteen columns", Join(twenty) + "\n", kRow18},
      {"no final newline", Join(Fields18()), kRow18},
      {"only empty lines: the header alone", "\n\n\n", ""},
      {"empty lines between rows are skipped", "\n" + Join(Fields18()) + "\n\n" + Join(Fields18()) + "\n",
       kRow18 + kRow18},
      {"fewer fields: empty columns, times 0", "7, uuid-b, -----r\n",
       Row({"7", "", "uuid-b", "running", "", "", "", "", "", "", "", "", "", "", "", "", "0", "0"})},
      {"two separators in a row give an empty field; a comma alone separates nothing",
       "3, , r, 1,5, 6\n", Row({"3", "", "", "running", "1,5", "6", "", "", "", "", "", "", "", "", "", "", "0", "0"})},
      {"a field keeps 255 characters", Join(longName) + "\n",
       Row({"1", cut.c_str(), "uuid-a", "blocked", "2", "0.5", "2097152", "12.5", "1", "5a:11:22:33:44:55", "111",
            "222", "2", "0", "33", "44", "1672914030", "1672560000"})},
      {"a line of more than 510 characters is one row", Join(longLine) + "\n" + Join(Fields18()) + "\n",
       Row({"1", "web 01", "uuid-a", "blocked", "2", "0.5", "2097152", "12.5", "1", macs.c_str(), "111", tx.c_str(),
            "2", "0", "33", "44", "1672914030", "1672560000"}) +
           kRow18},
  };
  ASSERT_GT(Join(longLine).size(), 510u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Table(c.text), kHeader + c.rows);
  }
}

TEST(XenServerTable, StateWordByLetterOrder) {
  struct Case {
    const char* letters;
    const char* word;
  } cases[] = {{"--b---", "blocked"}, {"-----r", "running"}, {"s----r", "shutdown"}, {"-bs---", "shutdown"},
               {"d-s--r", "dying"},   {"---c--", "crashed"}, {"----p-", "paused"},   {"--bc--", "blocked"},
               {"------", ""},        {"", ""},              {"RUNNING", ""}};
  for (const Case& c : cases) {
    EXPECT_STREQ(fgXenStatusWord(c.letters, std::strlen(c.letters)), c.word) << c.letters;
  }
}

// Sets TZ for the test's lifetime and back to the test environment's UTC after.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) { Set(zone); }
  ~ZoneGuard() { Set("UTC"); }
  static void Set(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
};

std::string TimeText(const char* field) {
  CXenLocalTime zone;
  char out[16];
  fgXenTimeText(field, std::strlen(field), &zone, out);
  return out;
}

TEST(XenServerTable, TimeFieldsAsLocalStandardTime) {
  struct Case {
    const char* zone;
    const char* field;
    const char* seconds;
  } cases[] = {
      {"UTC", "20230105T10:20:30Z", "1672914030"},
      {"UTC", "20230105 10-20-30", "1672914030"},         // any separator character
      {"UTC", "20230105T10:20:30.999+09:00", "1672914030"},  // only the first 17 characters count
      {"UTC", "20231301T00:00:00Z", "1704067200"},        // month 13 carries into the year, as mktime does
      {"UTC", "20380119T03:14:07Z", "2147483647"},
      {"UTC", "20380119T03:14:08Z", "-2147483648"},       // a signed 32-bit count
      {"UTC", "19011213T20:45:52Z", "-2147483648"},
      {"UTC", "20230105T10:20:3", "0"},                   // short
      {"UTC", "", "0"},
      {"UTC", "-", "0"},
      {"UTC", "2023-01-05T10:20:30Z", "0"},               // no digit where one stands
      {"UTC", "2023010xT10:20:30Z", "0"},
      {"Asia/Seoul", "20230105T10:20:30Z", "1672881630"},
      {"EST5EDT,M3.2.0,M11.1.0", "20230105T10:20:30Z", "1672932030"},
      {"EST5EDT,M3.2.0,M11.1.0", "20230705T10:20:30Z", "1688570430"},  // daylight saving off: EST
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.field);
    ZoneGuard zone(c.zone);
    EXPECT_EQ(TimeText(c.field), c.seconds);
  }
}

TEST(XenServerTable, TimeFieldsAgreeWithMktimeInEveryZone) {
  const char* const zones[] = {"UTC",           "EST5EDT,M3.2.0,M11.1.0", "America/New_York", "Europe/Dublin",
                               "Europe/Moscow", "Australia/Lord_Howe",    "Pacific/Apia",     "Asia/Kolkata",
                               "America/Sao_Paulo"};
  std::mt19937 random(4711);
  std::uniform_int_distribution<long long> span(-2145916800LL, 2145916800LL);  // 1902 to 2037
  int zonesTried = 0;
  for (const char* z : zones) {
    if (std::strchr(z, '/') != nullptr && ::access((std::string("/usr/share/zoneinfo/") + z).c_str(), R_OK) != 0) {
      continue;
    }
    ++zonesTried;
    ZoneGuard zone(z);
    CXenLocalTime cache;  // one cache across all times of the zone, as in one table build
    int mismatches = 0;
    for (int i = 0; i < 3000 && mismatches < 5; ++i) {
      const time_t at = static_cast<time_t>(span(random));
      struct tm tm;
      gmtime_r(&at, &tm);
      char field[80];  // room for any int in each field, so no warning can cut it
      std::snprintf(field, sizeof(field), "%04d%02d%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                    tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
      tm.tm_isdst = 0;
      const time_t expected = std::mktime(&tm);
      char out[16];
      fgXenTimeText(field, std::strlen(field), &cache, out);
      const std::string want = std::to_string(static_cast<int32_t>(static_cast<uint32_t>(expected)));
      if (want != out) {
        ++mismatches;
        ADD_FAILURE() << z << " " << field << ": mktime " << want << ", table " << out;
      }
    }
  }
  EXPECT_GE(zonesTried, 2);
}

TEST(XenServerTable, TimeCacheKeptAcrossBuildsFollowsAZoneChange) {
  const std::string line = "1, u, r, , , , , , , , , , , , , 20230105T10:20:30Z\n";
  const std::string utc = Row({"1", "", "u", "running", "", "", "", "", "", "", "", "", "", "", "", "", "1672914030", "0"});
  const std::string seoul = Row({"1", "", "u", "running", "", "", "", "", "", "", "", "", "", "", "", "", "1672881630", "0"});
  CXenLocalTime kept;
  std::string out;
  for (const char* zone : {"UTC", "Asia/Seoul", "UTC"}) {
    SCOPED_TRACE(zone);
    ZoneGuard guard(zone);
    fgXenServerTable(line.data(), line.size(), &out, &kept);
    EXPECT_EQ(Visible(out.data(), static_cast<int>(out.size())), kHeader + (std::string(zone) == "UTC" ? utc : seoul));
  }
}

// ---- the labor ----

struct Queued {
  std::string key, command;
};
std::vector<Queued> g_queued;
int Record(const char* key, const char* command) {
  g_queued.push_back({key, command});
  return 0;
}

struct XenBench {
  XenBench() {
    g_queued.clear();
    g_pfnCmdSave = Record;
  }
  ~XenBench() { g_pfnCmdSave = nullptr; }
  int Perf() {
    g_nRealFlag = 1;
    const int r = labor.fTAVGatherStart(nullptr);
    g_nRealFlag = 0;
    return r;
  }
  std::string Item() { return Line(labor, "4.50.3.0"); }

  SettingsReset settings;
  VirtTree tree;
  CXenServerLabor labor;
};

const std::string kFixtureTable =
    std::string("4.50.3.0 str \"") + kHeader +
    Row({"1", "Domain-0", "0a1b2c3d-0000-4000-8000-000000000000", "running", "8", "3.2", "4194304", "25.0", "0", "-",
         "0", "0", "0", "0", "0", "0", "1672527600", "0"}) +
    Row({"2", "web 01", "9f1e0c6a-52c4-4b6e-9d1e-0c3a1b2d4e5f", "blocked", "2", "0.5", "2097152", "12.5", "1",
         "5a:11:22:33:44:55/5a:11:22:33:44:66", "111", "222", "2", "0", "33", "44", "1672914030", "1672560000"}) +
    "\"";

TEST(XenServerLabor, QueuesItsScriptAndReadsTheFileAtALaterGather) {
  XenBench b;
  // No file yet: the script is queued, the gather goes on without waiting, no item.
  EXPECT_EQ(b.labor.fINVGatherStart(nullptr), 1);
  ASSERT_EQ(g_queued.size(), 1u);
  EXPECT_EQ(g_queued[0].key, "4.50_xenserver_info_gather");
  EXPECT_EQ(g_queued[0].command, "../../utils/ETC/Runto 60 ./shell/LINUX/xenserver_info_gather.sh");
  EXPECT_EQ(b.Item(), "4.50.3.0 null");

  // The script has written its file: the next inventory gather reads it; fresh, nothing queued.
  b.tree.Put("vm-perf.dat", ReadFile(VirtFixture("xen-host/vm-perf.dat")));
  b.tree.Put("xe_host-cpu-list.err", "");
  EXPECT_EQ(b.labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(g_queued.size(), 1u);
  EXPECT_EQ(b.Item(), kFixtureTable);
  ExpectCheckOid(b.labor, {{"4.50.3.0", 1}, {"4.50", -1}, {"4.50.3", -1}, {"", -1}, {"4.49.1.0", -1}});

  // Older than 50 seconds: queued again at the next gather, which reads what is there.
  b.tree.SetMtime("vm-perf.dat", fgClockNow() - 51);
  EXPECT_EQ(b.Perf(), 1);
  ASSERT_EQ(g_queued.size(), 2u);
  EXPECT_EQ(g_queued[1].key, "4.50_xenserver_info_gather");
  EXPECT_EQ(b.Item(), kFixtureTable);
}

TEST(XenServerLabor, OnlyAChangedNonEmptyFileReplacesTheTable) {
  XenBench b;
  const time_t t0 = fgClockNow();
  b.tree.Put("vm-perf.dat", "5, uuid-5, r\n", t0);
  EXPECT_EQ(b.labor.fINVGatherStart(nullptr), 1);
  const std::string first = std::string("4.50.3.0 str \"") + kHeader +
                            Row({"5", "", "uuid-5", "running", "", "", "", "", "", "", "", "", "", "", "", "", "0", "0"}) +
                            "\"";
  EXPECT_EQ(b.Item(), first);

  struct Step {
    const char* name;
    const char* text;  // nullptr: no file
    int dt;            // modification time after t0
    bool replaced;
    const char* index;  // the first row's index when replaced
  } steps[] = {
      {"rewritten within the same second", "6, uuid-6, r\n", 0, false, nullptr},
      {"missing", nullptr, 0, false, nullptr},
      {"empty", "", 2, false, nullptr},
      {"changed", "7, uuid-7, p\n", 3, true, "7"},
      {"only empty lines: the header alone", "\n\n", 4, true, nullptr},
  };
  std::string expected = first;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.text == nullptr) {
      b.tree.Remove("vm-perf.dat");
    } else {
      b.tree.Put("vm-perf.dat", s.text, t0 + s.dt);
    }
    EXPECT_EQ(b.labor.fGetVMInfo(), 1);
    EXPECT_EQ(b.Perf(), 1);
    if (s.replaced) {
      expected = std::string("4.50.3.0 str \"") + kHeader;
      if (s.index != nullptr) {
        expected += Row({s.index, "", (std::string("uuid-") + s.index).c_str(), "paused", "", "", "", "", "", "", "",
                         "", "", "", "", "", "0", "0"});
      }
      expected += "\"";
    }
    EXPECT_EQ(b.Item(), expected);
  }
}

TEST(XenServerLabor, ErrorFileOrUnreadableFileKeepsTheTable) {
  XenBench b;
  UnitLogCapture log;
  const time_t t0 = fgClockNow();
  b.tree.Put("vm-perf.dat", ReadFile(VirtFixture("xen-host/vm-perf.dat")), t0);
  b.labor.fINVGatherStart(nullptr);
  ASSERT_EQ(b.Item(), kFixtureTable);

  // The script reported an error: the changed file is not read, the item keeps its table.
  b.tree.Put("vm-perf.dat", "9, uuid-9, r\n", t0 + 1);
  b.tree.Put("xe_host-cpu-list.err", "xe not found\n");
  EXPECT_EQ(b.Perf(), 1);
  EXPECT_EQ(b.labor.fINVGatherStart(nullptr), 1);
  EXPECT_EQ(b.Item(), kFixtureTable);

  // A file that cannot be read: logged, the table keeps its rows, and the file is not tried
  // again until it changes.
  b.tree.Put("xe_host-cpu-list.err", "");
  b.tree.Remove("vm-perf.dat");
  ASSERT_EQ(::mkdir(b.tree.Shell("vm-perf.dat").c_str(), 0755), 0);
  b.tree.SetMtime("vm-perf.dat", t0 + 7);
  EXPECT_EQ(b.labor.fGetVMInfo(), -1);
  EXPECT_TRUE(log.Has("vm-perf.dat file read failed")) << log.Text();
  EXPECT_EQ(b.labor.fGetVMInfo(), 1);
  EXPECT_EQ(b.Perf(), 1);
  EXPECT_EQ(b.Item(), kFixtureTable);
}

}  // namespace
