// One pass of a followed log: where reading starts (first look, cut, replaced or moved-on file)
// and the read itself, with the new offset.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "common/Clock.h"
#include "labors/logmon/CLogFollow.h"
#include "labors/logmon/LogMonLog.h"
#include "labors/logmon/LogMonSettings.h"

namespace {

constexpr int kHeadMax = 512;

}  // namespace

CLogFollow::~CLogFollow() {
  for (auto& kept : m_mapKept) {
    if (kept.second.m_pFile != nullptr) fclose(kept.second.m_pFile);
  }
}

void CLogFollow::fForget(int index) {
  m_mapSaved.erase(index);
  auto found = m_mapKept.find(index);
  if (found == m_mapKept.end()) return;
  if (found->second.m_pFile != nullptr) fclose(found->second.m_pFile);
  m_mapKept.erase(found);
}

void CLogFollow::fKeepOnly(const std::vector<int>& sorted) {
  for (auto it = m_mapSaved.begin(); it != m_mapSaved.end();) {
    it = std::binary_search(sorted.begin(), sorted.end(), it->first) ? std::next(it) : m_mapSaved.erase(it);
  }
  for (auto it = m_mapKept.begin(); it != m_mapKept.end();) {
    if (std::binary_search(sorted.begin(), sorted.end(), it->first)) {
      ++it;
      continue;
    }
    if (it->second.m_pFile != nullptr) fclose(it->second.m_pFile);
    it = m_mapKept.erase(it);
  }
}

void CLogFollow::fKeep(int index, FILE* file, const char* name, unsigned long dev, unsigned long inode) {
  KeptFile& kept = m_mapKept[index];
  if (kept.m_pFile != nullptr && kept.m_pFile != file) fclose(kept.m_pFile);
  kept.m_pFile = file;
  kept.m_strName = name;
  kept.m_nDev = dev;
  kept.m_nInode = inode;
}

int CLogFollow::fFilePointSeek(_ST_LOGFILE_RUL_INFO* row, int fd, const struct stat* fdStat, int statError,
                               unsigned long long* start, int* drain) {
  *drain = -1;
  if (fdStat == nullptr) {
    fSetError(statError, "fFilePointSeek[%d] %s file stat fail", statError, row->m_strLogingFile);
    LOGMON_LOGE("%s", m_strErrorMsg);
    if (row->m_nFirstFlag == 0 && (row->m_nLogType == 0 || row->m_nLogType == 2)) row->m_nFirstFlag = 1;
    return -1;
  }
  const struct stat& st = *fdStat;
  const unsigned long long size = static_cast<unsigned long long>(st.st_size);
  const unsigned long inode = static_cast<unsigned long>(st.st_ino);
  const unsigned long dev = static_cast<unsigned long>(st.st_dev);
  if (g_nLogMonitorCheckNewFile == 1 && row->m_nInodeNum == 0) row->m_nInodeNum = inode;

  // The same name now opens another file while the previous one is still held: with the new
  // file check it is the moved-on log, read to its end before the new file from 0.
  auto kept = m_mapKept.find(row->m_nIndx);
  const bool replaced = kept != m_mapKept.end() && kept->second.m_pFile != nullptr &&
                        kept->second.m_strName == row->m_strLogingFile &&
                        (kept->second.m_nDev != dev || kept->second.m_nInode != inode);

  if (!replaced && st.st_mtime == row->m_lLogFileModifyTime && row->m_lOffSet == size) return -1;
  row->m_lLogFileModifyTime = st.st_mtime;
  if (row->m_nLogType == 1) row->m_lOffSet = 0;

  unsigned long long position = 0;
  if (row->m_nFirstFlag != 0) {
    if (replaced && g_nLogMonitorCheckNewFile == 1) {
      LOGMON_LOGN("inode init [%s][%lu][%lu]", row->m_strLogingFile, row->m_nInodeNum, inode);
      *drain = dup(fileno(kept->second.m_pFile));
      row->m_nInodeNum = inode;
      row->m_nOffSetInitWait = 0;
      position = 0;
    } else if (row->m_lOffSet > size || row->m_nOffSetInitWait == 1) {
      // Cut (or replaced by a shorter file): one pass waits, the next reads from 0, even when
      // the file grew past the old offset in between.
      LOGMON_LOGN("OffSet init [%s]initcnt[%d] [%llu]-[%llu]", row->m_strLogingFile, row->m_nOffSetInitWait,
                  row->m_lOffSet, size);
      if (row->m_nOffSetInitWait == 0) {
        row->m_nOffSetInitWait = 1;
        return -1;
      }
      row->m_nOffSetInitWait = 0;
      row->m_lOffSet = 0;
      if (g_nLogMonitorCheckNewFile == 1) {
        LOGMON_LOGN("OffSet-inode init [%s][%lu][%lu]", row->m_strLogingFile, row->m_nInodeNum, inode);
        row->m_nInodeNum = inode;
      }
      position = 0;
    } else {
      row->m_nOffSetInitWait = 0;
      unsigned int hash = 0;
      int got = 0;
      if (g_nLogMonitorCheckNewFile == 1 && inode != row->m_nInodeNum) {
        LOGMON_LOGN("inode init [%s][%lu][%lu]", row->m_strLogingFile, row->m_nInodeNum, inode);
        row->m_nInodeNum = inode;
        position = 0;
      } else if (row->m_lOffSet > 0 && row->m_nHeadLen > 0 &&
                 (fHeadHash(fd, row->m_nHeadLen, &hash, &got) != 1 || got != row->m_nHeadLen ||
                  hash != row->m_nHeadHash)) {
        // Cut and written past the old offset within one pass: its first bytes changed.
        LOGMON_LOGN("OffSet head init [%s] [%llu]-[%llu]", row->m_strLogingFile, row->m_lOffSet, size);
        position = 0;
      } else {
        position = row->m_lOffSet;
      }
    }
  } else {
    if (row->m_nLogType != 0) {
      position = 0;
    } else if (row->m_nSetInvAddFlag != 0) {
      position = size;
    } else {
      std::string oldPath;
      switch (fReadLastOffset(row, fd, st, &oldPath)) {
        case 1:
          position = row->m_lOffSet;
          break;
        case 0:
          position = 0;
          break;
        case 2:
          *drain = fOpenRegular(oldPath.c_str());
          if (*drain < 0) row->m_lOffSet = 0;
          position = 0;
          break;
        default:
          position = size;
          break;
      }
    }
    if (row->m_nLogType == 0 || row->m_nLogType == 2) row->m_nFirstFlag = 1;
  }
  *start = position;
  if (*drain >= 0) return 1;
  if (position == size) {
    row->m_lOffSet = position;
    return -1;
  }
  if (row->m_nLogType == 1 && row->m_nFirstFlag == 0) {
    row->m_lOffSet = size;
    return -1;
  }
  return 1;
}

int CLogFollow::fFollowPass(_ST_LOGFILE_RUL_INFO* row, bool lineMode, const CLogLineReader::Sink& sink,
                            CLogLineReader::Pass* pass) {
  *pass = CLogLineReader::Pass();
  pass->m_lNewOffset = row->m_lOffSet;
  char name[1024];
  if (fLogFileNameConvert(row->m_strLogFile, row->m_chCreateType, name, 1) != 1) return -1;
  FILE* file = nullptr;
  const int opened = row->m_chCreateType == 0 ? fLogFileOpen(name, &file, row) : fLogFileOpenByName(name, &file, row);
  if (opened != 1) {
    if (row->m_chCreateType == 0 || row->m_nFirstFlag == 0) row->m_nFirstFlag = 1;
    row->m_nExistFlag = -1;
    row->m_lOffSet = 0;
    return -1;
  }
  const size_t nameLength = std::strlen(name);
  if (nameLength >= sizeof(row->m_strLogingFile)) {
    // Too long to be remembered as the file read: it would look new at every pass.
    fclose(file);
    fSetError(ENAMETOOLONG, "fLogFileOpen[%d] %s file D_FOPEN fail", ENAMETOOLONG, name);
    return -1;
  }
  row->m_nExistFlag = 1;
  if (row->m_strLogingFile[0] == '\0' || std::strcmp(row->m_strLogingFile, name) != 0) {
    std::memcpy(row->m_strLogingFile, name, nameLength + 1);
    row->m_lOffSet = 0;
    row->m_nHeadLen = 0;
  }
  if (std::strstr(name, "/aproc/shell/errpt.log") != nullptr) row->m_lOffSet = 0;

  const int fd = fileno(file);
  struct stat st {};
  const bool statted = fstat(fd, &st) == 0;
  const int statError = statted ? 0 : errno;
  unsigned long long start = 0;
  int drain = -1;
  const int seek = fFilePointSeek(row, fd, statted ? &st : nullptr, statError, &start, &drain);
  fKeep(row->m_nIndx, file, name, static_cast<unsigned long>(st.st_dev), static_cast<unsigned long>(st.st_ino));
  row->m_nDevNum = static_cast<unsigned long>(st.st_dev);
  if (g_nLogMonitorCheckNewFile != 1) row->m_nInodeNum = static_cast<unsigned long>(st.st_ino);
  if (seek != 1) {
    row->m_nFirstFlag = 1;
    pass->m_lNewOffset = row->m_lOffSet;
    return -1;
  }
  int result = 1;
  if (drain >= 0) {
    CLogLineReader::Pass old;
    // The rest of the previous file, as far as it was written: its last line is whole now.
    struct stat drainSt {};
    m_nLineFile = fstat(drain, &drainSt) == 0 ? static_cast<unsigned long>(drainSt.st_ino) : 0;
    m_bDrain = true;
    m_clReader.fReadFrom(drain, row->m_lOffSet, false, sink, &old);
    m_bDrain = false;
    ::close(drain);
    pass->m_lLines += old.m_lLines;
    pass->m_lBytes += old.m_lBytes;
  }
  CLogLineReader::Pass now;
  m_nLineFile = static_cast<unsigned long>(st.st_ino);
  if (m_clReader.fReadFrom(fd, start, lineMode, sink, &now) != 1) {
    fSetError(errno, "fFollowPass[%d] %s file read fail", errno, name);
    LOGMON_LOGE("%s", m_strErrorMsg);
    result = -1;
  }
  pass->m_lLines += now.m_lLines;
  pass->m_lBytes += now.m_lBytes;
  pass->m_lNewOffset = now.m_lNewOffset;
  row->m_lLastGatherTime = fgClockNow();
  row->m_nFirstFlag = 1;
  // The first bytes of the file, for telling a cut later: hashed again while fewer than 512.
  if (start == 0 || row->m_nHeadLen < kHeadMax) {
    unsigned int hash = 0;
    int got = 0;
    if (fHeadHash(fd, kHeadMax, &hash, &got) == 1) {
      row->m_nHeadHash = hash;
      row->m_nHeadLen = got;
    }
  }
  if (now.m_lNewOffset != row->m_lOffSet) {
    row->m_lOffSet = now.m_lNewOffset;
    fWriteLastOffset(row, row->m_lOffSet);
  }
  return result;
}
