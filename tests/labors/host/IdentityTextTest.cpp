// The text rules of the OS, server and PCI labors, by tables: newline cuts, the time-
// synchronisation and OS-version script lines, dmidecode's system record, uptime lines and PCI
// list lines.
#include <gtest/gtest.h>

#include <string>

#include "HostLaborTestUtil.h"
#include "labors/host/IdentityText.h"

namespace {

TEST(IdentityText, OnlyANewlineIsCut) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"1|0|5\n", "1|0|5"}, {"1|0|5", "1|0|5"}, {"\n", ""}, {"", ""}, {"a\n\n", "a\n"}, {"SP2 ", "SP2 "},
  };
  for (const Case& c : cases) {
    char line[32];
    std::snprintf(line, sizeof(line), "%s", c.in);
    EXPECT_EQ(fgCutNewline(line), std::strlen(c.out)) << c.in;
    EXPECT_STREQ(line, c.out);
  }
}

TEST(IdentityText, TimeSyncResultLine) {
  const std::string longText(100, 'x');
  struct Case {
    std::string line;
    int found;
    std::string result;
  } cases[] = {
      {"other text ZARV|synced 0.002\n", 1, "synced 0.002"},
      {"ZARV|chrony 10.0.0.1 stratum 3", 1, "chrony 10.0.0.1 stratum 3"},  // no newline: all kept
      {"ZARV|\n", 1, ""},
      {"ZARV|a ZARV|b\n", 1, "a ZARV|b"},
      {"ZARV|" + longText + "\n", 1, std::string(63, 'x')},
      {"synced 0.002\n", 0, ""},
      {"ZARV synced\n", 0, ""},
  };
  for (const Case& c : cases) {
    char out[64] = "stale";
    EXPECT_EQ(fgNtpQueryResult(c.line.c_str(), out, sizeof(out)), c.found) << c.line;
    EXPECT_EQ(out, c.result) << c.line;
  }
}

TEST(IdentityText, OsVersionLine) {
  struct Case {
    std::string line;
    int found;
    std::string version;
  } cases[] = {
      {"ZARV|CentOS Linux 7|\n", 1, "CentOS Linux 7"},
      {"ZARV|CentOS Linux 7\n", 0, ""},
      {"noise ZARV|Debian GNU/Linux 12 (bookworm)|tail\n", 1, "Debian GNU/Linux 12 (bookworm)"},
      {"ZARV||\n", 1, ""},
      {"PRETTY_NAME=x|\n", 0, ""},
      {"ZARV|" + std::string(300, 'v') + "|", 1, std::string(255, 'v')},
  };
  for (const Case& c : cases) {
    char out[256] = "stale";
    EXPECT_EQ(fgOsVersionText(c.line.c_str(), out, sizeof(out)), c.found) << c.line;
    EXPECT_EQ(out, c.version) << c.line;
  }
}

TEST(IdentityText, DmidecodeSystemRecord) {
  struct Case {
    const char* name;
    std::string text;
    int state;
    std::string vendor;
    std::string model;
    std::string serial;
  } cases[] = {
      {"a rack server's table", ReadFile(CaseFile("dmi-system", "dmidecode.dat")), 15, "Example Systems Inc.",
       "Rackline R740", "4XQ7H23"},
      {"a Handle line ends the record before its labels", ReadFile(CaseFile("dmi-handle-reset", "dmidecode.dat")), 0,
       "", "", ""},
      {"no firmware table", ReadFile(CaseFile("dmi-absent", "dmidecode.dat")), 0, "", "", ""},
      {"labels before any System Information line",
       "Handle 0x0001, DMI type 2, 8 bytes\n\tManufacturer: Board\nSystem Information\n\tProduct Name: M\n", 5, "",
       "M", ""},
      {"a record without serial number, then another record",
       "System Information\n\tManufacturer: V\n\tProduct Name: M\nHandle 0x0002, DMI type 3\n"
       "\tSerial Number: S\n",
       0, "V", "M", ""},
      {"an empty value and a value of blanks", "System Information\n\tManufacturer:\n\tProduct Name:   \t \n", 7,
       "", "", ""},
      {"no final newline", "System Information\n\tManufacturer: V\t", 3, "V", "", ""},
      {"values cut to 127 characters", "System Information\n\tManufacturer: " + std::string(300, 'm') + "\n", 3,
       std::string(127, 'm'), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ST_DMI_SYSTEM dmi;
    EXPECT_EQ(fgParseDmiSystem(c.text.data(), c.text.size(), &dmi), c.state);
    EXPECT_EQ(dmi.m_strVendor, c.vendor);
    EXPECT_EQ(dmi.m_strModel, c.model);
    EXPECT_EQ(dmi.m_strSerial, c.serial);
  }
}

TEST(IdentityText, UptimeScriptLine) {
  struct Case {
    const char* line;
    int ok;
    unsigned int seconds;
  } cases[] = {
      {"1|0|0\n", 1, 86400},
      {"0|0|5\n", 1, 300},
      {"1|0|5", 1, 86700},  // the last line without a newline keeps its minutes
      {"0|1|17\n", 1, 4620},
      {"3\n", 1, 259200},
      {"-1|0|5\n", 1, 300},
      {"60000|0|0\n", 1, 0xFFFFFFFFu},  // beyond 2^32-1 seconds
      {"1 day|0|0\n", 0, 0},
      {"up 5 min\n", 0, 0},
      {"\n", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    unsigned int seconds = 7;
    EXPECT_EQ(fgParseUptimeLine(c.line, &seconds), c.ok) << c.line;
    EXPECT_EQ(seconds, c.seconds) << c.line;
  }
}

TEST(IdentityText, PciListLine) {
  struct Case {
    std::string line;
    int ok;
    unsigned int num;
    std::string type, third, name;
  } cases[] = {
      {"1::Ethernet controller::0::Example NIC", 1, 1, "Ethernet controller", "UNKNOWN", "Example NIC"},
      {"12::VGA compatible controller::rev1::Example VGA", 1, 12, "VGA compatible controller", "rev1", "Example VGA"},
      {"3::::0::N", 1, 3, "UNKNOWN", "UNKNOWN", "UNKNOWN"},
      {"4::" + std::string(200, 't') + "::" + std::string(20, '3') + "::" + std::string(300, 'n'), 1, 4,
       std::string(127, 't'), std::string(15, '3'), std::string(255, 'n')},
      {"5::Bridge::0", 0, 5, "Bridge", "UNKNOWN", "UNKNOWN"},
      {"6::Bridge::0::Name::extra", 0, 6, "Bridge", "UNKNOWN", "Name"},
      {"0::Bridge::0::Name", 0, 0, "Bridge", "UNKNOWN", "Name"},
      {"-2::Bridge::0::Name", 0, 0, "Bridge", "UNKNOWN", "Name"},
      {"x1::Bridge::0::Name", 0, 0, "Bridge", "UNKNOWN", "Name"},
      {"2147483648::Bridge::0::Name", 0, 0, "Bridge", "UNKNOWN", "Name"},
      {"2147483647::Bridge::0::Name", 1, 2147483647u, "Bridge", "UNKNOWN", "Name"},
      {"::Bridge::0::Name", 0, 0, "Bridge", "UNKNOWN", "Name"},
  };
  for (const Case& c : cases) {
    ST_PCI_ROW row;
    EXPECT_EQ(fgParsePciLine(c.line.c_str(), &row), c.ok) << c.line;
    EXPECT_EQ(row.m_uNum, c.num) << c.line;
    EXPECT_EQ(row.m_strType, c.type) << c.line;
    EXPECT_EQ(row.m_strThird, c.third) << c.line;
    EXPECT_EQ(row.m_strName, c.name) << c.line;
  }
}

}  // namespace
