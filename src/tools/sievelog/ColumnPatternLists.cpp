// Loading the column patterns of an entry (see ColumnPatternLists.h).
#include "tools/sievelog/ColumnPatternLists.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/LogCall.h"
#include "common/NStringLib.h"
#include "tools/sievelog/CLogFileList.h"

namespace {

int ToInt(const std::string& text) { return fgConfInt(text.c_str()); }

// Calls take(fields) for each record of the value, up to the first empty one; a record with
// fewer than `need` fields is logged as skipped instead. Returns the records taken.
template <class Take>
int ForEachRecord(const char* kind, const char* value, size_t need, Take take) {
  if (value == nullptr || *value == '\0' || std::strcmp(value, "NULL") == 0) return 0;
  std::vector<std::string> records;
  fgSplitAt(value, kSepRecord, &records);
  std::vector<std::string> fields;
  int taken = 0;
  for (const std::string& record : records) {
    if (record.empty()) break;
    fgSplitAt(record, kSepField, &fields);
    if (fields.size() < need) {
      fgLogCode(3, "LOG", "%s record skipped : %zu of %zu fields [%s]", kind, fields.size(), need, record.c_str());
      continue;
    }
    if (take(fields) == 1) ++taken;
  }
  return taken;
}

}  // namespace

int fgConfInt(const char* text) {
  const long long v = NStrToLL(text);
  return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
}

void fgSplitAt(const std::string& text, const char* sep, std::vector<std::string>* out) {
  out->clear();
  const size_t n = std::strlen(sep);
  size_t at = 0;
  for (;;) {
    const size_t cut = text.find(sep, at);
    if (cut == std::string::npos) {
      out->push_back(text.substr(at));
      return;
    }
    out->push_back(text.substr(at, cut - at));
    at = cut + n;
  }
}

int fgLoadNumPatterns(int entry, const char* value, CNumPatternList* list) {
  const int n = ForEachRecord("NumPattern", value, 6, [&](const std::vector<std::string>& f) {
    _ST_NUM_PATTERN_LIST rec;
    rec.m_nIndex = entry;
    rec.m_nComumnNum = ToInt(f[0]);
    rec.m_nFaultLevel = ToInt(f[1]);
    rec.m_nFaultValue = ToInt(f[2]);
    if (f[2].find('.') != std::string::npos) {
      rec.m_nFaultDecide = 2;
      rec.m_fFaultValue = static_cast<float>(std::strtod(f[2].c_str(), nullptr));
    } else {
      rec.m_nFaultDecide = 1;
      rec.m_fFaultValue = static_cast<float>(rec.m_nFaultValue);
    }
    rec.m_nCompareNum = ToInt(f[3]);
    rec.m_strExt1 = f[4];
    rec.m_strExt2 = f[5];
    fgLogCode(3, "LOG", "NumPattern [%d][%d][%d][%d][%d][%s][%s]", entry, rec.m_nComumnNum, rec.m_nFaultLevel,
              rec.m_nFaultValue, rec.m_nCompareNum, rec.m_strExt1.c_str(), rec.m_strExt2.c_str());
    return list->fAddLinkedList(&rec);
  });
  if (n == 0) fgLogCode(3, "LOG", "NumPattern -> NULL");
  return n;
}

int fgLoadCharPatterns(int entry, const char* value, CCharPatternList* list) {
  const int n = ForEachRecord("CharPattern", value, 4, [&](const std::vector<std::string>& f) {
    _ST_CHAR_PATTERN_LIST rec;
    rec.m_nIndex = entry;
    rec.m_nComumnNum = ToInt(f[0]);
    rec.m_nFaultLevel = ToInt(f[1]);
    rec.m_strFaultPattern = f[2];
    rec.m_nCompareNum = ToInt(f[3]);
    if (rec.m_nCompareNum == 3) {
      std::vector<ST_GRADED_EXPR> exprs;
      fgSplitLinePatterns(rec.m_strFaultPattern.c_str(), &exprs);
      for (size_t slot = 0; slot < exprs.size() && slot < 5; ++slot) {
        rec.m_vstrLogPattern[slot] = exprs[slot].m_strExpr;
        auto pattern = std::make_shared<CStrPattern>();
        if (pattern->fPatternComp(exprs[slot].m_strExpr.c_str()) != 0) rec.m_vpclStrPattern[slot] = std::move(pattern);
      }
    }
    fgLogCode(3, "LOG", "CharPattern [%d][%d][%d][%d][%s]", entry, rec.m_nComumnNum, rec.m_nFaultLevel,
              rec.m_nCompareNum, rec.m_strFaultPattern.c_str());
    return list->fAddLinkedList(&rec);
  });
  if (n == 0) fgLogCode(3, "LOG", "CharPattern -> NULL");
  return n;
}

int fgLoadDatePatterns(int entry, const char* value, CDatePatternList* list) {
  const int n = ForEachRecord("DatePattern", value, 2, [&](const std::vector<std::string>& f) {
    _ST_DATE_PATTERN_LIST rec;
    rec.m_nIndex = entry;
    rec.m_nComumnNum = ToInt(f[0]);
    rec.m_strDatePattern = f[1];
    fgLogCode(3, "LOG", "DatePattern [%d][%d][%s]", entry, rec.m_nComumnNum, rec.m_strDatePattern.c_str());
    return list->fAddLinkedList(&rec);
  });
  if (n == 0) fgLogCode(3, "LOG", "DatePattern -> NULL");
  return n;
}

int fgLoadLevelCounts(const char* value, int thresholds[5]) {
  for (int i = 0; i < 5; ++i) thresholds[i] = -1;
  return ForEachRecord("Cnt FaultLevel", value, 2, [&](const std::vector<std::string>& f) {
    const int level = ToInt(f[0]);
    const int count = ToInt(f[1]);
    if (level < 0 || level > 4) {
      fgLogCode(3, "LOG", "Cnt FaultLevel[%d][%d] skipped : level outside 0 to 4", level, count);
      return 0;
    }
    thresholds[level] = count;
    fgLogCode(3, "LOG", "Cnt FaultLevel[%d][%d]", level, count);
    return 1;
  });
}
