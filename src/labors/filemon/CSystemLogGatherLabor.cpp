// CSystemLogGatherLabor: the rows and their lists, the pass over the su log and the system log
// with its per-pass bounds, and the newest-file choice of directory-and-pattern rows.
#include "labors/filemon/CSystemLogGatherLabor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/Clock.h"
#include "labors/filemon/FileMonLog.h"
#include "labors/filemon/LaborOidCheck.h"
#include "labors/filemon/LogFileChoice.h"
#include "labors/logmon/LogLineReader.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "unit/UnitFlags.h"

namespace {

constexpr char kTilde[] = "\x03\x1f~";
constexpr size_t kPiece = 255;         // characters of one piece of the read loop
constexpr int kPiecesPerPause = 800;   // the loop pauses when a row's count passes this
constexpr size_t kBlock = 64 * 1024;

int OpenForRead(const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); }

}  // namespace

int CSystemLogList::fAddLogFile(int index, const char* path, char createType, int logType, const char* nameType) {
  _ST_SYSTEMLOG_LIST row;
  row.m_nIndx = index;
  row.m_strLogingFile = path != nullptr ? path : "";
  row.m_chCreateType = createType;
  row.m_nLogType = logType;
  row.m_strLogNameType = nameType != nullptr ? nameType : "";
  m_vRows.push_back(std::move(row));
  return fGetLogFileCount();
}

void CSystemLogList::fInitGatherFlag() {
  for (_ST_SYSTEMLOG_LIST& row : m_vRows) row.m_nGatherFlag = 0;
}

_ST_SYSTEMLOG_LIST* CSystemLogList::fGetLogFile(int pos) {
  if (pos < 1 || pos > fGetLogFileCount()) return nullptr;
  return &m_vRows[static_cast<size_t>(pos - 1)];
}

CSystemLogGatherLabor::CSystemLogGatherLabor() {
  fSetCode("4.52");
  m_nGatherType = 1;
}

int CSystemLogGatherLabor::fAddLogData() {
  m_clSystemLogList.fAddLogFile(1, m_strSulogPath.c_str(), 1, 0, "SULOG");
  m_clSystemLogList.fAddLogFile(2, m_strSystemLogPath.c_str(), 1, 0, "SYSTEMLOG");
  return 0;
}

int CSystemLogGatherLabor::fINVGatherStart(CQapData*) {
  if (m_nSystemLogGatherFlag == 0) return 1;
  if (m_nFirstFlag == 0) {
    fAddLogData();
    m_nFirstFlag = 1;
  }
  m_lRctGtrTimeTav = 0;
  return 1;
}

int CSystemLogGatherLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  static const char* const kItems[] = {"4.52.1.0"};
  return fgCheckLaborOID(m_pclVBList, oid, rec, kItems, 1, 9);
}

int CSystemLogGatherLabor::fLogFileOpen(const std::string& pattern, std::string* path) {
  const size_t slash = pattern.rfind('/');
  if (slash == std::string::npos) {
    ORV_SYSLOG_LOGE("[-1] %s file open failed (log file path error)", pattern.c_str());
    return -1;
  }
  std::string best;
  int e = 0;
  if (fgNewestLogFile(pattern.substr(0, slash + 1), pattern.substr(slash + 1), &best, &e) < 0) {
    ORV_SYSLOG_LOGE("[%d] %s file open fail", e, pattern.c_str());
    return -1;
  }
  if (best.empty()) {
    ORV_SYSLOG_LOGE("[-1] %s file open fail(can't find file)", pattern.c_str());
    std::fprintf(stderr, "[-1] %s file open fail(can't find file)\n", pattern.c_str());
    return -1;
  }
  const int fd = OpenForRead(best.c_str());
  if (fd < 0) {
    ORV_SYSLOG_LOGE("[%d] %s log file open fail", errno, best.c_str());
    return -1;
  }
  *path = best;
  return fd;
}

int CSystemLogGatherLabor::fFilePointSeek(_ST_SYSTEMLOG_LIST* row, int fd, long* limit) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ORV_SYSLOG_LOGE("[%d] %s file point seek fail", errno, row->m_strLogingFile.c_str());
    if (row->m_nFirstFlag == 0 && row->m_nLogType != 1) row->m_nFirstFlag = 1;
    return -1;
  }
  if (static_cast<long>(st.st_mtime) != row->m_lLogFileModifyTime) {
    row->m_lLogFileModifyTime = static_cast<long>(st.st_mtime);
    if (row->m_nLogType == 1) row->m_lOffSet = 0;
  }
  const long size = static_cast<long>(st.st_size);
  if (row->m_nFirstFlag == 1) {
    // A file cut below the offset, or replaced by a shorter one, is read again from its start.
    if (row->m_lOffSet > size) row->m_lOffSet = 0;
  } else {
    row->m_lOffSet = row->m_nLogType == 0 ? size : 0;
    if (row->m_nLogType != 1) row->m_nFirstFlag = 1;
  }
  *limit = size;
  return row->m_lOffSet == size ? -1 : 1;
}

int CSystemLogGatherLabor::fReadRow(_ST_SYSTEMLOG_LIST* row, int fd, long limit, CQapData* event) {
  if (m_vBlock.size() != kBlock) m_vBlock.resize(kBlock);
  long pos = row->m_lOffSet;
  long lineEnd = pos;        // offset after the last line handled
  size_t lineWhole = 0;      // bytes of the current line, kept or not
  int sincePause = 0;
  m_strLine.clear();
  bool stop = false;
  while (!stop && pos < limit) {
    const size_t want = static_cast<size_t>(limit - pos) < kBlock ? static_cast<size_t>(limit - pos) : kBlock;
    const ssize_t n = ::pread(fd, m_vBlock.data(), want, pos);
    if (n <= 0) break;
    const char* p = m_vBlock.data();
    const char* end = p + n;
    while (!stop && p < end) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const size_t seg = static_cast<size_t>((lf != nullptr ? lf : end) - p);
      if (m_strLine.size() < D_LOG_LINE_MAX) m_strLine.append(p, std::min(seg, D_LOG_LINE_MAX - m_strLine.size()));
      lineWhole += seg;
      if (lf == nullptr) {
        p = end;
        break;
      }
      const long next = pos + static_cast<long>(lf + 1 - m_vBlock.data());
      const int pieces = static_cast<int>((lineWhole + 1 + kPiece - 1) / kPiece);
      if (!m_strLine.empty()) {
        m_strValue.assign(row->m_strLogNameType).append(kTilde).append(row->m_strLogingFile).append(kTilde);
        m_strValue.append(m_strLine);
        if (m_lValueBytes + static_cast<long>(m_strValue.size()) > kPassValueMax) {
          stop = true;
          break;
        }
        if (event != nullptr) event->set_vb("4.52.1.0", D_VB_OCTETSTRING, m_strValue.c_str());
        m_lValueBytes += static_cast<long>(m_strValue.size());
      }
      lineEnd = next;
      m_nPieceCount += pieces;
      sincePause += pieces;
      m_strLine.clear();
      lineWhole = 0;
      p = lf + 1;
      if (sincePause > kPiecesPerPause) {
        // A burst of lines must not hold the main loop: pause, and leave the rest to the next
        // pass once the pass has paused often enough.
        if (++m_nPauses >= kPassPauseMax) {
          stop = true;
          break;
        }
        if (m_lPauseUs > 0) fgUSleep(m_lPauseUs);
        sincePause = 0;
      }
    }
    pos += n;
  }
  m_strLine.clear();
  if (m_strLine.capacity() > kBlock) std::string().swap(m_strLine);
  row->m_lOffSet = lineEnd;
  return stop ? 0 : 1;
}

int CSystemLogGatherLabor::fTAVGatherStart(CQapData* event) {
  if (m_nSystemLogGatherFlag == 0) return 1;
  if (m_lRctGtrTimeTav != 0 && fCheckMinimumTime() != 1 && g_nRealFlag != 1) return 0;
  ORV_SYSLOG_LOGN("4.52 TAV START");
  m_clSystemLogList.fInitGatherFlag();
  m_nPieceCount = 0;
  m_nPauses = 0;
  m_lValueBytes = 0;
  bool full = false;
  const int rows = m_clSystemLogList.fGetLogFileCount();
  for (int i = 1; i <= rows && !full; ++i) {
    _ST_SYSTEMLOG_LIST* row = m_clSystemLogList.fGetLogFile(i);
    if (row->m_nGatherFlag != 0) continue;
    std::string path = row->m_strLogingFile;
    const int fd = row->m_chCreateType == 1 ? OpenForRead(path.c_str()) : fLogFileOpen(row->m_strLogingFile, &path);
    if (fd < 0) {
      if (row->m_nFirstFlag == 0 && row->m_nLogType != 1) row->m_nFirstFlag = 1;
      row->m_nGatherFlag = 1;
      continue;
    }
    if (!row->m_strLogingFile.empty() && row->m_strLogingFile != path) {
      row->m_strLogingFile = path;
      row->m_lOffSet = 0;
    }
    if (path.find("/aproc/shell/system_errpt_result.log") != std::string::npos) row->m_lOffSet = 0;
    long limit = 0;
    const long now = static_cast<long>(fgClockNow());
    if (fFilePointSeek(row, fd, &limit) != 1) {
      row->m_lLastGatherTime = now;
      row->m_nGatherFlag = 1;
      ::close(fd);
      continue;
    }
    row->m_lLastGatherTime = now;
    full = fReadRow(row, fd, limit, event) == 0;
    ::close(fd);
    // Rows that follow the same file share this read.
    for (int j = i; j <= rows; ++j) {
      _ST_SYSTEMLOG_LIST* same = m_clSystemLogList.fGetLogFile(j);
      if (same->m_nGatherFlag != 0 || same->m_strLogingFile != row->m_strLogingFile ||
          same->m_chCreateType != row->m_chCreateType || same->m_nLogType != row->m_nLogType)
        continue;
      same->m_lLastGatherTime = now;
      same->m_nGatherFlag = 1;
      same->m_lOffSet = row->m_lOffSet;
      same->m_nFirstFlag = row->m_nFirstFlag;
    }
  }

  ORV_SYSLOG_LOGN("4.52 WTMP start");
  CLastLogoutList users;
  int sent = 0;
  if (fWtmpLogGather(&users) == 1 && users.fGetLinkedListCnt() > 0) {
    m_strValue.assign("LASTLOG").append(kTilde).append(m_strWtmpPath).append(kTilde);
    bool first = true;
    for (const _ST_LASTLOGOUT_INFO& u : users.fGetList()) {
      if (!first) m_strValue.append("\x03\x1f|");
      first = false;
      m_strValue.append(u.m_strUserName).append("|").append(u.m_strLogTime);
    }
    if (event != nullptr) event->set_vb("4.52.1.0", D_VB_OCTETSTRING, m_strValue.c_str());
    sent = users.fGetLinkedListCnt();
  }
  m_lRctGtrTimeTav = static_cast<long>(fgClockNow());
  ORV_SYSLOG_LOGN("4.52 TAV END SysLogCnt [%d], WTMP_cnt[%d]", m_nPieceCount, sent);
  return 1;
}
