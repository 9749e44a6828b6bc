// Pattern expressions with fixed bounds (see CStrPattern.h).
#include "common/CStrPattern.h"

#include <cstring>
#include <memory>

const patcore::Limits& CStrPattern::Bounds() {
  static const patcore::Limits limits{kTextMax, kEntryMax, kPartMax};
  return limits;
}

CStrPattern::~CStrPattern() { fPatternBufClear(); }

void CStrPattern::fPatternBufClear() {
  for (int i = 0; i < m_nPatternBufTOP; ++i) {
    delete m_vstPatternBuf[i];
    m_vstPatternBuf[i] = nullptr;
  }
  m_nPatternBufTOP = 0;
}

int CStrPattern::fSelectStrCpy(char* dest, size_t destSize, const char* src, char escape) {
  return patcore::SelectCopy(dest, destSize, src, escape);
}

int CStrPattern::fSubPatternComp(_ST_PATTERN_BUF_* elem, const char* text) {
  if (elem == nullptr || text == nullptr) return 0;
  elem->m_vstLogEntry.clear();
  if (std::strlen(text) >= kTextMax) {
    elem->m_strPattern.clear();
    return 0;
  }
  elem->m_strPattern = text;
  return patcore::CompileLeaf(text, Bounds(), &elem->m_vstLogEntry);
}

int CStrPattern::fPatternPut(char type, const char* text) {
  if (m_nPatternBufTOP >= kPatternBufMax) return 0;
  auto elem = std::make_unique<_ST_PATTERN_BUF_>();
  elem->m_chType = type;
  if (text != nullptr && fSubPatternComp(elem.get(), text) != 1) return 0;
  m_vstPatternBuf[m_nPatternBufTOP++] = elem.release();
  return 1;
}

int CStrPattern::fPatternComp(const char* expr) {
  fPatternBufClear();
  if (expr == nullptr || *expr == '\0') return 0;
  return patcore::CompileExpression(expr, Bounds(), [this](char type, const char* text) {
    return fPatternPut(type, text);
  });
}

int CStrPattern::fSubPatternEx(const _ST_PATTERN_BUF_* elem, const char* line) const {
  if (elem == nullptr || line == nullptr) return 0;
  return patcore::MatchLeaf(elem->m_vstLogEntry, line, std::strlen(line), false);
}

int CStrPattern::fPatternEx(const char* line) {
  if (line == nullptr || m_nPatternBufTOP == 0) return 0;
  const size_t len = std::strlen(line);
  char stack[kPatternBufMax];
  patcore::EvalStack eval(stack, sizeof(stack));
  for (int i = 0; i < m_nPatternBufTOP; ++i) {
    const _ST_PATTERN_BUF_* e = m_vstPatternBuf[i];
    eval.Step(e->m_chType, patcore::ElementValue(e->m_chType, e->m_vstLogEntry, e->m_strPattern.c_str(),
                                                 line, len, false));
  }
  return eval.Result();
}
