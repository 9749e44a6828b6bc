// CLogRegexLabor: the regular-expression log monitor labor, code "4.58": monitor items set by
// managers as JSON texts, a check of an expression against a sample line, the monitor thread
// that reads each item's log and matches its lines, and the events it sends to the managers.
#pragma once

#include <pthread.h>

#include <atomic>
#include <ctime>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "labors/logmon/CLogFollow.h"
#include "labors/logmon/LogRegex.h"
#include "unit/CLaborAbstract.h"
#include "unit/CLaborLinks.h"

class CQapData;

// Grades one item may hold, in "logpattern" and "logpatternEx" together.
constexpr int D_LOGREGEX_GRADE_MAX = 6;
// The largest event message a pass sends at once; more bindings go in further messages.
constexpr int D_LOGREGEX_EVENT_BYTES = 4 * 1024 * 1024;

// One grade set of an item: its grades, thresholds and expressions, each expression compiled
// when the item is loaded. Owned by its item; read by the monitor thread during a pass and
// changed only by the gather pass between passes.
struct _ST_LOG_PATTERN {
  int m_nIndx = 0;
  int m_nGradeCnt = 0;
  int m_nCompare = 0;  // numeric comparison 1 to 8; 0 for a six-key item
  int m_nFaultGrade[D_LOGREGEX_GRADE_MAX] = {};
  int m_nCompareValue[D_LOGREGEX_GRADE_MAX][2] = {};
  char m_strPattern[D_LOGREGEX_GRADE_MAX][2048] = {};
  char m_strRegex[1024] = {};
  // The compiled m_strPattern of each grade (string items) and m_strRegex (numeric items);
  // an expression that failed to compile is kept with its message and skipped.
  CLogRegex m_clPattern[D_LOGREGEX_GRADE_MAX];
  CLogRegex m_clRegex;
  // Bit i: the failed compile of grade i (bit 6: of m_strRegex) was logged in this pass.
  unsigned int m_nFailLogged = 0;
};

// One monitored file. Owned by the labor's map; its reading state is the monitor thread's
// during a pass, its settings the gather pass's between passes.
struct _ST_LOGREGEXMONITOR_INFO {
  int m_nLogMonitorStatus = 1;  // 1 the last pass read the file, 0 it did not
  char m_strLogFile[1024] = {};
  char m_strLogingFile[1024] = {};
  long m_lOffSet = 0;
  int m_nOffSetFlag = 1;
  long m_lLastGatherTime = 0;
  long m_lLogFileModifyTime = 0;
  int m_nMonitorType = 0;  // 1 numeric, else string
  int m_nCreateType = 0;   // 2 newest file matching the name
  int m_nLogType = 0;      // 0 new lines, 1 whole file on change, 2 whole file first
  int m_nFileConvertFlag = 0;
  char* m_pstrLogPattern = nullptr;
  char* m_pstrLogPatternEx = nullptr;
  int m_nFirstFlag = 0;
  std::list<_ST_LOG_PATTERN*> m_LogPatternList;
  // The configured and the resolved name of the last pass, to see a new file under an
  // unchanged "logfile".
  std::string m_strLastConfigured;
  std::string m_strLastResolved;
};

// Owns the items, the grade sets, the queued SET texts and the event message in hand-over.
// Threads: fSetOID, fCheckOID and fTAVGatherStart run on the agent's main thread; the monitor
// thread reads and advances the items during its passes. The hand-over fields (m_nGatherEnd,
// m_nVBUpdateEnd, m_nDataSendFlag, m_pclQapData, m_nGeneration) are guarded by m_mtxHand; the
// items are touched by a monitor thread only while it holds m_mtxWork, which the gather pass
// takes (without waiting) to change them. The queued lists are the main thread's alone.
class CLogRegexLabor : public CLaborAbstract, public CLaborTcpLink, public CLaborPropLink {
 public:
  CLogRegexLabor();
  ~CLogRegexLabor() override;
  CLogRegexLabor(const CLogRegexLabor&) = delete;
  CLogRegexLabor& operator=(const CLogRegexLabor&) = delete;

  // The gather pass: sends a finished pass's events, refreshes the items' bindings, applies
  // queued deletions then additions, starts or replaces the monitor thread. 1.
  int fTAVGatherStart(CQapData* msg) override;
  // Nothing to gather: 0.
  int fINVGatherStart(CQapData*) override { return 0; }
  // 1 with the binding when the table holds oid; 0 for a known item or a leading part of one
  // (at most eight characters); -1 otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // A SET of an item (action, index, item text) or an expression check. 1 queued or checked;
  // -1 refused (the answer then carries the three items as NULL).
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Loads one item text (mode 2). 1 installed; -1 refused, the map unchanged (logged).
  int fLogRegexLoad(int mode, const char* text);
  // Takes the grade set of index and its bindings away; the item leaves the map when remove is
  // 1 and it has no grade set left. An unknown index changes nothing.
  void fLogRegexRelease(int index, int remove);
  // Frees every item.
  void fLogRegexRelease();
  // Tries "<expression> 03 1F '|' <sample>": 1 with "TRUE" in result on a match; -1 with the
  // reason in result (at most 1023 characters) otherwise.
  int fRegexCheck(const char* text, char* result);

  // Seconds without a sign of life after which the gather pass replaces the monitor thread.
  void fSetThreadCheckWaitTime(int seconds) { m_nThreadCheckWaitTime = seconds; }

  // Number of items (main thread).
  int fGetItemCount() const { return static_cast<int>(m_LogRegexMap.size()); }

  // --- the monitor side (CLogRegexMonitor.cpp) ---
  // Reads one item's new lines and matches them; events are appended to events. The number of
  // events, 0 when nothing was read, -1 when the file cannot be opened.
  int fStringCompare(_ST_LOGREGEXMONITOR_INFO* item, CQapData* events);
  int fNumericalCompare(_ST_LOGREGEXMONITOR_INFO* item, CQapData* events);
  // One item's step of a pass: its current name (dated, newest matching file), then its read;
  // the status and time of the pass are stored in the item. The reader's answer, -1 when the
  // name could not be worked out.
  int fMonitorItem(_ST_LOGREGEXMONITOR_INFO* item, CQapData* events);
  // Refreshes the answer bindings of item for status 1 or 0.
  void fUpdateLogVB(_ST_LOGREGEXMONITOR_INFO* item, int status);
  // Sends events to every manager with its event flag set. The number of managers reached.
  int fSendResult(CQapData* events);
  // Hands message to the TCP manager unit for the master agent; the unit's answer.
  int fSendQapData(CQapData* message);

 private:
  using ItemKey = std::pair<unsigned int, int>;  // (hash of the index text, index)
  struct ParsedItem;

  static ItemKey fItemKey(int index);
  // Sets or adds a binding of the answer table (gather flag 3).
  void fPutVB(const char* item, int index, char type, const void* value, int length);
  void fPutUnsigned(const char* item, int index, unsigned int value);
  void fPutText(const char* item, int index, const char* text);
  // The configured name while the current one is shorter than two characters.
  static const char* fShownName(const _ST_LOGREGEXMONITOR_INFO* item);
  int fParseItem(const char* text, ParsedItem* parsed);
  int fBuildGrades(const ParsedItem& parsed, _ST_LOG_PATTERN* set);
  void fFreeItem(_ST_LOGREGEXMONITOR_INFO* item);
  void fUpdateAll();

  // Monitor thread.
  void fStartThread(bool replace);
  void fMonitorLoop(unsigned long generation);
  bool fStale(unsigned long generation);
  // Naps ms milliseconds, refreshing the sign of life; false when the thread was replaced.
  bool fNap(unsigned long generation, int ms);
  // Current name, start position and the lines of one item, each handed to match.
  int fReadItem(_ST_LOGREGEXMONITOR_INFO* item, const char* who, const CLogLineReader::Sink& match);
  int fFilePointSeek(_ST_LOGREGEXMONITOR_INFO* item, int fd, unsigned long long* start);
  int fLogFileOpen(char* name);
  // Appends one event binding, moving to a new message when the current one is full.
  void fAddEvent(CQapData* events, int index, int grade, const char* line, size_t length);
  // Logs a failed compile of slot (6: the numeric expression) once per pass.
  void fLogCompileFailure(const char* who, _ST_LOG_PATTERN* set, int slot, const CLogRegex& regex);
  // Logs a failed match by its code.
  void fLogMatchFailure(const char* who, int code);

 public:
  int m_nLogType = 0;
  time_t m_nFilterTime = 0;
  char m_strSplit[2][4] = {};
  int m_nGatherEnd = 0;
  int m_nVBUpdateEnd = 1;
  std::list<char*> m_LogSetAddList;
  std::list<int> m_LogSetDelList;
  int m_nSyncFlag = 0;
  int m_nThreadFlag = 0;
  int m_nDataSendFlag = 0;
  CQapData* m_pclQapData = nullptr;
  std::atomic<long long> m_nLocalTime{0};  // the monitor thread's last clock reading of a name
  int m_nJsonLoadFlag = 0;
  char m_strCurrentDir[1024] = {};
  std::map<ItemKey, _ST_LOGREGEXMONITOR_INFO*> m_LogRegexMap;
  std::atomic<time_t> m_ThreadSaveTime{0};
  pthread_t m_nThreadID = 0;

 private:
  int m_nThreadCheckWaitTime = 180;
  std::mutex m_mtxHand;
  std::mutex m_mtxWork;
  unsigned long m_nGeneration = 0;
  std::atomic<bool> m_bStop{false};
  std::vector<std::thread> m_vThreads;  // every monitor thread started, joined at destruction
  // Messages of a pass beyond the first, when its events passed D_LOGREGEX_EVENT_BYTES; sent
  // with it.
  std::vector<std::unique_ptr<CQapData>> m_vMoreEvents;
  std::vector<std::unique_ptr<CQapData>> m_vPassMore;  // the monitor thread's, during a pass
  CLogFollow m_clFollow;
  CLogLineReader m_clReader;
  CLogRegexBlock m_clBlock;  // the monitor thread's match block
  size_t m_nPassBytes = 0;    // bytes of event bindings in the pass's last message
};
