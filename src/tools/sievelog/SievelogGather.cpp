// The column logger's passes: the output-directory limit, the file of each entry (named by
// time or the newest matching one), its position, the paced reading of its new lines, the
// result file of the pass, and the main loop with the alive file.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/Clock.h"
#include "common/LogCall.h"
#include "common/ProcessFlags.h"
#include "tools/shared/LogFileName.h"
#include "tools/sievelog/CSievelog.h"

namespace {

bool Later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

}  // namespace

int CSievelog::fCheckLimitFile() {
  DIR* dir = ::opendir(m_strOutPutPath.c_str());
  if (dir == nullptr) return -1;
  int count = 0;
  while (::readdir(dir) != nullptr) ++count;
  ::closedir(dir);
  return count - 2;
}

int CSievelog::fLogFileOpen(std::string* path, int* fd) {
  const size_t slash = path->rfind('/');
  if (slash == std::string::npos) {
    fgLogCode(3, "LOG", "[-1] %s file open failed (log file path error)", path->c_str());
    return -1;
  }
  const std::string dir = path->substr(0, slash + 1);
  const std::string pattern = path->substr(slash + 1);
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    const int e = errno;
    fgLogCode(3, "LOG", "[%d] %s file open fail (stat error : %s)", e, dir.c_str(), std::strerror(e));
    return -1;
  }
  if (!S_ISDIR(st.st_mode)) {
    fgLogCode(3, "LOG", "[%d] %s file open fail(is not directory : %s)", -1, path->c_str(), dir.c_str());
    return -1;
  }
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    const int e = errno;
    fgLogCode(3, "LOG", "[%d] %s file open fail(can't open directory : %s)", e, dir.c_str(), std::strerror(e));
    return -1;
  }
  std::string chosen;
  struct timespec newest {};
  std::string candidate = dir;
  while (const struct dirent* ent = ::readdir(d)) {
    if (ent->d_name[0] == '.' || ::fnmatch(pattern.c_str(), ent->d_name, 0) != 0) continue;
    candidate.resize(dir.size());
    candidate += ent->d_name;
    struct stat cst;
    if (::stat(candidate.c_str(), &cst) != 0) continue;
    // Of equal times the first one found stays.
    if (chosen.empty() || Later(cst.st_mtim, newest)) {
      chosen = ent->d_name;
      newest = cst.st_mtim;
    }
  }
  ::closedir(d);
  if (chosen.empty()) {
    fgLogCode(3, "LOG", "[-1] %s file open fail(can't find file)", pattern.c_str());
    if (g_nPrint == 1) std::fprintf(stderr, "[-1] %s file open fail(can't find file)\n", pattern.c_str());
    return -1;
  }
  *path = dir + chosen;
  *fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (*fd < 0) {
    const int e = errno;
    fgLogCode(3, "LOG", "[%d] %s log file open fail : %s", e, path->c_str(), std::strerror(e));
    return -1;
  }
  return 1;
}

int CSievelog::fFilePointSeek(_ST_LOGFILE_INFO* entry, int fd, long* size) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    fgLogCode(3, "LOG", "[%d] %s file point seek fail(stat error : %s)", e, entry->m_strLogingFile.c_str(),
              std::strerror(e));
    if (entry->m_nFirstFlag == 0 && (entry->m_nLogType == 0 || entry->m_nLogType == 2)) entry->m_nFirstFlag = 1;
    return 0;
  }
  if (static_cast<long>(st.st_mtime) != entry->m_lLogFileModifyTime) {
    entry->m_lLogFileModifyTime = static_cast<long>(st.st_mtime);
  }
  const long fileSize = static_cast<long>(st.st_size);
  long position;
  if (entry->m_nFirstFlag != 0) {
    // A file cut below the offset, or replaced by a smaller one, is read from its start.
    if (entry->m_lOffSet > fileSize) entry->m_lOffSet = 0;
    position = entry->m_lOffSet;
  } else {
    position = entry->m_nLogType == 0 ? fileSize : 0;
    if (entry->m_nLogType == 0 || entry->m_nLogType == 2) entry->m_nFirstFlag = 1;
  }
  if (::lseek(fd, static_cast<off_t>(position), SEEK_SET) < 0) return 0;
  if (position == fileSize) {
    entry->m_lOffSet = position;
    return 0;
  }
  entry->m_lOffSet = position;
  *size = fileSize;
  return 1;
}

void CSievelog::fTakeDelimiter(const _ST_LOGFILE_INFO* entry) {
  const std::string& text = entry->m_strDelimitor;
  const size_t cut = text.find(kSepField);
  m_chDilimitor1 = text.empty() ? '\0' : text[0];
  if (cut == std::string::npos) {
    // A value without SEP~ names one delimiter.
    m_chDilimitor2 = '\0';
    m_nTokFlag = 1;
    return;
  }
  if (cut == 0) m_chDilimitor1 = '\0';
  const size_t from = cut + 3;
  const size_t next = text.find(kSepField, from);
  const std::string second = text.substr(from, next == std::string::npos ? std::string::npos : next - from);
  m_chDilimitor2 = second.empty() ? '\0' : second[0];
  m_nTokFlag = second == "NULL" ? 1 : 2;
}

void CSievelog::fCountChunks(long chunks) {
  m_lChunks += chunks;
  m_lChunksSincePause += chunks;
  while (m_lChunksSincePause >= kChunksPerPause) {
    std::fprintf(stderr, "LINE READ COUNT OVER[%ld] SLEEP...\n", m_lChunks);
    fgUSleep(kPauseUs);
    m_lChunksSincePause -= kChunksPerPause;
  }
}

void CSievelog::fOfferLine(const std::vector<_ST_LOGFILE_INFO*>& readers, const char* line, size_t len) {
  const bool print = g_nPrint == 1;
  for (_ST_LOGFILE_INFO* entry : readers) {
    if (print) std::fprintf(stderr, "[%s]Log file : %s\n", entry->m_strLogFile.c_str(), m_strCurPath.c_str());
    bool through = false;
    for (int slot = 0; slot < kLinePatternSlots; ++slot) {
      const std::string& text = entry->m_vstrLogPattern[slot];
      if (text.empty()) break;
      if (text == "NULL") {
        through = true;
        break;
      }
      const int result = fPattComp(entry, slot, line, len);
      if (print) {
        fgLogCode(3, "LOG", "LOG PATTERN [index:%d], [grade:%d], [pattern:%s], [comp result:%d]", slot,
                  entry->m_vnFaultGrade[slot], text.c_str(), result);
        std::fprintf(stderr, "Pattern... Index : %d - %s\n", slot, text.c_str());
      }
      if (result == 1) {
        if (print) fgLogCode(3, "LOG", "LOG REGULA COMPARE RESULT : TRUE");
        through = true;
        break;
      }
    }
    if (through && m_nFaultSendIncrease <= m_nFaultSendLimit) fColumnIndexFind(entry->m_nIndx, line, len);
  }
}

long CSievelog::fReadLines(int fd, long start, const std::vector<_ST_LOGFILE_INFO*>& readers, long* offset) {
  m_lChunks = 0;
  m_lChunksSincePause = 0;
  m_strLineBuf.clear();
  long position = start;
  char* block = m_vchReadBuf.data();
  // One byte of the block stays free, so a line that ends the block can be terminated.
  const size_t room = m_vchReadBuf.size() - 1;
  for (;;) {
    const ssize_t n = ::read(fd, block, room);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    position += n;
    char* p = block;
    char* end = block + n;
    while (p < end) {
      char* nl = static_cast<char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      if (nl == nullptr) {
        m_strLineBuf.append(p, static_cast<size_t>(end - p));
        break;
      }
      const char* line;
      size_t len;
      if (m_strLineBuf.empty()) {
        *nl = '\0';
        line = p;
        len = static_cast<size_t>(nl - p);
      } else {
        m_strLineBuf.append(p, static_cast<size_t>(nl - p));
        line = m_strLineBuf.c_str();
        len = m_strLineBuf.size();
      }
      // The line and its line feed, in chunks of at most 255 characters.
      fCountChunks(static_cast<long>((len + 1 + kChunk - 1) / kChunk));
      len = ::strnlen(line, len);  // a NUL byte ends the line's text
      if (len > 0) fOfferLine(readers, line, len);
      m_strLineBuf.clear();
      p = nl + 1;
    }
  }
  // An unfinished last line is read again from its start at the next pass.
  if (!m_strLineBuf.empty()) fCountChunks(static_cast<long>((m_strLineBuf.size() + kChunk - 1) / kChunk));
  *offset = position - static_cast<long>(m_strLineBuf.size());
  return m_lChunks;
}

void CSievelog::fGatherEntry(_ST_LOGFILE_INFO* entry) {
  m_nFaultSendIncrease = 0;
  std::string path;
  std::string error;
  if (fLogFileNameConvert(entry->m_strLogFile.c_str(), entry->m_chCreateType, fgClockNow(), &path, &error) != 1) {
    fgLogCode(3, "LOG", "%s", error.c_str());
    return;
  }
  fgLogCode(3, "LOG", "log [%d] offset = [%ld]", entry->m_nIndx, entry->m_lOffSet);
  if (g_nPrint == 1) {
    std::fprintf(stderr, "GATHER LOG : %s[%d] <%s> --- offset = %ld\n", entry->m_strLogFile.c_str(),
                 entry->m_chCreateType, path.c_str(), entry->m_lOffSet);
    fgLogCode(1, "LLB", "GATHER LOG : %s[%d] <%s> --- offset = %ld", entry->m_strLogFile.c_str(),
              entry->m_chCreateType, path.c_str(), entry->m_lOffSet);
  }

  int fd = -1;
  if (entry->m_chCreateType != 0) {
    if (g_nPrint == 1) {
      std::fprintf(stderr, "open file checking : [%zu]%s\n", path.size(), path.c_str());
      fgLogCode(3, "LOG", "open file checking : [%zu]%s", path.size(), path.c_str());
    }
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      const int e = errno;
      fgLogCode(3, "LOG", "[%d] %s log file open fail : %s", e, path.c_str(), std::strerror(e));
    }
  } else if (fLogFileOpen(&path, &fd) != 1) {
    fd = -1;
  }
  if (fd < 0) {
    // A file that appears later is read from its start.
    if (entry->m_nFirstFlag == 0 && (entry->m_nLogType == 0 || entry->m_nLogType == 2)) entry->m_nFirstFlag = 1;
    return;
  }
  if (entry->m_strLogingFile.empty() || entry->m_strLogingFile != path) {
    entry->m_strLogingFile = path;
    entry->m_lOffSet = 0;
  }
  if (g_nPrint == 1) std::fprintf(stderr, "LoggingFile Name : %s\n", path.c_str());
  long size = 0;
  if (fFilePointSeek(entry, fd, &size) != 1) {
    ::close(fd);
    return;
  }
  fTakeDelimiter(entry);

  // Later entries with the same name pattern, check type and type share this reading.
  m_vpstReaders.clear();
  m_vpstReaders.push_back(entry);
  for (_ST_LOGFILE_INFO* other = entry->m_pstNext; other != nullptr; other = other->m_pstNext) {
    if (other->m_nGatherFlag == 0 && other->m_strLogFile == entry->m_strLogFile &&
        other->m_chCreateType == entry->m_chCreateType && other->m_nLogType == entry->m_nLogType) {
      m_vpstReaders.push_back(other);
    }
  }
  m_strCurPath = path;
  long offset = entry->m_lOffSet;
  const long chunks = fReadLines(fd, entry->m_lOffSet, m_vpstReaders, &offset);
  ::close(fd);
  for (_ST_LOGFILE_INFO* reader : m_vpstReaders) {
    // The sharers take over the whole reading state, so one whose turn comes alone later
    // goes on from here rather than positioning itself anew.
    reader->m_strLogingFile = path;
    reader->m_lOffSet = offset;
    reader->m_nFirstFlag = entry->m_nFirstFlag;
    reader->m_lLogFileModifyTime = entry->m_lLogFileModifyTime;
    reader->m_nGatherFlag = 1;
    fgLogCode(3, "LOG", "LOG offset save : %ld", offset);
  }
  fgLogCode(3, "LOG", "log count = %ld, fault count = %d", chunks, m_nFaultSendIncrease);
}

int CSievelog::fLogGather() {
  fgLogCode(3, "LOG", "LogGather start");
  const int old = fCheckLimitFile();
  fgLogCode(3, "LOG", "Old Event Count = %d", old);
  if (old > kOldEventStop) return 0;
  m_pclLogFileList->fInitGatherFlag();
  m_nFaultFoundFlag = 0;
  m_nWriteFailed = 0;

  const time_t now = fgClockNow();
  struct tm local {};
  localtime_r(&now, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof(stamp), "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  m_strOutPutFileName = m_strOutPutPath + "ing_" + stamp;
  m_strOutFinalName = m_strOutPutPath + "out_" + stamp;

  for (_ST_LOGFILE_INFO* entry = m_pclLogFileList->fGetHeadNode(); entry != nullptr; entry = entry->m_pstNext) {
    if (entry->m_nGatherFlag == 0) fGatherEntry(entry);
  }
  // The finished file goes to its "out_" name in one step: the collector never sees half a
  // file, and no shell reads the output path.
  if (m_nFaultFoundFlag != 0 && ::rename(m_strOutPutFileName.c_str(), m_strOutFinalName.c_str()) != 0) {
    const int e = errno;
    fgLogCode(3, "LOG", "result file rename fail : %s -> %s : %s", m_strOutPutFileName.c_str(),
              m_strOutFinalName.c_str(), std::strerror(e));
  }
  fgLogCode(3, "LOG", "LogGather end");
  return 1;
}

void CSievelog::fAliveMake() {
  ::unlink(m_strAlivePath.c_str());
  const int fd = ::open(m_strAlivePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0444);
  if (fd < 0) {
    const int e = errno;
    fgLogCode(3, "LOG", "alive file make fail : %s : %s", m_strAlivePath.c_str(), std::strerror(e));
    return;
  }
  ::fchmod(fd, 0444);
  ::close(fd);
}

void CSievelog::fMainTurn() {
  const time_t now = fgClockNow();
  if (!m_bPassed || now != m_tLastPass) {
    m_bPassed = true;
    m_tLastPass = now;
    fLogGather();
  }
  // A clock set back counts as time passed, so the alive file never stands still.
  const time_t after = fgClockNow();
  if (!m_bAliveMade || after - m_tAliveMade > kAliveEverySec || after < m_tAliveMade) {
    fAliveMake();
    m_bAliveMade = true;
    m_tAliveMade = after;
  }
  fgUSleep(kTurnSleepUs);
}

void CSievelog::fRun() {
  for (;;) fMainTurn();
}
