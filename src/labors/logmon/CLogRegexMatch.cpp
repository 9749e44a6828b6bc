// CLogRegexLabor: one item's pass: where reading starts, the new lines, string and numeric
// matching, and the event bindings they raise.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/Clock.h"
#include "common/ProcessFlags.h"
#include "labors/logmon/CLogRegexLabor.h"
#include "labors/logmon/LogMonLog.h"
#include "labors/logmon/LogMonSettings.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"

namespace {

// A reader naps this long after every LOGMONITOR_WAIT_COUNT lines, so a backlog is read at a
// bounded pace.
constexpr long kReadNapUs = 200000;
// Slot of the numeric expression in a grade set's logged-failure bits.
constexpr int kRegexSlot = D_LOGREGEX_GRADE_MAX;

// Whether value meets grade slot of set under the set's comparison.
bool CompareHolds(const _ST_LOG_PATTERN* set, int slot, long value) {
  const long a = set->m_nCompareValue[slot][0];
  const long b = set->m_nCompareValue[slot][1];
  switch (set->m_nCompare) {
    case 1:
      return value < a;
    case 2:
      return value <= a;
    case 3:
      return value == a;
    case 4:
      return value != a;
    case 5:
      return value > a;
    case 6:
      return value >= a;
    case 7:
      return a <= value && value <= b;
    case 8:
      return value < a || value > b;
    default:
      return false;
  }
}

}  // namespace

void CLogRegexLabor::fLogCompileFailure(const char* who, _ST_LOG_PATTERN* set, int slot, const CLogRegex& regex) {
  const unsigned int bit = 1u << slot;
  if ((set->m_nFailLogged & bit) != 0) return;
  set->m_nFailLogged |= bit;
  const char* expression = slot == kRegexSlot ? set->m_strRegex : set->m_strPattern[slot];
  if (g_nPrint == 1) std::fprintf(stderr, "ERROR: Could not compile '%s': %s\n", expression, regex.fGetError().c_str());
  LOGMON_LOGE("%s pcre_compile fail[%d][%s]", who, set->m_nIndx, regex.fGetError().c_str());
}

void CLogRegexLabor::fLogMatchFailure(const char* who, int code) {
  const char* why = CLogRegex::fMatchErrorText(code);
  switch (CLogRegex::fMatchErrorKind(code)) {
    case 0:
      ORV_LOG(LOG_DEBUG, LOG_DEBUG, LOG_MOD_LAB, LOG_ITEM_LAB(16), "%s pcre_exec(%s)", who, why);
      break;
    case 1:
      LOGMON_LOGE("%s pcre_exec(%s)", who, why);
      break;
    default:
      LOGMON_LOGN("%s pcre_exec(%s)", who, why);
      break;
  }
}

void CLogRegexLabor::fAddEvent(CQapData* events, int index, int grade, const char* line, size_t length) {
  char oid[64];
  std::snprintf(oid, sizeof(oid), "4.58.1.6.%d", index);
  std::string value = std::to_string(grade);
  value += m_strSplit[0];
  value.append(line, length);
  // Peers refuse very large messages: a pass's events go in messages of a bounded size.
  const size_t size = std::strlen(oid) + value.size() + 16;
  CQapData* current = m_vPassMore.empty() ? events : m_vPassMore.back().get();
  if (current->getVBLength() > 0 && m_nPassBytes + size > static_cast<size_t>(D_LOGREGEX_EVENT_BYTES)) {
    m_vPassMore.push_back(std::make_unique<CQapData>());
    current = m_vPassMore.back().get();
    m_nPassBytes = 0;
  }
  current->set_vb(oid, D_VB_OCTETSTRING, value.c_str());
  m_nPassBytes += size;
}

int CLogRegexLabor::fFilePointSeek(_ST_LOGREGEXMONITOR_INFO* item, int fd, unsigned long long* start) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    LOGMON_LOGE("fFilePointSeek %s file stat fail", item->m_strLogingFile);
    item->m_nFirstFlag = 1;
    return -1;
  }
  const long size = static_cast<long>(st.st_size);
  const long modified = static_cast<long>(st.st_mtime);
  if (item->m_nFirstFlag == 0) {
    // The first look: new lines only start at the end; the other modes read the whole file.
    item->m_nFirstFlag = 1;
    item->m_lLogFileModifyTime = modified;
    if (item->m_nLogType == 0) {
      item->m_lOffSet = size;
      return -1;
    }
    item->m_lOffSet = 0;
    *start = 0;
    return size > 0 ? 1 : -1;
  }
  if (size < item->m_lOffSet) {
    LOGMON_LOGN("OffSet init [%s][%llu][%llu][%d]", item->m_strLogingFile,
                static_cast<unsigned long long>(item->m_lOffSet), static_cast<unsigned long long>(size),
                static_cast<int>(size));
    item->m_lOffSet = 0;
  }
  const bool changed = modified != item->m_lLogFileModifyTime || size != item->m_lOffSet;
  item->m_lLogFileModifyTime = modified;
  if (item->m_nLogType == 1) {
    if (!changed) return -1;
    item->m_lOffSet = 0;
    *start = 0;
    return size > 0 ? 1 : -1;
  }
  if (size == item->m_lOffSet) return -1;
  *start = static_cast<unsigned long long>(item->m_lOffSet);
  return 1;
}

int CLogRegexLabor::fReadItem(_ST_LOGREGEXMONITOR_INFO* item, const char* who, const CLogLineReader::Sink& match) {
  const int fd = CLogFollow::fOpenRegular(item->m_strLogingFile);
  if (fd < 0) {
    LOGMON_LOGE("%s fopen fail[%s]", who, item->m_strLogingFile);
    item->m_nFirstFlag = 1;
    return -1;
  }
  unsigned long long start = 0;
  if (fFilePointSeek(item, fd, &start) != 1) {
    ::close(fd);
    return 0;
  }
  int count = 0;
  const int waitCount = g_nLogMonitorWaitCount;
  const CLogLineReader::Sink paced = [&](const char* text, size_t kept, unsigned long long whole) {
    if (++count > waitCount) {
      LOGMON_LOGN("%s LINE READ COUNT OVER[%d] USLEEP", who, count);
      count = 0;
      m_ThreadSaveTime.store(fgClockNow());
      fgUSleep(kReadNapUs);
    }
    if (kept == 0) return;  // an empty line
    match(text, kept, whole);
  };
  CLogLineReader::Pass pass;
  if (m_clReader.fReadFrom(fd, start, true, paced, &pass) != 1) {
    LOGMON_LOGE("%s read fail[%s]", who, item->m_strLogingFile);
  }
  item->m_lOffSet = static_cast<long>(pass.m_lNewOffset);
  ::close(fd);
  return 1;
}

int CLogRegexLabor::fStringCompare(_ST_LOGREGEXMONITOR_INFO* item, CQapData* events) {
  int found = 0;
  pcre2_match_data* block = m_clBlock.fGet();
  const int read = fReadItem(item, "fStringCompare", [&](const char* text, size_t kept, unsigned long long) {
    for (_ST_LOG_PATTERN* set : item->m_LogPatternList) {
      for (int i = 0; i < set->m_nGradeCnt; ++i) {
        const CLogRegex& regex = set->m_clPattern[i];
        if (!regex.fCompiled()) {
          fLogCompileFailure("fStringCompare", set, i, regex);
          continue;
        }
        const int rc = regex.fMatch(text, kept, block);
        if (rc < 0) {
          fLogMatchFailure("fStringCompare", rc);
          continue;
        }
        if (g_nPrint == 1) {
          std::fprintf(stderr, "<<Result: fStringCompare pattern match[%d][%d][%.*s]>>\n", set->m_nIndx,
                       set->m_nFaultGrade[i], static_cast<int>(kept), text);
        }
        fAddEvent(events, set->m_nIndx, set->m_nFaultGrade[i], text, kept);
        ++found;
      }
    }
  });
  return read < 0 ? -1 : found;
}

int CLogRegexLabor::fNumericalCompare(_ST_LOGREGEXMONITOR_INFO* item, CQapData* events) {
  LOGMON_LOGE("fNumericalCompare fGetOffset start");
  int found = 0;
  pcre2_match_data* block = m_clBlock.fGet();
  const int read = fReadItem(item, "fNumericalCompare", [&](const char* text, size_t kept, unsigned long long) {
    for (_ST_LOG_PATTERN* set : item->m_LogPatternList) {
      if (!set->m_clRegex.fCompiled()) {
        fLogCompileFailure("fNumericalCompare", set, kRegexSlot, set->m_clRegex);
        continue;
      }
      int rc = set->m_clRegex.fMatch(text, kept, block);
      if (rc < 0) {
        fLogMatchFailure("fNumericalCompare", rc);
        continue;
      }
      if (rc == 0) {  // more groups than the block holds: its last pair is taken
        if (g_nPrint == 1) std::fputs("But too many substrings were found to fit in l_nSubStrVec!\n", stdout);
        rc = D_LOGREGEX_PAIRS;
      }
      // The last captured group, or the whole match without groups, read as a decimal number.
      const PCRE2_SIZE* pairs = pcre2_get_ovector_pointer(block);
      const PCRE2_SIZE from = pairs[2 * (rc - 1)];
      const PCRE2_SIZE to = pairs[2 * (rc - 1) + 1];
      long value = 0;
      if (from != PCRE2_UNSET && to != PCRE2_UNSET && to > from) {
        char digits[32];
        const size_t length = to - from < sizeof(digits) - 1 ? to - from : sizeof(digits) - 1;
        std::memcpy(digits, text + from, length);
        digits[length] = '\0';
        value = std::atoi(digits);
      }
      for (int i = set->m_nGradeCnt - 1; i >= 0; --i) {
        if (!CompareHolds(set, i, value)) continue;
        if (g_nPrint == 1) {
          std::fprintf(stderr, "<<Result: fNumericalCompare pattern match[4.58.1.6.%d][%d][%.*s]>>\n", set->m_nIndx,
                       set->m_nFaultGrade[i], static_cast<int>(kept), text);
        }
        fAddEvent(events, set->m_nIndx, set->m_nFaultGrade[i], text, kept);
        ++found;
        break;
      }
    }
  });
  item->m_nFirstFlag = 1;
  return read < 0 ? -1 : found;
}
