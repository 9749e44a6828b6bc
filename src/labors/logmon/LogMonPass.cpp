// One pass of a text-log monitor thread: groups, reading, matching, events and statistics.
#include "labors/logmon/LogMonPass.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/Clock.h"
#include "labors/logmon/CLogLabor.h"
#include "labors/logmon/LogEventQueue.h"
#include "labors/logmon/LogIconv.h"
#include "labors/logmon/LogMonLog.h"
#include "labors/logmon/LogMonSettings.h"
#include "labors/logmon/LogThreadStats.h"

namespace {

// Matches of a line-mode pass after which a line is tried on the group's first row only.
constexpr int kMatchCap = 100;
// Bytes of one line-mode read: a line counts one pause step per piece.
constexpr unsigned long long kPiece = 255;
constexpr long kPauseUs = 200000;
// Seconds between two summaries of a row's statistics.
constexpr time_t kSummarySec = 59;

bool fgSameGroup(const _ST_LOGFILE_RUL_INFO& a, const _ST_LOGFILE_RUL_INFO& b) {
  return a.m_chCreateType == b.m_chCreateType && a.m_nLogType == b.m_nLogType &&
         std::strcmp(a.m_strLogFile, b.m_strLogFile) == 0;
}

// The first row's summary and idle time go to another row of its group.
void fgCopySummary(const _ST_LOGFILE_RUL_INFO& from, _ST_LOGFILE_RUL_INFO* to) {
  to->m_nThOldTime = from.m_nThOldTime;
  to->m_nThMaxReadCnt = from.m_nThMaxReadCnt;
  to->m_fThAvgReadCnt = from.m_fThAvgReadCnt;
  to->m_fThMaxGatherTime = from.m_fThMaxGatherTime;
  to->m_fThAvgGatherTime = from.m_fThAvgGatherTime;
  to->m_nThGatherUpdateFlag = from.m_nThGatherUpdateFlag;
}

}  // namespace

CLogMonPass::CLogMonPass(CLogOffsetHold* hold, CSelfFilterList* filter, CLogLabor* labor, const std::string& tempDir)
    : m_pclHold(hold), m_pclFilter(filter), m_pclLabor(labor) {
  m_clFollow.fSetTempDir(tempDir);
  m_clFollow.fSetOffsetHold(hold);
}

void CLogMonPass::fGroup(_ST_LOGFILE_RUL_INFO* row) {
  m_vGroup.clear();
  m_vGroup.push_back(row);
  for (_ST_LOGFILE_RUL_INFO* other = row->m_pstNext; other != nullptr; other = other->m_pstNext) {
    if (other->m_nGatherFlag != 1 && fgSameGroup(*row, *other)) m_vGroup.push_back(other);
  }
}

void CLogMonPass::fPause(long count) {
  m_nWaitCnt += count;
  if (m_nWaitCnt > g_nLogMonitorWaitCount) {
    m_nWaitCnt = 0;
    fgUSleep(kPauseUs);
  }
}

long CLogMonPass::fPass(CLogRULFileList* rows, const LogMonPassOptions& options, int passNo, int* queued) {
  m_stOptions = options;
  m_nWaitCnt = 0;
  m_nMatchCnt = 0;
  m_nConvCnt = 0;
  m_nQueued = 0;
  long lines = 0;
  if (queued != nullptr) *queued = 0;
  if (rows == nullptr) return 0;
  rows->fInitGatherFlag();
  const CLogLineReader::Sink sink = [this](const char* text, size_t kept, unsigned long long whole) {
    fLine(text, kept, whole);
  };
  for (_ST_LOGFILE_RUL_INFO* row = rows->fGetHeadNode(); row != nullptr; row = row->m_pstNext) {
    if (passNo == 1 || passNo == 50) {
      LOGMON_LOGN("info-%d[%d][%s][%d][%d][%llu][%s][%d],case[%d],ino[%lu]", options.m_nThreadId, row->m_nIndx,
                  row->m_strLogFile, static_cast<int>(row->m_chCreateType), row->m_nLogType, row->m_lOffSet,
                  row->m_strEncodeType, row->m_nPatternEncodeFlag, row->m_nUpperLowerCase, row->m_nInodeNum);
    }
    if (g_nLogMonitorRestartEventSaveFlag == 1 && row->m_nInvWriteFlag == -1 && m_pclLabor != nullptr) {
      row->m_nInvWriteFlag = 1;
      m_pclLabor->fWriteLogInvInfo(row);
    }
    const time_t now = fgClockNow();
    if (now - row->m_nThOldTime >= kSummarySec + 1 && row->m_nThGatherUpdateFlag == -1) {
      // Idle for a minute: the offset is saved again (holds released since are then respected
      // anew) and the statistics summed, for the row and the rest of its group.
      m_clFollow.fWriteLastOffset(row, row->m_lOffSet);
      row->m_nThOldTime = now;
      fSumCntTime(row);
      if (row->m_nGatherFlag != 1) {
        fGroup(row);
        for (size_t i = 1; i < m_vGroup.size(); ++i) {
          fgCopySummary(*row, m_vGroup[i]);
          m_clFollow.fWriteLastOffset(m_vGroup[i], m_vGroup[i]->m_lOffSet);
        }
      }
    }
    if (row->m_nGatherFlag == 1) continue;
    fGroup(row);

    const long long startUs = fgClockMonoUs();
    m_nLines = 0;
    int read = -1;
    if (g_strLinuxWtmpPath[0] != '\0' && std::strcmp(row->m_strLogFile, g_strLinuxWtmpPath) == 0) {
      // Login records: the follower makes the event texts itself; each holds its record.
      char oid[64];
      std::snprintf(oid, sizeof(oid), "4.16.1.10.%d", row->m_nIndx);
      const auto sinkRecord = [&](const char* text, unsigned long file, unsigned long long start,
                                  unsigned long long end) {
        if (m_pclHold != nullptr) m_pclHold->fHold(row->m_nIndx, file, start, end);
        if (fQapSetVb(oid, text, row->m_nPatternEncodeType, row->m_nIndx, end, file) == 1) {
          ++m_nQueued;
        } else if (m_pclHold != nullptr) {
          m_pclHold->fDrop(row->m_nIndx, file, end);
        }
      };
      read = m_clFollow.fWtmplogGather(row, sinkRecord) == 1 ? 1 : -1;
    } else {
      CLogLineReader::Pass pass;
      read = m_clFollow.fFollowPass(row, true, sink, &pass);
    }
    if (read != 1 && m_nLines == 0) {
      row->m_nGatherFlag = 1;
      fRecordPassStat(row, 0, 0.0f);
      row->m_nThReadSTime = fgClockNow();
      row->m_nThGatherUpdateFlag = -1;
      continue;
    }
    lines += m_nLines;
    const float seconds = static_cast<float>(fgClockMonoUs() - startUs) / 1e6f;
    fRecordPassStat(row, static_cast<int>(m_nLines), seconds);
    const time_t end = fgClockNow();
    if (end - row->m_nThOldTime > kSummarySec) {
      row->m_nThOldTime = end;
      fSumCntTime(row);
    }
    for (_ST_LOGFILE_RUL_INFO* member : m_vGroup) {
      if (member != row) {
        const bool moved = member->m_lOffSet != row->m_lOffSet;
        member->m_lLastGatherTime = row->m_lLastGatherTime;
        member->m_lOffSet = row->m_lOffSet;
        member->m_lLogFileModifyTime = row->m_lLogFileModifyTime;
        member->m_nDevNum = row->m_nDevNum;
        member->m_nInodeNum = row->m_nInodeNum;
        member->m_nHeadLen = row->m_nHeadLen;
        member->m_nHeadHash = row->m_nHeadHash;
        fgCopySummary(*row, member);
        if (moved) m_clFollow.fWriteLastOffset(member, member->m_lOffSet);
      }
      member->m_nGatherFlag = 1;
      member->m_nFirstFlag = 1;
    }
  }
  // Saved offsets catch up with holds released since they were written (a restart then repeats
  // nothing); files kept open for rows that left the list since the last pass are closed.
  m_vIndexes.clear();
  for (const _ST_LOGFILE_RUL_INFO* row = rows->fGetHeadNode(); row != nullptr; row = row->m_pstNext) {
    m_clFollow.fRefreshLastOffset(row);
    m_vIndexes.push_back(row->m_nIndx);
  }
  std::sort(m_vIndexes.begin(), m_vIndexes.end());
  m_clFollow.fKeepOnly(m_vIndexes);
  if (queued != nullptr) *queued = m_nQueued;
  return lines;
}

void CLogMonPass::fLine(const char* text, size_t kept, unsigned long long whole) {
  const bool lineMode = !m_stOptions.m_bBlockMode;
  fPause(lineMode ? static_cast<long>((whole + 1 + kPiece - 1) / kPiece) : 1);
  if (whole == 0) return;
  ++m_nLines;
  const unsigned long file = m_clFollow.fLineFile();
  const unsigned long long start = m_clFollow.fLineOffset();
  const unsigned long long end = start + whole + 1;
  const char* opened = m_vGroup.front()->m_strLogingFile;
  const char* line = text;
  size_t len = kept;
  for (_ST_LOGFILE_RUL_INFO* row : m_vGroup) {
    if (row != m_vGroup.front()) std::memcpy(row->m_strLogingFile, opened, std::strlen(opened) + 1);
    row->m_nExistFlag = 1;
    int grade = -1;
    if (m_clMatcher.fMatchRow(row, line, len, lineMode ? 0 : m_stOptions.m_nLowerMax, &grade) == 1) {
      if (lineMode && g_nLogEncodeQapFlag == 0 && g_nUtf8LogMonitorOn == 1 && row->m_nPatternEncodeFlag == 1) {
        if (row->m_pclIconv == nullptr) row->m_pclIconv = new (std::nothrow) CLogIconv();
        if (row->m_pclIconv != nullptr &&
            row->m_pclIconv->fConvert(row->m_strEncodeType, g_strIconvToCode, line, len, &m_strConvNext) == 1) {
          // The rows after this one see the converted line.
          m_strConv.swap(m_strConvNext);
          line = m_strConv.data();
          len = m_strConv.size();
        }
        if (++m_nConvCnt % (g_nLogSetVbWaitCnt > 0 ? g_nLogSetVbWaitCnt : 1) == 0) {
          LOGMON_LOGN("SetVb wait");
          fgUSleep(kPauseUs);
        }
      }
      const size_t cut = fSyslogCutLen(opened, m_stOptions.m_nSyslogNoPath, line, len);
      bool pass = true;
      if (g_nFilteringFlag == 1 && m_pclFilter != nullptr) {
        m_strText.assign(line + cut, len - cut);
        pass = m_pclFilter->fAddFilter(static_cast<long>(fgClockNow()), m_strText.c_str()) != -1;
      }
      if (pass) {
        fFormatEventText(grade, line + cut, len - cut, &m_strEvent);
        char oid[64];
        std::snprintf(oid, sizeof(oid), "4.16.1.10.%d", row->m_nIndx);
        while (m_pclSend != nullptr && m_fnNap && m_pclSend->fPendingCount() >= D_LOG_MAX_PENDING) {
          if (!m_fnNap(kPauseUs)) break;
        }
        if (m_pclHold != nullptr) m_pclHold->fHold(row->m_nIndx, file, start, end);
        if (fQapSetVb(oid, m_strEvent.c_str(), row->m_nPatternEncodeType, row->m_nIndx, end, file) == 1) {
          ++m_nQueued;
        } else if (m_pclHold != nullptr) {
          m_pclHold->fDrop(row->m_nIndx, file, end);
        }
        LOGMON_LOGN("%s COMPARE RESULT : TRUE(%llu)", row->m_strLogingFile, row->m_lOffSet);
        ++m_nMatchCnt;
      }
    }
    if (lineMode && m_nMatchCnt > kMatchCap) break;
  }
}
