// The inventory collector's pure parts: the data-line rule and the CPU, disk, HBA and
// interface tables, each a table of (name, script data, expected table bytes).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GathrixTree.h"
#include "tools/gathrix/Gathrix.h"
#include "tools/gathrix/InvInterface.h"
#include "tools/gathrix/InvParse.h"
#include "tools/gathrix/InvScriptInfo.h"
#include "tools/gathrix/InvTable.h"

namespace {

using namespace gathrix;

using gathrixtest::Bytes;

std::vector<std::string> Split(const std::string& line, char sep = '|') {
  std::vector<std::string_view> f;
  fgSplitRuns(line, sep, &f);
  return std::vector<std::string>(f.begin(), f.end());
}

TEST(GathrixLineRule, SplitsAtRunsOfBars) {
  struct Case {
    const char* line;
    std::vector<std::string> fields;
  } cases[] = {
      {"a|b|c", {"a", "b", "c"}},
      {"a||b", {"a", "b"}},
      {"|a", {"", "a"}},
      {"a|", {"a", ""}},
      {"a|||", {"a", ""}},
      {"||a||b||", {"", "a", "b", ""}},
      {"abc", {"abc"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.line), c.fields) << c.line;
}

TEST(GathrixLineRule, KeepsLinesWithLowerCaseAndCutsOnlyALineFeed) {
  const std::string longName(700, 'x');
  const std::string data = "UPPER|ONLY\n\nab|c\n" + longName + "|y\nlast|line";
  std::vector<std::vector<std::string>> seen;
  fgForEachDataLine(data, [&](const std::vector<std::string_view>& f) {
    seen.emplace_back(f.begin(), f.end());
  });
  const std::vector<std::vector<std::string>> want = {{"ab", "c"}, {longName, "y"}, {"last", "line"}};
  EXPECT_EQ(seen, want);
}

struct TableCase {
  const char* name;
  std::string data;
  std::string table;  // readable
};

TEST(GathrixCpuTable, Rows) {
  const std::string head = "NAME~VENDOR~MODEL~TYPE~SPEED~PHYSICALCPU~PHYSICALCORE~LOGICALCORE~HYPERTHREADING~FPU~";
  const std::string cpus = "^CPUS~GenuineIntel~Xeon Gold~x86_64~2400.000~2~4~";
  const TableCase cases[] = {
      {"two logical", "GenuineIntel|Xeon Gold|x86_64|2400.000|2|4|2|no|yes\n",
       head + cpus + "2~no~yes~^CPU1~-~-~-~-~-~-~-~-~-~^CPU2~-~-~-~-~-~-~-~-~-~"},
      {"zero logical: header alone", "GenuineIntel|Xeon Gold|x86_64|2400.000|2|4|0|no|yes\n", head},
      {"logical not a number", "GenuineIntel|Xeon Gold|x86_64|2400.000|2|4|many|no|yes\n", head},
      {"last kept line counts", "old|m|t|1|1|1|9|no|no\nGenuineIntel|Xeon Gold|x86_64|2400.000|2|4|1|no|yes\nNO LOWER\n",
       head + cpus + "1~no~yes~^CPU1~-~-~-~-~-~-~-~-~-~"},
      {"no line feed at the end", "GenuineIntel|Xeon Gold|x86_64|2400.000|2|4|1|no|yes",
       head + cpus + "1~no~yes~^CPU1~-~-~-~-~-~-~-~-~-~"},
  };
  for (const TableCase& c : cases) {
    std::string table;
    int bad = -7;
    ASSERT_EQ(fgCpuTable(c.data, &table, &bad), 1) << c.name;
    EXPECT_EQ(table, Bytes(c.table)) << c.name;
  }
}

TEST(GathrixCpuTable, WrongFieldCountWritesNothing) {
  struct Case {
    const char* name;
    std::string data;
    int bad;
  } cases[] = {
      {"eight fields after a good line", "a|b|c|d|1|1|1|no|yes\na|b|c|d|1|1|1|no\n", 9},
      {"ten fields", "a|b|c|d|1|1|1|no|yes|x\n", 11},
      {"no kept line", "ONLY|UPPER\n\n", 0},
  };
  for (const Case& c : cases) {
    std::string table = "untouched";
    int bad = -7;
    EXPECT_EQ(fgCpuTable(c.data, &table, &bad), 0) << c.name;
    EXPECT_EQ(bad, c.bad) << c.name;
    EXPECT_EQ(table, "untouched") << c.name;
  }
}

TEST(GathrixDiskTable, GatherTypes) {
  const std::string h1 = "INDEX~DISKNAME~VENDOR~TYPE~TOTALSIZE~";
  const std::string h2 = "INDEX~DISKNAME~VENDORMODEL~TYPE~TOTALSIZE~";
  const std::string names = "ZARVDSK|sdb\nsdb|8|16|100|disk\nZARVDSK|sda\nsda|8|0|200|disk\nZARVDSK||sdc\n"
                            "|ZARVDSK|sdx\nZARVDSKx|sdy\nsdb|8|16|100|disk\n";
  struct Case {
    const char* name;
    int type;
    std::string data;
    std::string table;
  } cases[] = {
      {"names; a run of bars is one separator", 1, names, h1 + "^1~sdb~-~-~-~^2~sda~-~-~-~^3~sdc~-~-~-~"},
      {"name check: sorted, once, run together", 3, names, h1 + "sdasdb"},
      {"all", 2,
       "ZARVDSK|sda|ATA Samsung SSD|disk|-|512110190592\nZARVDSK|sr0|HL-DT-ST DVD|rom|-|junk\n"
       "ZARVDSK|sdz|v m|disk|-|18446744073709551615\nZARVDSK|short|v|disk|-\n",
       h2 + "^1~sda~ATA Samsung SSD~disk~512110190592~^2~sr0~HL-DT-ST DVD~rom~0~^3~sdz~v m~disk~18446744073709551615~"},
      {"no disk line: header alone", 2, "nothing here\n", h2},
      {"name check of an empty list", 3, "", h1},
  };
  for (const Case& c : cases) {
    std::string table;
    fgDiskTable(c.data, c.type, &table);
    EXPECT_EQ(table, Bytes(c.table)) << c.name;
  }
}

TEST(GathrixDiskTable, NameCheckIgnoresScriptOrder) {
  std::string a;
  std::string b;
  fgDiskTable("sdb|8|16|1|disk\nsda|8|0|1|disk\n", 3, &a);
  fgDiskTable("sda|8|0|1|disk\nsdb|8|16|1|disk\n", 3, &b);
  EXPECT_EQ(a, b);
}

TEST(GathrixHbaTable, CardsAndPorts) {
  std::string card;
  fgHbaCardTable(
      "ZARVCARD|host1|QLE2562|8Gb FC HBA|1077|RFC0001|2|21000024ff000001,21000024ff000002\n"
      "ZARVCARD|host2|LPe1|desc|10df|sn|1\nZARVCARD|short|m|d|v|s\nZARVCARD|host3|m|d|v|s|1|w1|extra\n",
      &card);
  EXPECT_EQ(card, Bytes("INDEX~NAME~MODEL~MODEL_DESC~VEN_ID~SERIALNO~PORT_CNT~PORT_WWN_LIST~"
                        "^1~host1~QLE2562~8Gb FC HBA~1077~RFC0001~2~21000024ff000001]21000024ff000002~"
                        "^2~host2~LPe1~desc~10df~sn~1~~"
                        "^3~host3~m~d~v~s~1~w1~"));
  std::string port;
  fgHbaPortTable("ZARVPORT|host1|nodewwn|portwwn|NPort (fabric via point-to-point)|8 Gbit|4 Gbit, 8 Gbit\n"
                 "ZARVPORT|host2|n|p|type|speed\nZARVPORT|host3|n|p|t|s\n",
                 &port);
  EXPECT_EQ(port, Bytes("INDEX~PORT_WWN~NAME~NODE_WWN~TYPE~SPEED~SUPPORTED_SPEED~"
                        "^1~portwwn~host1~nodewwn~NPort (fabric via point-to-point)~8 Gbit~4 Gbit, 8 Gbit~"
                        "^2~p~host2~n~type~speed~~"
                        "^3~p~host3~n~t~s~~"));
}

TEST(GathrixHbaTable, WwnHelpers) {
  std::string list;
  CInvHBAInfo::fWWNListtoString("a,b,,c", &list);
  EXPECT_EQ(list, Bytes("a]b]]c"));
  std::string wwn;
  CInvHBAInfo::fWWNtoString("21000024ff000001", &wwn);
  EXPECT_EQ(wwn, "21-00-00-24-ff-00-00-01");
}

TEST(GathrixInterfaceTable, FullAndNameTables) {
  IfRecord eth10{"eth10", "1", "52:54:00:12:34:56", "192.0.2.10", "255.255.255.0", "Ethernet", "1000", "1500", "full"};
  IfRecord eth2{"eth2", "0", "UNKNOWN", "198.51.100.2", "UNKNOWN", "", "0", "0", ""};
  std::string first;
  std::string second;
  fgIfTables({&eth10, &eth2}, &first, &second);
  EXPECT_EQ(first, Bytes("INDEX~NAME~STATUS~MAC~IP~NETMASK~TYPE~BANDW~MTU~DESC"
                         "^1~eth10~1~52:54:00:12:34:56~192.0.2.10~255.255.255.0~Ethernet~1000~1500~N/S~"
                         "^2~eth2~0~UNKNOWN~198.51.100.2~UNKNOWN~~0~0~N/S~"));
  EXPECT_EQ(second, Bytes("INDEX~NAME~STATUS~MAC~IP~NETMASK~TYPE~BANDW~MTU~DESC~DUPLEX"
                          "^1~eth10~1~52:54:00:12:34:56~192.0.2.10~255.255.255.0~Ethernet~1000~1500~N/S~full~"
                          "^2~eth2~0~UNKNOWN~198.51.100.2~UNKNOWN~~0~0~N/S~~"));
  fgIfNameTables({"eth2", "eth10"}, &first, &second);
  EXPECT_EQ(first, Bytes("INDEX~NAME~STATUS~MAC~IP~NETMASK~TYPE~BANDW~MTU~DESC"
                         "^1~eth2~-~-~-~-~-~-~-~-~^2~eth10~-~-~-~-~-~-~-~-~"));
  EXPECT_EQ(second, Bytes("INDEX~NAME~STATUS~MAC~IP~NETMASK~TYPE~BANDW~MTU~DESC~DUPLEX"
                          "^1~eth2~-~-~-~-~-~-~-~-~-~^2~eth10~-~-~-~-~-~-~-~-~-~"));
}

TEST(GathrixInterfaceTable, ScriptLinesAndTypeNames) {
  std::map<std::string, IfScriptInfo> map;
  // "lo||unknown" has two fields (a run of bars is one separator); "LO|0|X" no lower-case letter.
  EXPECT_EQ(fgIfScriptMap("eth0|1000|full\neth0|10|half\nbad|line\nLO|0|X\nlo||unknown\nem1|10|half", &map), 2);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map["eth0"].bandwidth, "1000");
  EXPECT_EQ(map["eth0"].duplex, "full");
  EXPECT_EQ(map["em1"].duplex, "half");
  struct Case {
    int family;
    const char* name;
  } types[] = {{1, "Ethernet"},   {3, "AX.25 Level 2"}, {6, "IEEE 802.2 Ethernet/TR/TB"},
               {8, "APPLEtalk"},  {19, "ATM"},          {772, "Loopback"},
               {774, "Fiber Distributed Data Interface"}, {776, "UNKNOWN"}};
  for (const Case& c : types) EXPECT_STREQ(fgNetTypeName(c.family), c.name) << c.family;
}

TEST(GathrixSettings, LogDaysAndIncludeNames) {
  struct Days {
    long in;
    int out;
  } days[] = {{1001, 5}, {0, 3}, {-4, 3}, {1000, 1000}, {1, 1}};
  for (const Days& d : days) EXPECT_EQ(fgLogValidDays(d.in), d.out) << d.in;

  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += (i ? "," : "") + std::string("n") + std::to_string(i);
  struct Inc {
    const char* name;
    std::string value;
    int over;
    int count;
    const char* first;
    const char* last;
  } incs[] = {
      {"100 names", hundred, 0, 100, "n0", "n99"},
      {"101 names", hundred + ",n100", 1, 100, "n0", "n99"},
      {"a run of commas", "eth,,bond", 0, 2, "eth", "bond"},
      {"comma at the end", "eth,", 0, 2, "eth", ""},
      {"long name cut at 31", std::string(40, 'a'), 0, 1, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
  };
  for (const Inc& c : incs) {
    EXPECT_EQ(fgSetIncludeNames(c.value.c_str()), c.over) << c.name;
    ASSERT_EQ(g_nIncludeNetInterfaceCnt, c.count) << c.name;
    EXPECT_STREQ(g_strIncludeNetInterface[0], c.first) << c.name;
    EXPECT_STREQ(g_strIncludeNetInterface[c.count - 1], c.last) << c.name;
  }
  EXPECT_EQ(fgSetIncludeNames(nullptr), 0);
  EXPECT_EQ(g_nIncludeNetInterfaceCnt, 0);
}

TEST(GathrixSettings, InterfaceNameFilters) {
  struct Case {
    const char* include;  // null: none
    int ext;
    const char* name;
    int kept;
  } cases[] = {
      {nullptr, 1, "eth0:1", 1}, {nullptr, 0, "eth0:1", 0}, {nullptr, 0, "eth0", 1},
      {"eth", 1, "eth0", 1},     {"eth", 1, "eth0:1", 1},   {"eth", 1, "bond0", 0},
      {"eth,", 1, "bond0", 1},  // an empty include name begins every name
      {"orvt", 1, "orvt1", 1},
  };
  for (const Case& c : cases) {
    fgSetIncludeNames(c.include);
    g_nNetworkExtGather = c.ext;
    EXPECT_EQ(fgIfNameKept(c.name), c.kept) << (c.include ? c.include : "(none)") << " " << c.name;
  }
  fgSetIncludeNames(nullptr);
  g_nNetworkExtGather = 1;
}

}  // namespace
