// LogMonPass: one pass of a text-log monitor thread over its rows: each group of rows on the
// same log read once, every line matched against every row of the group, and each matching line
// queued as an event that holds its row's saved offset until the event is out.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "labors/logmon/CLogFollow.h"
#include "labors/logmon/CLogRULFileList.h"
#include "labors/logmon/CSelfFilterList.h"
#include "labors/logmon/LogEventSend.h"
#include "labors/logmon/LogLineMatch.h"
#include "labors/logmon/LogOffsetHold.h"

class CLogLabor;

// Events waiting to be sent from which the monitor threads stop reading.
constexpr long D_LOG_MAX_PENDING = 100000;

// How one thread's passes read.
struct LogMonPassOptions {
  bool m_bBlockMode = false;  // LOGMONITOR_GATHERMODE 1: a pause counts lines, no conversion, no match cap
  size_t m_nLowerMax = 0;     // block mode: the longest lowered copy (the labor's m_nOutbufSize)
  int m_nSyslogNoPath = 0;    // SYSLOG_NAME_NOPATH_FLAG
  int m_nThreadId = 0;        // the thread's slot, in its log lines
};

// The reading state of one monitor thread: its follower, matcher and buffers, reused from pass to
// pass. Used by that thread only; the holds, the filter and the labor are shared and take their
// own locks (the labor is only asked to write state files, which touch nothing it shares).
class CLogMonPass {
 public:
  // hold: where events hold their rows' offsets (also what saved offsets respect); filter: the
  // repeated-line filter (null: none); labor: writes state files (null: none written); tempDir:
  // the folder of the saved offsets.
  CLogMonPass(CLogOffsetHold* hold, CSelfFilterList* filter, CLogLabor* labor, const std::string& tempDir);

  // One pass over rows (the thread's list, held by the caller for the whole pass), passNo the
  // thread's pass counter (1 to 100). Every row is handled once: a group (a row and the later
  // rows on the same name, create and log type) is read once. At the end every row's saved
  // offset is written again when holds released since change it. Returns the lines read;
  // *queued receives the events queued.
  long fPass(CLogRULFileList* rows, const LogMonPassOptions& options, int passNo, int* queued);

  CLogFollow* fFollow() { return &m_clFollow; }
  // Back-pressure: while send holds D_LOG_MAX_PENDING events or more, a matching line waits,
  // nap(microseconds) at a time, before its event is queued; the row's reading stops there
  // until the events go out. nap returns false to stop waiting (the thread is ending).
  void fSetBackPressure(const CLogEventSend* send, std::function<bool(long)> nap) {
    m_pclSend = send;
    m_fnNap = std::move(nap);
  }

 private:
  // One line of the group's file (text, kept bytes, whole length in the file).
  void fLine(const char* text, size_t kept, unsigned long long whole);
  // The row and its group's other rows, not yet handled, into m_vGroup.
  void fGroup(_ST_LOGFILE_RUL_INFO* row);
  // Counts toward LOGMONITOR_WAIT_COUNT; past it, restarts and pauses 200 ms.
  void fPause(long count);

  CLogFollow m_clFollow;
  CLogLineMatcher m_clMatcher;
  CLogOffsetHold* m_pclHold;       // not owned
  CSelfFilterList* m_pclFilter;    // not owned
  CLogLabor* m_pclLabor;           // not owned
  const CLogEventSend* m_pclSend = nullptr;  // not owned
  std::function<bool(long)> m_fnNap;
  LogMonPassOptions m_stOptions;   // of the current pass
  std::vector<_ST_LOGFILE_RUL_INFO*> m_vGroup;  // rows of the group being read
  std::string m_strConv;           // the converted line
  std::string m_strConvNext;       // where the next conversion goes (swapped with m_strConv)
  std::string m_strText;           // the text given to the filter
  std::string m_strEvent;          // the event text
  std::vector<int> m_vIndexes;     // the list's row indexes at the end of a pass, sorted
  long m_nWaitCnt = 0;             // pause count of the pass
  int m_nMatchCnt = 0;             // matches of the pass (line mode cap)
  int m_nConvCnt = 0;              // conversions of the pass
  long m_nLines = 0;               // lines of the group read in the pass
  int m_nQueued = 0;               // events queued in the pass
};
