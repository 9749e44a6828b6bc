// The column logger's entry list and line-pattern values (see CLogFileList.h).
#include "tools/sievelog/CLogFileList.h"

#include <cstdio>
#include <cstring>

#include "common/LogCall.h"
#include "common/ProcessFlags.h"
#include "tools/sievelog/ColumnPatternLists.h"

const char kSepField[4] = {0x03, 0x1F, '~', 0};
const char kSepRecord[4] = {0x03, 0x1F, '|', 0};

int fgSplitLinePatterns(const char* value, std::vector<ST_GRADED_EXPR>* out) {
  out->clear();
  if (value == nullptr) return 1;
  const std::string text(value);
  size_t at = 0;
  for (;;) {
    const size_t cut = text.find(kSepField, at);
    const std::string record = text.substr(at, cut == std::string::npos ? std::string::npos : cut - at);
    ST_GRADED_EXPR expr{-1, std::string()};
    const size_t grade = record.find(kSepRecord);
    if (grade == std::string::npos) {
      expr.m_strExpr = record;
    } else {
      expr.m_nGrade = fgConfInt(record.substr(0, grade).c_str());
      expr.m_strExpr = record.substr(grade + 3);
    }
    if (expr.m_strExpr.size() > kPatternTextMax) return -1;
    if (!expr.m_strExpr.empty()) out->push_back(std::move(expr));
    if (cut == std::string::npos) break;
    at = cut + 3;
  }
  return 1;
}

int CLogFileList::fAddLogFile(int index, const char* name, char createType, int logType) {
  _ST_LOGFILE_INFO rec;
  rec.m_nIndx = index;
  rec.m_strLogFile = name != nullptr ? name : "";
  rec.m_chCreateType = createType;
  rec.m_nLogType = logType;
  return fAddNode(&rec);
}

int CLogFileList::fInitGatherFlag() {
  for (_ST_LOGFILE_INFO* e = m_pstHead; e != nullptr; e = e->m_pstNext) e->m_nGatherFlag = 0;
  return 1;
}

int CLogFileList::fPatternComp(_ST_LOGFILE_INFO* entry, int slot, const char* text) {
  if (entry == nullptr || slot < 0 || slot >= kLinePatternSlots) return -1;
  auto pattern = std::make_shared<CStrPattern>();
  if (pattern->fPatternComp(text) == 0) {
    entry->m_vpclStrPattern[slot].reset();
    return 0;
  }
  entry->m_vpclStrPattern[slot] = std::move(pattern);
  return 1;
}

void CLogFileList::fPatternClear(_ST_LOGFILE_INFO* entry, int slot) {
  if (entry == nullptr || slot < 0 || slot >= kLinePatternSlots) return;
  entry->m_vpclStrPattern[slot].reset();
  entry->m_vstrLogPattern[slot].clear();
  entry->m_vnFaultGrade[slot] = -1;
}

void CLogFileList::fClearPattern(_ST_LOGFILE_INFO* entry) {
  for (int slot = 0; slot < kLinePatternSlots; ++slot) fPatternClear(entry, slot);
}

int CLogFileList::fAddLogPattern(int index, const char* delimiter, const char* value) {
  _ST_LOGFILE_INFO* entry = fGetNode(index);
  if (entry == nullptr) return 0;
  entry->m_strDelimitor = delimiter != nullptr ? delimiter : "";
  fClearPattern(entry);
  std::vector<ST_GRADED_EXPR> exprs;
  const int split = fgSplitLinePatterns(value, &exprs);
  int filled = 0;
  for (const ST_GRADED_EXPR& e : exprs) {
    if (filled == kLinePatternSlots) break;
    entry->m_vstrLogPattern[filled] = e.m_strExpr;
    entry->m_vnFaultGrade[filled] = e.m_nGrade;
    fPatternComp(entry, filled, e.m_strExpr.c_str());
    ++filled;
  }
  if (split != 1) return -1;
  if (filled > 0) {
    if (g_nPrint == 1) std::fprintf(stderr, "add log pattern success!!\n");
    return 1;
  }
  // The text in the message is cut after 226 characters, "..." marking the cut.
  std::string shown = value != nullptr ? value : "";
  if (shown.size() > 225) shown = shown.substr(0, 226) + "...";
  fgLogCode(3, "LLB", "Log pattern add fail : %s", shown.c_str());
  if (g_nPrint == 1) std::fprintf(stderr, "Log pattern add fail : %s\n", shown.c_str());
  return 0;
}
