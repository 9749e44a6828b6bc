// LogThreadStats: pass slots and their summary.
#include "labors/logmon/LogThreadStats.h"

int fRecordPassStat(_ST_LOGFILE_RUL_INFO* row, int lines, float seconds) {
  if (row == nullptr) return 0;
  const int slot = row->m_nThArrayIdx;
  if (slot < 0 || slot >= D_LOG_TH_STAT_SLOTS) return 0;
  row->m_nThArrReadCnt[slot] = lines;
  row->m_fThArrGatherTime[slot] = seconds;
  row->m_nThArrayIdx = slot + 1;
  return 1;
}

void fSumCntTime(_ST_LOGFILE_RUL_INFO* row) {
  if (row == nullptr) return;
  row->m_nThGatherUpdateFlag = 1;
  int used = 0;
  int maxLines = 0;
  float maxTime = 0.0f;
  double sumLines = 0.0;
  double sumTime = 0.0;
  for (int i = 0; i < D_LOG_TH_STAT_SLOTS; ++i) {
    if (row->m_nThArrReadCnt[i] < 0) continue;
    const int lines = row->m_nThArrReadCnt[i];
    const float seconds = row->m_fThArrGatherTime[i] < 0.0f ? 0.0f : row->m_fThArrGatherTime[i];
    if (used == 0 || lines > maxLines) maxLines = lines;
    if (used == 0 || seconds > maxTime) maxTime = seconds;
    sumLines += lines;
    sumTime += seconds;
    ++used;
  }
  if (used == 0) {
    row->m_nThMaxReadCnt = -1;
    row->m_fThMaxGatherTime = -1.0f;
    row->m_fThAvgReadCnt = -1.0f;
    row->m_fThAvgGatherTime = -1.0f;
  } else {
    row->m_nThMaxReadCnt = maxLines;
    row->m_fThMaxGatherTime = maxTime;
    row->m_fThAvgReadCnt = static_cast<float>(sumLines / used);
    row->m_fThAvgGatherTime = static_cast<float>(sumTime / used);
  }
  for (int i = 0; i < D_LOG_TH_STAT_SLOTS; ++i) {
    row->m_nThArrReadCnt[i] = -1;
    row->m_fThArrGatherTime[i] = -1.0f;
  }
  row->m_nThArrayIdx = 0;
}
