// CTamEventLogLabor: one reading pass of the thread over the customer's event logs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/Clock.h"
#include "labors/filemon/CLogFileList.h"
#include "labors/filemon/CTamEventLogLabor.h"
#include "labors/filemon/FileMonLog.h"
#include "labors/filemon/LogFileChoice.h"
#include "labors/filemon/LogPieceReader.h"
#include "tools/shared/LogFileName.h"

namespace {

constexpr long kPiecesPerNap = 800;  // a row's read pauses once its piece count passes this
// A line holding none of these (lower-case letters and digits) is not an event.
constexpr char kEventChars[] = "abcdefghijklmnopqrstuvwxyz1234567890";

// Log types: 0 a growing log first read from its end, 1 a file read whole on every pass, 2 a
// growing log first read from its beginning.
bool Growing(int logType) { return logType == 0 || logType == 2; }

}  // namespace

int CTamEventLogLabor::fFilePointSeek(_ST_LOGFILE_INFO* row, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    if (row->m_nFirstFlag == 0 && Growing(row->m_nLogType)) row->m_nFirstFlag = 1;
    return -1;
  }
  if (st.st_mtime != row->m_lLogFileModifyTime) {
    row->m_lLogFileModifyTime = st.st_mtime;
    if (row->m_nLogType == 1) row->m_lOffSet = 0;
  }
  const unsigned long long size = static_cast<unsigned long long>(st.st_size);
  if (row->m_nFirstFlag == 1) {
    if (row->m_lOffSet > size) row->m_lOffSet = 0;  // cut or replaced by a shorter file
  } else {
    row->m_lOffSet = row->m_nLogType == 0 ? size : 0;
    if (Growing(row->m_nLogType)) row->m_nFirstFlag = 1;
  }
  if (::lseek(fd, static_cast<off_t>(row->m_lOffSet), SEEK_SET) < 0) return -1;
  return row->m_lOffSet == size ? -2 : 1;
}

void CTamEventLogLabor::fClearSlots() {
  for (int i = 0; i < m_nSlotCount; ++i) m_vstrSlots[i][0] = '\0';
  m_nSlotCount = 0;
}

void CTamEventLogLabor::fReadRow(_ST_LOGFILE_INFO* row, int fd) {
  fClearSlots();
  const unsigned long long base = row->m_lOffSet;
  long pieces = 0;
  const long long read = fgReadLogPieces(
      fd,
      [&](long) {
        if (++pieces > kPiecesPerNap) {
          pieces = 0;
          return fNap(m_lPieceNapUs);
        }
        return !m_bStop.load();
      },
      [](long) { return true; },
      [&](const char* line, size_t length, long long consumed) {
        if (length == 0 || std::strpbrk(line, kEventChars) == nullptr) return true;
        fParseStatsMsg(line);
        if (m_nSlotCount < D_TAM_SLOTS) return true;
        // Full: the offset stays at the end of this line while the texts wait for a round,
        // then the read goes on from there.
        row->m_lOffSet = base + static_cast<unsigned long long>(consumed);
        m_nDataSendFlag = 1;
        if (!fWaitHandOver("SEND RESULT_0 WAIT")) return false;
        fClearSlots();
        return true;
      });
  const unsigned long long end = base + static_cast<unsigned long long>(read);
  const time_t now = fgClockNow();
  for (_ST_LOGFILE_INFO* same = m_pclLogFileList->fGetHeadNode(); same != nullptr; same = same->m_pstNext) {
    if (same->m_nGatherFlag != 0 || std::strcmp(same->m_strLogFile, row->m_strLogFile) != 0 ||
        same->m_chCreateType != row->m_chCreateType || same->m_nLogType != row->m_nLogType) {
      continue;
    }
    same->m_lLastGatherTime = now;
    same->m_nGatherFlag = 1;
    same->m_lOffSet = end;
    TAM_LOGN("TAMLOG_OffSet[%llu]", end);
  }
  if (m_nSlotCount > 0) m_nDataSendFlag = 1;
}

int CTamEventLogLabor::fTamGatherLog() {
  m_pclLogFileList->fInitGatherFlag();
  for (_ST_LOGFILE_INFO* row = m_pclLogFileList->fGetHeadNode(); row != nullptr && !m_bStop.load();
       row = row->m_pstNext) {
    if (row->m_nGatherFlag != 0) continue;
    std::string path, error;
    if (::fLogFileNameConvert(row->m_strLogFile, row->m_chCreateType, fgClockNow(), &path, &error) != 1) {
      row->m_nGatherFlag = 1;
      continue;
    }
    int openError = 0;
    if (row->m_chCreateType == 0) {
      // A folder and a name pattern: the newest matching file.
      const size_t slash = path.rfind('/');
      std::string chosen;
      if (slash == std::string::npos ||
          fgNewestLogFile(path.substr(0, slash + 1), path.substr(slash + 1), &chosen, &openError) != 1) {
        if (openError == 0) openError = ENOENT;
        chosen.clear();
      }
      path = chosen;
    }
    int fd = -1;
    if (!path.empty() && path.size() < sizeof(row->m_strLogingFile)) {
      if (row->m_strLogingFile[0] == '\0' || path != row->m_strLogingFile) {
        std::memcpy(row->m_strLogingFile, path.c_str(), path.size() + 1);
        row->m_lOffSet = 0;
      }
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
      if (fd < 0) openError = errno;
    } else if (openError == 0) {
      openError = path.empty() ? ENOENT : ENAMETOOLONG;
    }
    if (fd < 0) {
      if (row->m_nFirstFlag == 0 && Growing(row->m_nLogType)) row->m_nFirstFlag = 1;
      row->m_nGatherFlag = 1;
      TAM_LOGE("file open failed [%s][%d]", path.empty() ? row->m_strLogFile : path.c_str(), openError);
      continue;
    }
    if (fFilePointSeek(row, fd) != 1) {
      row->m_lLastGatherTime = fgClockNow();
      ::close(fd);
      row->m_nGatherFlag = 1;
      continue;
    }
    if (m_nDataSendFlag.load() == 1 && !fWaitHandOver("SEND RESULT_0 WAIT")) {
      ::close(fd);
      break;
    }
    fReadRow(row, fd);
    ::close(fd);
  }
  if (m_nDataSendFlag.load() == 1) fWaitHandOver("SEND RESULT WAIT");
  return 1;
}
