// CLogRegex: compile once, machine-code compile where possible, match with a caller's block.
#include "labors/logmon/LogRegex.h"

#include "labors/logmon/LogMonLog.h"

CLogRegex::~CLogRegex() { pcre2_code_free(m_pCode); }

std::string CLogRegex::fErrorText(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof(buffer)) < 0) return "Unknown error";
  return std::string(reinterpret_cast<const char*>(buffer));
}

int CLogRegex::fCompile(const char* pattern, size_t length) {
  pcre2_code_free(m_pCode);
  m_pCode = nullptr;
  m_bJitFailed = false;
  m_strError.clear();
  int code = 0;
  PCRE2_SIZE offset = 0;
  m_pCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern != nullptr ? pattern : ""), length, 0, &code,
                          &offset, nullptr);
  if (m_pCode == nullptr) {
    m_strError = fErrorText(code);
    return -1;
  }
  // Without machine code the interpreter matches the same language, only slower.
  const int jit = pcre2_jit_compile(m_pCode, PCRE2_JIT_COMPLETE);
  if (jit != 0) {
    m_bJitFailed = true;
    m_strError = fErrorText(jit);
  }
  return 1;
}

int CLogRegex::fMatch(const char* subject, size_t length, pcre2_match_data* block) const {
  if (m_pCode == nullptr || block == nullptr) return PCRE2_ERROR_NULL;
  return pcre2_match(m_pCode, reinterpret_cast<PCRE2_SPTR>(subject), length, 0, 0, block, nullptr);
}

const char* CLogRegex::fMatchErrorText(int code) {
  switch (code) {
    case PCRE2_ERROR_NOMATCH:
      return "string did not match the pattern";
    case PCRE2_ERROR_NULL:
      return "Something was null";
    case PCRE2_ERROR_BADOPTION:
      return "a bad option was passed";
    case PCRE2_ERROR_BADMAGIC:
    case PCRE2_ERROR_BADMODE:
      return "magic number bad";
    case PCRE2_ERROR_INTERNAL:
      return "something kooky in the compiled";
    case PCRE2_ERROR_NOMEMORY:
      return "ran out of memory";
    default:
      return "Unknown error";
  }
}

int CLogRegex::fMatchErrorKind(int code) {
  switch (code) {
    case PCRE2_ERROR_NOMATCH:
      return 0;
    case PCRE2_ERROR_NULL:
    case PCRE2_ERROR_BADOPTION:
    case PCRE2_ERROR_BADMAGIC:
    case PCRE2_ERROR_BADMODE:
    case PCRE2_ERROR_INTERNAL:
    case PCRE2_ERROR_NOMEMORY:
      return 1;
    default:
      return 2;
  }
}
