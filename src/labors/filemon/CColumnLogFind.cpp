// CColumnLogServiceLabor: the log find (the file of the log-find row, its matching lines split
// into columns) and the check of a find's pattern list.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/CStrPattern.h"
#include "common/Clock.h"
#include "labors/filemon/CColumnLogServiceLabor.h"
#include "labors/filemon/CLogFileList.h"
#include "labors/filemon/ColumnLogLog.h"
#include "labors/filemon/LogFileChoice.h"
#include "labors/filemon/LogPieceReader.h"
#include "labors/logmon/LogRowLists.h"
#include "tools/shared/LogFileName.h"

namespace {

constexpr char kItemSep[] = "\x03\x1f~";
constexpr char kLineEnd[] = "\x03\x1f|";
constexpr char kEmptyMark[] = "\x03\x1f}";
constexpr size_t kMarkLen = 3;
constexpr long kPiecesPerCheck = 50;       // the time limit is looked at every this many pieces
constexpr long long kFindLimitUs = 2000000;  // a find reads for at most about this long
constexpr int kFindLines = 5;              // lines returned at most
constexpr int kMatchSlots = 5;             // pattern slots a find tests
constexpr size_t kSeparatorLooked = 63;    // characters of the separator text looked at

// The separator text: one character, the item separator, "NULL" or a second character, the
// item separator. 1 or 2 separators in *flag; false when the text is not of that form.
bool ParseSeparator(const char* text, char* sep1, char* sep2, int* flag) {
  if (text == nullptr) return false;
  const std::string t(text, strnlen(text, kSeparatorLooked));
  if (t.size() < 1 + kMarkLen || t.compare(1, kMarkLen, kItemSep) != 0) return false;
  const size_t end = t.find(kItemSep, 1 + kMarkLen);
  if (end == std::string::npos) return false;
  const std::string second = t.substr(1 + kMarkLen, end - 1 - kMarkLen);
  *sep1 = t[0];
  if (second == "NULL") {
    *flag = 1;
    *sep2 = 0;
  } else if (second.size() == 1) {
    *flag = 2;
    *sep2 = second[0];
  } else {
    return false;
  }
  return true;
}

}  // namespace

int CColumnLogServiceLabor::NstrOnetok(char* dest, const char* src, char sep, const char** rest) {
  if (src == nullptr || *src == '\0') {
    if (dest != nullptr) dest[0] = '\0';
    if (rest != nullptr) *rest = src;
    return 0;
  }
  int count = 0;
  const char* p = src;
  while (*p != '\0' && *p != sep) dest[count++] = *p++;
  dest[count] = '\0';
  if (*p == sep) {
    ++p;
    ++count;
  }
  *rest = p;
  return count;
}

int CColumnLogServiceLabor::NstrDoubletok(char* dest, const char* src, char sep1, char sep2, const char** rest) {
  if (src == nullptr || *src == '\0') {
    if (dest != nullptr) dest[0] = '\0';
    if (rest != nullptr) *rest = src;
    return 0;
  }
  int count = 0;
  int copied = 0;
  const char* p = src;
  while (*p != '\0' && *p != sep1 && *p != sep2) {
    dest[copied++] = *p++;
    count += 2;
  }
  dest[copied] = '\0';
  if (*p != '\0') {
    ++p;
    ++count;
  }
  *rest = p;
  return count;
}

int CColumnLogServiceLabor::fAddColumnInfo(const char* line, size_t length, const char* separator) {
  char sep1 = 0, sep2 = 0;
  int flag = 0;
  if (line == nullptr || !ParseSeparator(separator, &sep1, &sep2, &flag)) return -1;
  COLLOG_LOGD("4.45 fAddColumnInfo_TokFlag[%d]", flag);
  if (flag == 1) {
    COLLOG_LOGD("4.45 fAddColumnInfo_Flag1 tok1[%c]", sep1);
  } else {
    COLLOG_LOGD("4.45 fAddColumnInfo_Flag2 tok1[%c] tok2[%c]", sep1, sep2);
  }
  // Every character may end a column, and every column adds at most two marks.
  size_t used = std::strlen(m_pstrFindColumnInfoResult);
  const size_t need = used + (length + 1) * 2 * kMarkLen + kMarkLen + 1;
  if (need > static_cast<size_t>(m_nColumnTotalLen)) {
    const size_t grown = need + length + 256;
    char* bigger = static_cast<char*>(std::realloc(m_pstrFindColumnInfoResult, grown));
    if (bigger == nullptr) return -1;
    m_pstrFindColumnInfoResult = bigger;
    m_nColumnTotalLen = static_cast<int>(grown);
  }
  if (m_vOriginalBuf.size() < length + 1) m_vOriginalBuf.resize(length + 1);
  char* out = m_pstrFindColumnInfoResult;
  char* token = m_vOriginalBuf.data();
  auto put = [&](const char* text, size_t n) {
    std::memcpy(out + used, text, n);
    used += n;
  };
  const char* rest = line;
  for (;;) {
    const int n = flag == 1 ? NstrOnetok(token, rest, sep1, &rest) : NstrDoubletok(token, rest, sep1, sep2, &rest);
    if (n == 0) break;
    const bool blank = flag == 1 ? (*rest == '\0' && std::strcmp(token, " ") == 0) : token[0] == '\0';
    if (blank) {
      put(kEmptyMark, kMarkLen);
    } else {
      put(token, std::strlen(token));
    }
    put(kItemSep, kMarkLen);
  }
  put(kLineEnd, kMarkLen);
  out[used] = '\0';
  return 1;
}

int CColumnLogServiceLabor::fPattComp(_ST_LOGFILE_INFO* row, int slot, const char* line) {
  if (row == nullptr || slot < 0 || slot >= D_LOGFILE_PATTERN_SLOTS || row->m_vpclStrPattern[slot] == nullptr) return -1;
  return row->m_vpclStrPattern[slot]->fPatternEx(line) == 1 ? 1 : 0;
}

int CColumnLogServiceLabor::fLogFileNameConvert(const char* pattern, char createType, char* out, size_t size) {
  if (pattern == nullptr || pattern[0] == '\0') return 1;
  std::string name, error;
  if (::fLogFileNameConvert(pattern, createType, fgClockNow(), &name, &error) != 1) {
    fSetError(-1, error.c_str());
    return -1;
  }
  const size_t used = strnlen(out, size);
  if (used + name.size() >= size) {
    COLLOG_LOGE("log file name too long : %s", pattern);
    return -1;
  }
  std::memcpy(out + used, name.c_str(), name.size() + 1);
  return 1;
}

int CColumnLogServiceLabor::fLogFileOpen(char* path, size_t size, int* fd) {
  *fd = -1;
  char text[1024];
  const std::string pattern = path;
  const size_t slash = pattern.rfind('/');
  if (slash == std::string::npos) {
    std::snprintf(text, sizeof(text), "[-1] %s file open failed (log file path error)", pattern.c_str());
    fSetError(-1, text);
    return -1;
  }
  const std::string dir = pattern.substr(0, slash + 1);
  const std::string name = pattern.substr(slash + 1);
  std::string best;
  int e = 0;
  if (fgNewestLogFile(dir, name, &best, &e) < 0) {
    std::snprintf(text, sizeof(text), "[%d] %s file open fail", e, dir.c_str());
    fSetError(e, text);
    return -1;
  }
  // A path that does not fit the caller's buffer counts as not found rather than be cut.
  if (best.empty() || best.size() >= size) {
    std::snprintf(text, sizeof(text), "[-1] %s file open fail(can't find file)", name.c_str());
    fSetError(-1, text);
    if (g_nPrint == 1) std::fprintf(stderr, "%s\n", text);
    return -1;
  }
  std::memcpy(path, best.c_str(), best.size() + 1);
  COLLOG_LOGD("Open file : %s", path);
  *fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (*fd < 0) {
    e = errno;
    std::snprintf(text, sizeof(text), "[%d] %s log file open fail", e, path);
    fSetError(e, text);
    return -1;
  }
  return 1;
}

int CColumnLogServiceLabor::fFindLogPatternNum(const char* separator, long firstLine) {
  COLLOG_LOGN("fFindLogPatternNum start [%s]", separator != nullptr ? separator : "");
  m_pclLogFileList->fInitGatherFlag();
  _ST_LOGFILE_INFO* row = m_pclLogFileList->fGetHeadNode();
  if (row == nullptr) return 0;
  m_vOriginalBuf.assign(256, '\0');
  char path[512] = {};
  if (fLogFileNameConvert(row->m_strLogFile, row->m_chCreateType, path, sizeof(path)) == -1) {
    COLLOG_LOGE("fLogFileNameConvert - nofile[%s]", row->m_strLogFile);
    return -1;
  }
  if (g_nPrint == 1) {
    std::fprintf(stderr, "GATHER LOG : %s[%d] <%s> --- offset = %d\n", row->m_strLogFile, row->m_nIndx, path,
                 static_cast<int>(row->m_lOffSet));
  }
  int fd = -1;
  if (row->m_chCreateType != 0) {
    COLLOG_LOGN("open file checking : [%d]%s", static_cast<int>(std::strlen(path)), path);
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      const int e = errno;
      char text[640];
      std::snprintf(text, sizeof(text), "[%d] %s log file open fail", e, path);
      fSetError(e, text);
    }
  } else {
    fLogFileOpen(path, sizeof(path), &fd);
  }
  if (fd < 0) {
    row->m_nGatherFlag = 1;
    return -1;
  }
  if (row->m_strLogingFile[0] == '\0' || std::strcmp(row->m_strLogingFile, path) != 0) {
    std::snprintf(row->m_strLogingFile, sizeof(row->m_strLogingFile), "%s", path);
    row->m_lOffSet = 0;
  }
  row->m_lLastGatherTime = fgClockNow();
  const long long startUs = fgClockMonoUs();

  // Pieces are numbered from 1; those below firstLine are passed over, and a line is the
  // pieces of it that were taken.
  int found = 0;
  int result = 0;
  fgReadLogPieces(
      fd,
      [&](long piece) {
        if (piece % kPiecesPerCheck == 0 && fgClockMonoUs() - startUs > kFindLimitUs) {
          COLLOG_LOGE("fFindLogPatternNum timeout");
          result = -3;
          return false;
        }
        return true;
      },
      [&](long piece) { return piece >= firstLine; },
      [&](const char* line, size_t length, long long) {
        if (length == 0) return true;
        bool matched = false;
        for (int slot = 0; slot < kMatchSlots && !matched; ++slot) {
          const char* pattern = row->m_vstrLogPattern[slot];
          if (pattern[0] == '\0') break;
          const int comp = std::strcmp(pattern, "NULL") == 0 ? 1 : fPattComp(row, slot, line);
          COLLOG_LOGD("LOG PATTERN [index:%d], [grade:%d], [pattern:%s], [comp result:%d]", slot,
                      row->m_vnFaultGrade[slot], pattern, comp);
          matched = comp == 1;
        }
        if (!matched) return true;
        if (fAddColumnInfo(line, length, separator) != 1) {
          result = -2;
          return true;
        }
        return ++found < kFindLines;
      });
  ::close(fd);
  m_vOriginalBuf.assign(256, '\0');
  m_vOriginalBuf.shrink_to_fit();
  m_lLastCollectTime = fgClockMonoSec();
  m_bCollected = true;
  return found >= 1 ? found : result;
}

int CColumnLogServiceLabor::fPatternCheck(const char* patterns, char* result, size_t size) {
  if (result != nullptr && size > 0) result[0] = '\0';
  if (patterns == nullptr || result == nullptr || std::strlen(patterns) >= D_LOGFILE_PATTERN_LEN) return -1;
  size_t used = 0;
  int first = 0;
  int position = 0;
  fgLogRowEachItem(patterns, [&](const std::string& item) {
    ++position;
    const size_t pair = item.find(D_LOGROW_PAIR_SEP);
    if (pair == std::string::npos) return true;
    const std::string pattern = item.substr(pair + D_LOGROW_SEP_LEN);
    int code = 0;
    if (position > kMatchSlots) {
      code = 1;
    } else if (pattern.empty() || pattern.size() >= D_LOGFILE_PATTERN_LEN) {
      code = 2;
    } else {
      CStrPattern compiled;
      code = compiled.fPatternComp(pattern.c_str()) == 1 ? 0 : 3;
    }
    if (first == 0) first = code;
    const int n = std::snprintf(result + used, size - used, "%s%s%d%s", item.substr(0, pair).c_str(), kLineEnd, code,
                                kItemSep);
    if (n > 0) used = std::min(size - 1, used + static_cast<size_t>(n));
    return true;
  });
  return first;
}
