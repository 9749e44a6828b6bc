// The VMware labor's text rules by tables: line walking, the tokenizer's split, the keywords a
// performance line holds, CPU numbers, fractions, the line reader of the performance files, the index of machine names, and the lines of the
// machine list, the NIC probe and the quoted "key="value"" files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "labors/host/virt/VMWareLineReader.h"
#include "labors/host/virt/VMWareText.h"
#include "support/TempDir.h"

namespace {

std::string Joined(const std::string& text, char mark) {
  std::string_view pieces[8];
  const size_t n = fgVmSplit(text, mark, pieces, 8);
  std::string out = std::to_string(n) + ":";
  for (size_t i = 0; i < n && i < 8; ++i) out += "[" + std::string(pieces[i]) + "]";
  return out;
}

TEST(VMWareText, SplitAsTheAgentsTokenizer) {
  const struct {
    const char* text;
    const char* pieces;
  } cases[] = {
      {"a,b", "2:[a][b]"},        {",,a,,b", "3:[][a][b]"},  {"a,b,", "3:[a][b][]"},
      {"a,,,", "2:[a][]"},        {"", "1:[]"},              {",", "2:[][]"},
      {"\"ds1\"", "3:[][ds1][]"}, {"abc", "1:[abc]"},
  };
  for (const auto& c : cases) {
    const char mark = std::string(c.text).find('"') != std::string::npos ? '"' : ',';
    EXPECT_EQ(Joined(c.text, mark), c.pieces) << c.text;
  }
}

TEST(VMWareText, LinesLoseOnlyTheirNewline) {
  const std::string text = "one\r\n\ntwo \nlast";
  std::vector<std::string> lines;
  size_t pos = 0;
  std::string_view line;
  while (fgVmNextLine(text, &pos, &line)) lines.emplace_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one\r", "", "two ", "last"}));
}

TEST(VMWareText, LineReaderCutsOnlyNewlines) {
  // A small buffer, so lines longer than it and lines split across reads are met.
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"one\r\n\ntwo \nlast", {"one\r", "", "two ", "last"}},
      {"", {}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
      {"abcdefghijklmnop\nq\nrstuvwxyz", {"abcdefghijklmnop", "q", "rstuvwxyz"}},
      {"abc\ndefgh\n", {"abc", "defgh"}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.write("perf.dat", c.text);
    CVmLineReader reader(4);
    ASSERT_TRUE(reader.fOpen(path.c_str())) << c.text;
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.fNext(&line)) lines.emplace_back(line);
    EXPECT_EQ(lines, c.lines) << c.text;
    EXPECT_FALSE(reader.fNext(&line)) << c.text;
  }
  CVmLineReader missing;
  EXPECT_FALSE(missing.fOpen(dir.file("none.dat").c_str()));
  std::string_view line;
  EXPECT_FALSE(missing.fNext(&line));
}

TEST(VMWareText, FractionsReadToTheDoubleStrtodGives) {
  const char* cases[] = {
      "0.1",   "12.50",  "-3.25", "+7",     ".5",    "5.",      "69%",       " 42.0",   "0.000001",
      "1e3",   "1.5e",   "0x10",  "inf",    "abc",   "",        "-",         "+.",      "-0",
      "123456789.123456789",   "9007199254740993.5",  "0.12345678901234567890123456",
      "99.99|1.0", "3.14159265358979323846", "1.7976931348623157e308",
  };
  for (const char* text : cases) {
    const double want = std::strtod(text, nullptr);
    const double got = fgVmFraction(text);
    EXPECT_EQ(std::memcmp(&want, &got, sizeof(double)), 0) << text << " " << want << " " << got;
  }
  // Only the given characters are read, whatever follows them.
  EXPECT_EQ(fgVmFraction(std::string_view("12.5678", 4)), 12.5);
}

TEST(VMWareText, KeywordsOfAPerformanceLine) {
  const struct {
    const char* line;
    std::vector<int> keys;
  } cases[] = {
      {"Overcommit15M:0.05", {kVmOvercommit15M}},
      {"Physical Cpu(_Total):20.13", {kVmPhysicalCpu, kVmPhysicalCpuTotal}},
      {"COSidle:95.10", {kVmCOSidle}},
      {"\"\\\\h\\Group Cpu(1:COSusr)\\% Idle\"|3", {kVmCOSusr, kVmIdle}},
      {"\"\\\\h\\Network Port(v:1:a)\\% Received Packets Dropped\"|1", {kVmRxDropped}},
      {"\"\\\\h\\Network Port(v:1:a)\\Packets Received/sec\"|1", {kVmPacketsRx}},
      {"MEMCTLmax:1 MEMCTLcurr:2", {kVmMEMCTLcurr, kVmMEMCTLmax}},
      {"cosusr:1 idle Physical cpu", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    uint64_t expected = 0;
    for (int k : c.keys) expected |= uint64_t{1} << k;
    EXPECT_EQ(fgVmPerfKeys(c.line), expected) << c.line;
  }
  for (int k = 0; k < kVmPerfKeyCount; ++k) EXPECT_NE(fgVmPerfKeys(fgVmPerfKeyText(k)) & (uint64_t{1} << k), 0u) << k;
  // Where each key first stands, wherever the line puts it (long lines are scanned in blocks).
  const struct {
    std::string line;
    int key;
  } places[] = {
      {"Touched MBytes", kVmTouched},
      {std::string(15, 'x') + "Idle Idle", kVmIdle},
      {std::string(31, ' ') + "COSswapW:1", kVmCOSswapW},
      {"\"\\\\esx01\\Group Memory(1001:vm1)\\Touched MBytes\"|512.00", kVmTouched},
      {std::string(40, 'a') + "MEMCTLmax MEMCTLmax", kVmMEMCTLmax},
  };
  for (const auto& p : places) {
    size_t at[kVmPerfKeyCount] = {};
    EXPECT_NE(fgVmPerfKeys(p.line, at) & (uint64_t{1} << p.key), 0u) << p.line;
    EXPECT_EQ(at[p.key], p.line.find(fgVmPerfKeyText(p.key))) << p.line;
  }
  // A capital at the very end of a line begins no key.
  EXPECT_EQ(fgVmPerfKeys(std::string_view("Idle", 1)), 0u);
}

TEST(VMWareText, CpuNumberOfALine) {
  const struct {
    const char* line;
    int count, cpu;
  } cases[] = {
      {"Physical Cpu(3):12.5", 4, 3},  {"Physical Cpu(3):12.5", 3, -1}, {"Physical Cpu(0):1", 1, 0},
      {"Physical Cpu(10):1", 4, -1},   {"Physical Cpu(10):1", 11, 10},  {"Physical Cpu(03):1", 4, -1},
      {"Physical Cpu(_Total):1", 4, -1}, {"Physical Cpu(1", 4, -1},     {"Physical Cpu(2) Physical Cpu(1)", 4, 1},
      {"Physical Cpu(99999999999):1", 4, -1}, {"Physical Cpu(1):1", 0, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(fgVmCpuNumber(c.line, c.count), c.cpu) << c.line << " " << c.count;
}

TEST(VMWareText, LongestListedNameATextEndsWith) {
  CVmNameIndex index;
  index.fAdd("web1", 0);
  index.fAdd("aweb1", 1);
  index.fAdd("b1", 2);
  index.fAdd("web1", 3);  // listed twice: the first keeps the name
  index.fAdd("", 4);
  const struct {
    const char* text;
    bool colon;
    int value;
  } cases[] = {
      {"Port(v:1:aweb1", false, 1}, {"Port(v:1:web1", false, 0}, {"Port(v:1:xweb1", false, 0},
      {"Group Cpu(9:aweb1", true, 1}, {"Group Cpu(9:xweb1", true, -1}, {"Group Cpu(9:web1", true, 0},
      {"web1", true, -1}, {"web1", false, 0}, {"b1", false, 2}, {"", false, -1}, {"web2", false, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(index.fLongestSuffix(c.text, c.colon), c.value) << c.text << " " << c.colon;
  const size_t nodes = index.fNodeCount();
  index.fClear();
  EXPECT_EQ(index.fLongestSuffix("web1", false), -1);
  EXPECT_EQ(index.fNodeCount(), 1u);
  EXPECT_GT(nodes, 1u);

  // Many names ending alike: their common node finds its children through a table, names
  // added after it was made included.
  CVmNameIndex many;
  const char* names[] = {"b1", "c1", "d1", "e1", "f1", "g1", "xg1", "h1"};
  for (int i = 0; i < 8; ++i) many.fAdd(names[i], i);
  const struct {
    const char* text;
    int value;
  } endings[] = {{"Port(v:1:b1", 0}, {"Port(v:1:g1", 5}, {"Port(v:1:xg1", 6}, {"Port(v:1:yg1", 5},
                 {"Port(v:1:h1", 7}, {"Port(v:1:i1", -1}, {"Port(v:1:1", -1}};
  for (const auto& e : endings) EXPECT_EQ(many.fLongestSuffix(e.text, false), e.value) << e.text;
}

TEST(VMWareText, MachineListLines) {
  const struct {
    const char* line;
    int taken, id;
    const char* name;
  } cases[] = {
      {"112 web1", 1, 112, "web1"},  {"  7\tdb two", 1, 7, "db"},  {"9", 1, 9, "UNKNOWN"},
      {"", 0, 0, ""},                {"   ", 0, 0, ""},             {"x name", 1, 0, "name"},
      {"1 0123456789012345678901234567890123456789012345678901234567890123456789", 1, 1,
       "012345678901234567890123456789012345678901234567890123456789012"},
  };
  for (const auto& c : cases) {
    ST_VM_ENTRY entry;
    EXPECT_EQ(fgVmEntryLine(c.line, &entry), c.taken) << c.line;
    EXPECT_EQ(entry.m_nId, c.id) << c.line;
    EXPECT_STREQ(entry.m_strName, c.name) << c.line;
  }
}

TEST(VMWareText, QuotedValues) {
  const struct {
    const char* line;
    const char* add;
    int found;
    const char* value;
  } cases[] = {
      {"path=\"ds1\"", "", 1, "ds1"},
      {"path = \"ds1\"", "", 1, ""},
      {"path=ds1", "", 0, "-"},
      {"path", "", 0, "-"},
      {"ethernet0.generatedAddress=\"00:50:56:aa:00:01\"", ",", 1, "00:50:56:aa:00:01"},
      {"ethernet0.generatedAddress=", ",", 0, "-"},
      {"a=\"b=c\"", "", 1, "b=c"},
  };
  for (const auto& c : cases) {
    char out[8] = "-";
    char wide[64] = "-";
    EXPECT_EQ(fgVmQuotedValue(c.line, c.add, wide, sizeof(wide)), c.found) << c.line;
    EXPECT_STREQ(wide, c.value) << c.line;
    fgVmQuotedValue(c.line, c.add, out, sizeof(out));
    EXPECT_EQ(std::string(out), std::string(c.value).substr(0, 7)) << c.line;
  }
}

TEST(VMWareText, HostHardwareLines) {
  ST_VM_HOST host;
  EXPECT_EQ(fgVmParseHost("VENDOR:Dell Inc.\nLOGICPU:8\nMemSize:99999999999999999999\nPHYCPU\nTYPE:x86_64\n"
                          "model:" + std::string(40, 'm') + "\nnothing:here\n",
                          &host),
            5);
  EXPECT_STREQ(host.m_strVendor, "Dell Inc.");
  EXPECT_EQ(host.m_nLogiCpu, 8);
  EXPECT_EQ(host.m_nPhyCpu, 1);
  EXPECT_EQ(host.m_llMemBytes, 9223372036854775807LL);
  EXPECT_EQ(fgVmMemMB(host.m_llMemBytes), 2147483647LL);
  EXPECT_EQ(std::string(host.m_strCpuModel), std::string(31, 'm'));
  EXPECT_STREQ(host.m_strCpuType, "x86_64");
  EXPECT_EQ(fgVmMemMB(-1), -1);
  EXPECT_EQ(fgVmMemMB(8589934592LL), 8192);
}

}  // namespace
