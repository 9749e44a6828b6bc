// A monitor row's pass statistics: slots filled up to their number, and the summary that
// empties them.
#include <gtest/gtest.h>

#include <vector>

#include "labors/logmon/CLogRULFileList.h"
#include "labors/logmon/LogThreadStats.h"

namespace {

_ST_LOGFILE_RUL_INFO* NewRow(CLogRULFileList& list) {
  EXPECT_EQ(1, list.fAddLogFile(1, "/var/log/app.log", 0, 0));
  return list.fGetNode(1);
}

TEST(LogThreadStats, SummaryOverUsedSlots) {
  struct Pass {
    int lines;
    float seconds;
  };
  struct {
    const char* name;
    std::vector<Pass> passes;
    int wantMax;
    float wantMaxTime, wantAvgLines, wantAvgTime;
  } cases[] = {
      {"no pass", {}, -1, -1.0f, -1.0f, -1.0f},
      {"one empty pass", {{0, 0.0f}}, 0, 0.0f, 0.0f, 0.0f},
      {"several", {{10, 0.5f}, {30, 0.25f}, {20, 1.5f}}, 30, 1.5f, 20.0f, 0.75f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CLogRULFileList list;
    _ST_LOGFILE_RUL_INFO* row = NewRow(list);
    ASSERT_NE(nullptr, row);
    row->m_nThGatherUpdateFlag = -1;
    for (const auto& p : c.passes) EXPECT_EQ(1, fRecordPassStat(row, p.lines, p.seconds));
    fSumCntTime(row);
    EXPECT_EQ(1, row->m_nThGatherUpdateFlag);
    EXPECT_EQ(c.wantMax, row->m_nThMaxReadCnt);
    EXPECT_FLOAT_EQ(c.wantMaxTime, row->m_fThMaxGatherTime);
    EXPECT_FLOAT_EQ(c.wantAvgLines, row->m_fThAvgReadCnt);
    EXPECT_FLOAT_EQ(c.wantAvgTime, row->m_fThAvgGatherTime);
    EXPECT_EQ(0, row->m_nThArrayIdx);
    for (int i = 0; i < D_LOG_TH_STAT_SLOTS; ++i) {
      EXPECT_EQ(-1, row->m_nThArrReadCnt[i]);
      EXPECT_FLOAT_EQ(-1.0f, row->m_fThArrGatherTime[i]);
    }
  }
}

TEST(LogThreadStats, FullSlotsRefuseMorePassesUntilSummed) {
  CLogRULFileList list;
  _ST_LOGFILE_RUL_INFO* row = NewRow(list);
  ASSERT_NE(nullptr, row);
  for (int i = 0; i < D_LOG_TH_STAT_SLOTS; ++i) ASSERT_EQ(1, fRecordPassStat(row, i, 0.01f));
  EXPECT_EQ(0, fRecordPassStat(row, 1000, 9.0f));
  fSumCntTime(row);
  EXPECT_EQ(D_LOG_TH_STAT_SLOTS - 1, row->m_nThMaxReadCnt);  // the refused pass left no trace
  EXPECT_FLOAT_EQ((D_LOG_TH_STAT_SLOTS - 1) / 2.0f, row->m_fThAvgReadCnt);
  EXPECT_EQ(1, fRecordPassStat(row, 5, 0.1f));
  EXPECT_EQ(0, fRecordPassStat(nullptr, 5, 0.1f));
  fSumCntTime(nullptr);
}

}  // namespace
