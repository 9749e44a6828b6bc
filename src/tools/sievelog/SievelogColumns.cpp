// The column logger's tests of one line: line patterns, columns against number, text and date
// patterns, the count of lines with the same seconds value, and the result lines they write.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/FileIo.h"
#include "common/LogCall.h"
#include "common/NStringLib.h"
#include "common/PatternCore.h"
#include "tools/sievelog/CSievelog.h"

namespace {

// Appends a decimal integer.
void AppendInt(std::string* out, long long v) {
  char digits[24];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof(digits), v);
  out->append(digits, static_cast<size_t>(r.ptr - digits));
}

// The characters [p, end) read as a decimal integer the way atoi does (blanks, a sign, digits
// up to the first other character), kept within int.
int ReadInt(const char* p, const char* end) {
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  long long v = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) v = -v;
  return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
}

bool HasLetter(const char* p, const char* end) {
  for (; p < end; ++p) {
    if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) return true;
  }
  return false;
}

template <class T>
bool Compare(int op, T value, T pattern) {
  switch (op) {
    case 1: return value > pattern;
    case 2: return value >= pattern;
    case 3: return value < pattern;
    case 4: return value <= pattern;
    case 5: return value == pattern;
    case 6: return value != pattern;
    default: return false;
  }
}

const char* const kOpText[] = {"", ">", ">=", "<", "<=", "==", "!="};

}  // namespace

int fgSieveMatch(const CStrPattern& pattern, const char* line, size_t len) {
  // Each part test looks at no more than the first 2047 characters of the text.
  if (len > kPatternTextMax) len = kPatternTextMax;
  if (line == nullptr || pattern.m_nPatternBufTOP == 0) return 0;
  char stack[CStrPattern::kPatternBufMax];
  patcore::EvalStack eval(stack, sizeof(stack));
  for (int i = 0; i < pattern.m_nPatternBufTOP; ++i) {
    const _ST_PATTERN_BUF_* e = pattern.m_vstPatternBuf[i];
    eval.Step(e->m_chType,
              patcore::ElementValue(e->m_chType, e->m_vstLogEntry, e->m_strPattern.c_str(), line, len, false));
  }
  return eval.Result();
}

int CSievelog::fPattComp(const _ST_LOGFILE_INFO* entry, int slot, const char* line, size_t len) const {
  if (entry == nullptr || slot < 0 || slot >= kLinePatternSlots) return -1;
  const CStrPattern* pattern = entry->m_vpclStrPattern[slot].get();
  if (pattern == nullptr) return -1;
  return fgSieveMatch(*pattern, line, len) == 1 ? 1 : 0;
}

int CSievelog::fColumnIndexFind(int entry, const char* line, size_t len) {
  m_nCurEntry = entry;
  m_pstrCurLine = line;
  m_nCurLen = len;
  m_strLogDate.clear();
  m_strPatternLogDate.clear();
  const ST_ENTRY_TESTS* tests = (entry >= 1 && entry <= kEntryMax) ? &m_vstTests[entry] : nullptr;
  // Columns past the last one that a pattern names are not cut: nothing would test them.
  if (tests != nullptr && tests->m_nMaxColumn > 0) {
    if (m_vchOriginalBuf.size() < len + 1) m_vchOriginalBuf.resize(len + 1);
    char* column = m_vchOriginalBuf.data();
    const size_t size = m_vchOriginalBuf.size();
    const char* rest = line;
    for (int c = 1; c <= tests->m_nMaxColumn; ++c) {
      const int cut = m_nTokFlag == 2 ? NstrDoubletok(column, size, rest, m_chDilimitor1, m_chDilimitor2, &rest)
                                      : NstrOnetok(column, size, rest, m_chDilimitor1, &rest);
      if (cut == 0) break;
      // After a hit the following number patterns of this column wait until a pattern of
      // another column of the entry has been passed.
      m_nNumFaFoundFlag = 0;
      for (const _ST_NUM_PATTERN_LIST* p = tests->m_pstNum; p != nullptr && p->m_nIndex == entry; p = p->m_pstNext) {
        if (p->m_nComumnNum != c) {
          m_nNumFaFoundFlag = 0;
        } else if (m_nNumFaFoundFlag == 0) {
          fColumnFaultSearchNum(p, column);
        }
      }
      for (const _ST_CHAR_PATTERN_LIST* p = tests->m_pstChar; p != nullptr && p->m_nIndex == entry; p = p->m_pstNext) {
        if (p->m_nComumnNum == c) fColumnFaultSearchChar(p, column);
      }
      for (const _ST_DATE_PATTERN_LIST* p = tests->m_pstDate; p != nullptr && p->m_nIndex == entry; p = p->m_pstNext) {
        if (p->m_nComumnNum == c) fColumnFaultSearchDate(p, column);
      }
      column[0] = '\0';
    }
  }
  fConvertDateToInt();

  // Runs of lines with the same seconds value, counted against the thresholds of the levels.
  if (m_nNewTime == m_nOldTime) {
    if (m_nSameTimeCnt < INT_MAX) ++m_nSameTimeCnt;
  } else {
    for (int level = 4; level >= 0; --level) {
      const int threshold = m_nCntFaultArray[level];
      if (threshold == -1 || threshold > m_nSameTimeCnt) continue;
      m_strOut.clear();
      AppendInt(&m_strOut, entry);
      m_strOut += "|4";
      m_strOut += kSepRecord;
      AppendInt(&m_strOut, level);
      m_strOut += kSepRecord;
      m_strOut += m_strOldLogDate;
      m_strOut += " log count[";
      AppendInt(&m_strOut, m_nSameTimeCnt);
      m_strOut += "] >= [";
      AppendInt(&m_strOut, threshold);
      m_strOut += "]\n";
      fMakeOutFile(m_strOut);
      break;
    }
    m_nSameTimeCnt = 1;
  }
  m_nOldTime = m_nNewTime;
  m_strOldLogDate = m_strLogDate;
  return 1;
}

int CSievelog::fColumnFaultSearchNum(const _ST_NUM_PATTERN_LIST* pattern, const char* column) {
  const char* start = column;
  const char* end = nullptr;
  if (!pattern->m_strExt1.empty()) {
    const char* at = std::strstr(column, pattern->m_strExt1.c_str());
    if (at != nullptr) {
      start = at + pattern->m_strExt1.size();
      if (!pattern->m_strExt2.empty()) end = std::strstr(start, pattern->m_strExt2.c_str());
    }
  }
  if (end == nullptr) end = start + std::strlen(start);
  if (HasLetter(start, end)) return -1;

  char description[160];
  const int op = pattern->m_nCompareNum;
  bool hit = false;
  if (pattern->m_nFaultDecide == 2) {
    m_strDescription.assign(start, static_cast<size_t>(end - start));
    const float value = static_cast<float>(std::strtod(m_strDescription.c_str(), nullptr));
    hit = Compare(op, value, pattern->m_fFaultValue);
    if (hit) {
      std::snprintf(description, sizeof(description), "Value[%.2f] %s %.2f", static_cast<double>(value), kOpText[op],
                    static_cast<double>(pattern->m_fFaultValue));
    }
  } else {
    const int value = ReadInt(start, end);
    hit = Compare(op, value, pattern->m_nFaultValue);
    // Equality shows the column's value on both sides.
    if (hit) {
      std::snprintf(description, sizeof(description), "Value[%d] %s %d", value, kOpText[op],
                    op == 5 ? value : pattern->m_nFaultValue);
    }
  }
  if (!hit) return 0;
  m_nNumFaFoundFlag = 1;
  m_strDescription = description;
  fColumnHit(1, pattern->m_nFaultLevel, pattern->m_nComumnNum, m_strDescription);
  return 1;
}

int CSievelog::fColumnFaultSearchChar(const _ST_CHAR_PATTERN_LIST* pattern, const char* column) {
  const char* op = nullptr;
  switch (pattern->m_nCompareNum) {
    case 1:
      if (pattern->m_strFaultPattern == column) op = "==";
      break;
    case 2:
      if (pattern->m_strFaultPattern != column) op = "!=";
      break;
    case 3:
      // A match is described with the wording of operator 2.
      if (pattern->m_vpclStrPattern[0] != nullptr &&
          fgSieveMatch(*pattern->m_vpclStrPattern[0], column, std::strlen(column)) == 1) {
        op = "!=";
      }
      break;
    default:
      break;
  }
  if (op == nullptr) return 0;
  m_strDescription = "Value[";
  m_strDescription += column;
  m_strDescription += "] ";
  m_strDescription += op;
  m_strDescription += ' ';
  m_strDescription += pattern->m_strFaultPattern;
  fColumnHit(2, pattern->m_nFaultLevel, pattern->m_nComumnNum, m_strDescription);
  return 1;
}

int CSievelog::fColumnFaultSearchDate(const _ST_DATE_PATTERN_LIST* pattern, const char* column) {
  m_strLogDate += column;
  m_strLogDate += ' ';
  m_strPatternLogDate += pattern->m_strDatePattern;
  m_strPatternLogDate += ' ';
  return 1;
}

int CSievelog::fConvertDateToInt() {
  size_t at = m_strPatternLogDate.find("ss");
  if (at == std::string::npos) at = m_strPatternLogDate.size();
  // The two characters at the seconds' place, as far as the date text has them.
  char seconds[3] = {0, 0, 0};
  for (size_t i = 0; i < 2 && at + i < m_strLogDate.size(); ++i) seconds[i] = m_strLogDate[at + i];
  m_nNewTime = ReadInt(seconds, seconds + std::strlen(seconds));
  return 1;
}

int CSievelog::fColumnHit(int kind, int level, int column, const std::string& description) {
  m_strOut.clear();
  AppendInt(&m_strOut, m_nCurEntry);
  m_strOut += '|';
  AppendInt(&m_strOut, kind);
  m_strOut += kSepRecord;
  AppendInt(&m_strOut, level);
  m_strOut += kSepRecord;
  m_strOut += "COLUMN[";
  AppendInt(&m_strOut, column);
  m_strOut += "] ";
  m_strOut += description;
  m_strOut += ", ORIGINAL_MSG:";
  m_strOut.append(m_pstrCurLine, m_nCurLen);
  m_strOut += '\n';
  fMakeOutFile(m_strOut);
  return 1;
}

int CSievelog::fMakeOutFile(const std::string& line) {
  // Counted as an attempt, so a pass stops testing a file after its limit even when the
  // result file can't be written.
  ++m_nFaultSendIncrease;
  const int fd = ::open(m_strOutPutFileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  const int err = fd >= 0 ? 0 : errno;
  bool written = false;
  if (fd >= 0) {
    written = fgWriteFull(fd, line.data(), line.size()) == 1;
    ::close(fd);
  }
  // A file that was opened is moved to its "out_" name at the end of the pass, also when a
  // write into it failed.
  if (fd >= 0) m_nFaultFoundFlag = 1;
  if (written) return 1;
  if (m_nWriteFailed == 0) {
    fgLogCode(3, "LOG", "result file write fail : %s : %s", m_strOutPutFileName.c_str(),
              std::strerror(err != 0 ? err : EIO));
  }
  m_nWriteFailed = 1;
  return -1;
}
