// Pattern expressions without fixed bounds (see CStrRULPattern.h).
#include "common/CStrRULPattern.h"

#include <cstring>

namespace {
const patcore::Limits kNoLimits{};
}  // namespace

CStrRULPattern::~CStrRULPattern() { fPatternBufClear(); }

void CStrRULPattern::fPatternBufClear() {
  for (auto& slot : m_MapPatternBuf) delete slot.second;
  m_MapPatternBuf.clear();
  m_nPatternBufTOP = 0;
}

int CStrRULPattern::fSelectStrCpy(char* dest, size_t destSize, const char* src, char escape) {
  return patcore::SelectCopy(dest, destSize, src, escape);
}

int CStrRULPattern::fSubPatternComp(_ST_RUL_PATTERN_BUF_* elem, const char* text) {
  if (elem == nullptr || text == nullptr) return 0;
  elem->m_pstrPattern = text;
  patcore::CompileLeaf(text, kNoLimits, &elem->m_vstLogEntry);
  elem->m_nMaxPTopCnt = static_cast<int>(elem->m_vstLogEntry.size());
  return 1;
}

int CStrRULPattern::fPatternPut(char type, const char* text) {
  auto* elem = new _ST_RUL_PATTERN_BUF_();
  elem->m_chType = type;
  int rc = 1;
  if (text != nullptr) rc = fSubPatternComp(elem, text);
  m_MapPatternBuf[m_nPatternBufTOP++] = elem;
  return rc;
}

int CStrRULPattern::fPatternComp(const char* expr) {
  fPatternBufClear();
  if (expr == nullptr || *expr == '\0') return 0;
  return patcore::CompileExpression(expr, kNoLimits, [this](char type, const char* text) {
    return fPatternPut(type, text);
  });
}

int CStrRULPattern::fSubPatternEx(const _ST_RUL_PATTERN_BUF_* elem, const char* line) const {
  if (elem == nullptr || line == nullptr) return 0;
  return patcore::MatchLeaf(elem->m_vstLogEntry, line, std::strlen(line), true);
}

int CStrRULPattern::fPatternEx(const char* line) {
  if (line == nullptr || m_MapPatternBuf.empty()) return 0;
  const size_t len = std::strlen(line);
  if (m_vchStack.size() < m_MapPatternBuf.size() + 1) m_vchStack.resize(m_MapPatternBuf.size() + 1);
  patcore::EvalStack eval(m_vchStack.data(), m_vchStack.size());
  for (const auto& slot : m_MapPatternBuf) {
    const _ST_RUL_PATTERN_BUF_* e = slot.second;
    if (e == nullptr) continue;  // an absent element is skipped
    eval.Step(e->m_chType, patcore::ElementValue(e->m_chType, e->m_vstLogEntry, e->m_pstrPattern.c_str(),
                                                 line, len, true));
  }
  return eval.Result();
}
