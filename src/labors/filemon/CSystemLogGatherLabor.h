// CSystemLogGatherLabor: the system-log and last-login labor, code "4.52": it follows the su
// log and the system log and sends each new line as an event binding, and sends the users seen
// in new wtmp records with the time of their latest record as one more binding.
#pragma once

#include <ctime>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "unit/CLaborAbstract.h"

// One followed log.
struct _ST_SYSTEMLOG_LIST {
  int m_nIndx = 0;                // 1 su log, 2 system log
  std::string m_strLogingFile;    // path of the followed file
  long m_lOffSet = 0;             // bytes read up to here
  long m_lLastGatherTime = 0;     // time of the last pass over the row
  long m_lLogFileModifyTime = 0;  // modification time at the last pass
  char m_chCreateType = 1;        // 1: the path names the file; 0: directory and name pattern
  int m_nLogType = 0;             // 0: growing log from its end; 1: read whole each pass; 2: growing from its start
  int m_nFirstFlag = 0;           // 0 until the first pass has positioned the row
  int m_nGatherFlag = 0;          // 1 once the row was handled in the current pass
  std::string m_strLogNameType;   // "SULOG" or "SYSTEMLOG"
};

// The followed logs in the order they were added. Main thread only.
class CSystemLogList {
 public:
  // Adds a row with offset 0, times 0 and flags 0. Returns the row count.
  int fAddLogFile(int index, const char* path, char createType, int logType, const char* nameType);
  void fInitGatherFlag();
  int fGetLogFileCount() const { return static_cast<int>(m_vRows.size()); }
  // The row at position pos (1 the first), or null.
  _ST_SYSTEMLOG_LIST* fGetLogFile(int pos);

 private:
  std::vector<_ST_SYSTEMLOG_LIST> m_vRows;
};

// One user of the wtmp records, with the time of the user's latest record.
struct _ST_LASTLOGOUT_INFO {
  std::string m_strUserName;
  std::string m_strLogTime;  // "%04d:%02d:%02d-%02d:%02d:%02d", local time
  long m_lCLogTime = 0;
};

// Users in the order of their latest record; a user seen again moves to the end. Keyed by the
// exact user name, so each record costs a hash lookup and no walk. Main thread only.
class CLastLogoutList {
 public:
  // Removes the user's earlier entry and appends a new one. 1.
  int fAddLinkedList(const char* user, long time, const char* timeText);
  int fGetLinkedListCnt() const { return static_cast<int>(m_lsUsers.size()); }
  const std::list<_ST_LASTLOGOUT_INFO>& fGetList() const { return m_lsUsers; }

 private:
  std::list<_ST_LASTLOGOUT_INFO> m_lsUsers;
  std::unordered_map<std::string, std::list<_ST_LASTLOGOUT_INFO>::iterator> m_mapIndex;
};

// Owns the row list and the wtmp read position. Main thread only (the gather unit's round).
class CSystemLogGatherLabor : public CLaborAbstract {
 public:
  // A pass stops adding lines at this many bytes of line values, or after this many pauses
  // of the read loop; the rest is read on the next pass.
  static constexpr long kPassValueMax = 4L * 1024 * 1024;
  static constexpr int kPassPauseMax = 10;

  CSystemLogGatherLabor();

  // With the gather flag set: the first call adds the two rows; every call clears the last
  // performance-gather stamp so the next performance gather runs at once. 1.
  int fINVGatherStart(CQapData*) override;
  // The pass: new log lines and the last logins, appended to event. 1 when it ran or the gather
  // flag is 0; 0 when skipped for the minimum time.
  int fTAVGatherStart(CQapData* event) override;
  // The table stays empty: 0 for "4.52.1.0" or a leading part of it, -1 otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Refuses every SET and touches nothing: 0.
  int fSetOID(CQapData*, int, int*, CQapData*) override { return 0; }

  // Adds the su log and system log rows. 0.
  int fAddLogData();
  // Positions the open row file fd; *limit is the file size found then. 1 new data, -1 nothing
  // to read or an error.
  int fFilePointSeek(_ST_SYSTEMLOG_LIST* row, int fd, long* limit);
  // For a directory-and-pattern row: opens the newest matching file, its path in *path. The
  // descriptor, or -1.
  int fLogFileOpen(const std::string& pattern, std::string* path);
  // Fills list from the wtmp records written since the last read. 1 read, -1 nothing read.
  int fWtmpLogGather(CLastLogoutList* list);

  // Settings from TAVAgent.conf: SYSTEM_LOG_GATHER_FLAG, SULOG_PATH, LINUX_SYSTEMLOG_PATH,
  // LINUX_WTMP_PATH.
  int m_nSystemLogGatherFlag = 0;
  std::string m_strSulogPath = "NULL";
  std::string m_strSystemLogPath = "NULL";
  std::string m_strWtmpPath = "NULL";
  // The read loop's pause (1 second); tests and benchmarks may shorten or zero it.
  long m_lPauseUs = 1000000;
  // Pieces read by the last pass.
  int m_nPieceCount = 0;

 private:
  int fReadRow(_ST_SYSTEMLOG_LIST* row, int fd, long limit, CQapData* event);
  bool fUserKnown(const std::string& user);

  CSystemLogList m_clSystemLogList;
  int m_nFirstFlag = 0;
  long m_lOffSet = 0;          // wtmp bytes read up to here
  long m_lModifyTime = 0;      // wtmp modification time at the last read, 0: reopen next pass
  long m_lModifyNsec = 0;      // its nanoseconds
  long m_lModifySize = 0;      // wtmp size at the last read
  int m_nSeekFirstFlag = 0;    // 0 until the wtmp file has been positioned once
  int m_nPauses = 0;           // pauses of the current pass
  long m_lValueBytes = 0;      // line-value bytes added in the current pass
  std::string m_strValue;      // reused value buffer
  std::string m_strLine;       // reused line buffer
  std::vector<char> m_vBlock;  // reused read block
  std::unordered_map<std::string, bool> m_mapUsers;  // password-database answers of this pass
};
