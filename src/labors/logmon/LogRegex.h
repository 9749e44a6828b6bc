// LogRegex: one regular expression compiled once (default options, no UTF mode) and, where the
// host allows, compiled again to machine code; matched many times with a caller's match block.
#pragma once

#include <cstddef>
#include <string>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

// The number of (start, end) pairs a match block holds: the whole match and nine groups.
constexpr int D_LOGREGEX_PAIRS = 10;

// Owns its compiled code. Built and compiled by one thread; afterwards only read, so several
// threads may match it at once, each with its own match block.
class CLogRegex {
 public:
  CLogRegex() = default;
  ~CLogRegex();
  CLogRegex(const CLogRegex&) = delete;
  CLogRegex& operator=(const CLogRegex&) = delete;

  // Compiles pattern (length bytes; it may hold zero bytes), then tries the machine-code
  // compile; a failure of that keeps the interpreter and is told by fGetJitFailed. 1 compiled;
  // -1 with the library's message in fGetError.
  int fCompile(const char* pattern, size_t length);
  // Matches subject (length bytes) from offset 0 into block. The library's answer: greater
  // than 0 the number of pairs set, 0 more groups than the block holds, negative an error
  // (PCRE2_ERROR_NOMATCH when the line does not match). -2 (null) before a compile.
  int fMatch(const char* subject, size_t length, pcre2_match_data* block) const;

  bool fCompiled() const { return m_pCode != nullptr; }
  bool fGetJitFailed() const { return m_bJitFailed; }
  const std::string& fGetError() const { return m_strError; }

  // The text of a library error code.
  static std::string fErrorText(int code);
  // The short text of a failed match: "string did not match the pattern", "Something was null",
  // "a bad option was passed", "magic number bad", "something kooky in the compiled", "ran out
  // of memory" or "Unknown error".
  static const char* fMatchErrorText(int code);
  // 0 for no match (logged at debug level), 2 for the codes of unknown kind (normal level),
  // 1 for every other failure (error level).
  static int fMatchErrorKind(int code);

 private:
  pcre2_code* m_pCode = nullptr;
  bool m_bJitFailed = false;
  std::string m_strError;
};

// A match block of D_LOGREGEX_PAIRS pairs, freed with its owner.
class CLogRegexBlock {
 public:
  CLogRegexBlock() : m_pBlock(pcre2_match_data_create(D_LOGREGEX_PAIRS, nullptr)) {}
  ~CLogRegexBlock() { pcre2_match_data_free(m_pBlock); }
  CLogRegexBlock(const CLogRegexBlock&) = delete;
  CLogRegexBlock& operator=(const CLogRegexBlock&) = delete;
  pcre2_match_data* fGet() const { return m_pBlock; }

 private:
  pcre2_match_data* m_pBlock;
};
