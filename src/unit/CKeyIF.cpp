// CKeyIF: the code name every unit and labor carries.
#include "unit/CKeyIF.h"

#include <cstdlib>
#include <cstring>

CKeyIF::CKeyIF() : m_pclCode(strdup("ENABLE")) {
  if (m_pclCode == nullptr) std::abort();  // no memory at construction: nothing can run
}

CKeyIF::~CKeyIF() { std::free(m_pclCode); }

int CKeyIF::fSetCode(const char* code) {
  char* copy = strdup(code != nullptr ? code : "");
  if (copy == nullptr) return 0;
  std::free(m_pclCode);
  m_pclCode = copy;
  return 1;
}
