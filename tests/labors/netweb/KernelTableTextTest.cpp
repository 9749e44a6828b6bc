// The OS table and IPC summary result lines, by tables: field counts, a trailing "|", words,
// and the IPC rates computed from the counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "labors/netweb/KernelTableText.h"

namespace {

TEST(KernelTableText, OsTableLines) {
  const std::string thirteen = "1|2|3|4|5|6|7|8|9|10|11|12|13";
  struct Case {
    std::string line;
    int result;
    int taken;  // values set from the line
  } cases[] = {
      {"ZARVZARV|" + thirteen + "\n", 0, 13},
      {"ZARVZARV|" + thirteen, 0, 13},
      {"ZARVZARV|" + thirteen + "|\n", -1, 13},  // the line end after a last "|" is a fourteenth field
      {"ZARVZARV|1|2|3|4|5|6|7|8|9|10|11|12|word\n", -1, 12},
      {"ZARVZARV|1|2||4|5|6|7|8|9|10|11|12|13\n", -1, 2},
      {thirteen + "\n", -1, 0},
  };
  ST_OS_TABLE big;
  ASSERT_EQ(fgParseOsTableLine("ZARVZARV|0|0|0|0|0|0|0|1|2|3|0|4|9223372036854775807\n", &big), 0);
  EXPECT_EQ(big.m_nValue[12], 2147483647);  // held to the range of int
  for (const Case& c : cases) {
    ST_OS_TABLE t;
    EXPECT_EQ(fgParseOsTableLine(c.line.c_str(), &t), c.result) << c.line;
    for (int i = 0; i < 13; ++i) EXPECT_EQ(t.m_nValue[i], i < c.taken ? i + 1 : 0) << c.line << " field " << i;
  }
}

TEST(KernelTableText, IpcsLinesAndRates) {
  struct Case {
    const char* line;
    int result;
    float msgq, shm, sem;
    int semUsed;
  } cases[] = {
      {"99.0|0|0|16|2|5|32|4096|128|5\n", 0, 50.0f, 100.0f * 2 / 4096, 5.0f / 128 * 100, 5},
      {"0|0|0|3||0|0|8|1|1|0\n", 0, 37.5f, 0.0f, 0.0f, 0},  // a run of "|" is one separator
      {"0|0|0|1|1|0|0|0|0|7\n", 0, 100.0f, 100.0f, 0.0f, 7},  // count above a maximum of 0
      {"0|0|0|1|1|0|0|0|0|7|\n", -1, 0.0f, 0.0f, 0.0f, 7},
      {"msgq|shm|sem|a|b|c|d|e|f|g\n", -1, 0.0f, 0.0f, 0.0f, -99},
      {"1|2|3|4|5|6|7|8|9\n", -1, 1.0f, 2.0f, 3.0f, -99},  // the fields taken stay
  };
  for (const Case& c : cases) {
    ST_IPCS_RESULT r;
    r.m_nSemUsed = -99;
    EXPECT_EQ(fgParseIpcsLine(c.line, &r), c.result) << c.line;
    EXPECT_FLOAT_EQ(r.m_fMsgQRate, c.msgq) << c.line;
    EXPECT_FLOAT_EQ(r.m_fShmRate, c.shm) << c.line;
    EXPECT_FLOAT_EQ(r.m_fSemRate, c.sem) << c.line;
    EXPECT_EQ(r.m_nSemUsed, c.semUsed) << c.line;
  }
}

}  // namespace
