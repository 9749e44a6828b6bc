// Parsers of the kernel's text files (see ProcParsers.h).
#include "metrics/ProcParsers.h"

#include <climits>
#include <cstring>

namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsLineBlank(char c) { return c == ' ' || c == '\t'; }

// Reads one unsigned decimal at *p after blanks of the same line; saturates at 2^64-1.
// Returns 1 and moves *p past it, or 0 (and *p stays before the line end) when none.
int ReadNumber(const char** p, unsigned long long* value) {
  const char* s = *p;
  while (IsLineBlank(*s)) ++s;
  if (!IsDigit(*s)) return 0;
  unsigned long long v = 0;
  for (; IsDigit(*s); ++s) {
    unsigned d = static_cast<unsigned>(*s - '0');
    v = (v > (ULLONG_MAX - d) / 10) ? ULLONG_MAX : v * 10 + d;
  }
  *value = v;
  *p = s;
  return 1;
}

// The start of the next line, or the end of the text.
inline const char* NextLine(const char* p) {
  const char* nl = std::strchr(p, '\n');
  return nl != nullptr ? nl + 1 : p + std::strlen(p);
}

// 1 when the line at p starts with the label (of length n) followed by a blank.
inline bool Word(const char* p, const char* label, size_t n) {
  return std::strncmp(p, label, n) == 0 && IsLineBlank(p[n]);
}

void ReadCpuLine(const char* p, bool longForm, unsigned long long tick[CPU_SLOTS]) {
  static const int kLongOrder[5] = {CPU_USER, CPU_NICE, CPU_SYS, CPU_IDLE, CPU_WIO};
  int count = longForm ? 5 : 4;
  for (int i = 0; i < CPU_SLOTS; ++i) tick[i] = 0;
  for (int i = 0; i < count; ++i) {
    unsigned long long v = 0;
    if (!ReadNumber(&p, &v)) break;
    tick[kLongOrder[i]] = v;
  }
}

}  // namespace

int fgParseProcStat(const char* text, const ST_OS_VERSION& ver, int maxRows, ST_PROC_STAT* out) {
  out->m_nHasCpu = out->m_nHasIntr = out->m_nHasCtxt = out->m_nHasPage = out->m_nHasSwap = 0;
  std::memset(out->m_ulHost, 0, sizeof(out->m_ulHost));
  out->m_vRows.clear();
  out->m_nCpuLines = 0;
  out->m_ulIntr = out->m_ulCtxt = 0;
  out->m_ulPage[0] = out->m_ulPage[1] = out->m_ulSwap[0] = out->m_ulSwap[1] = 0;
  if (text == nullptr) return 0;
  const bool longForm = fgOsVersionAtLeast(ver, 2, 6) != 0;
  for (const char* p = text; *p != '\0'; p = NextLine(p)) {
    if (p[0] == 'c' && p[1] == 'p' && p[2] == 'u') {
      const char* q = p + 3;
      if (IsLineBlank(*q)) {
        if (!out->m_nHasCpu) {
          out->m_nHasCpu = 1;
          ReadCpuLine(q, longForm, out->m_ulHost);
        }
      } else if (IsDigit(*q)) {
        unsigned long long id = 0;
        ReadNumber(&q, &id);
        ++out->m_nCpuLines;
        if (static_cast<int>(out->m_vRows.size()) < maxRows) {
          ST_CPU_ROW row;
          row.m_nCpuId = id > INT_MAX ? INT_MAX : static_cast<int>(id);
          ReadCpuLine(q, longForm, row.m_ulTick);
          out->m_vRows.push_back(row);
        }
      }
    } else if (Word(p, "intr", 4)) {
      const char* q = p + 4;
      out->m_nHasIntr = ReadNumber(&q, &out->m_ulIntr);
    } else if (Word(p, "ctxt", 4)) {
      const char* q = p + 4;
      out->m_nHasCtxt = ReadNumber(&q, &out->m_ulCtxt);
    } else if (Word(p, "page", 4)) {
      const char* q = p + 4;
      out->m_nHasPage = ReadNumber(&q, &out->m_ulPage[0]) && ReadNumber(&q, &out->m_ulPage[1]);
    } else if (Word(p, "swap", 4)) {
      const char* q = p + 4;
      out->m_nHasSwap = ReadNumber(&q, &out->m_ulSwap[0]) && ReadNumber(&q, &out->m_ulSwap[1]);
    }
  }
  return out->m_nHasCpu;
}

int fgParseMeminfo(const char* text, ST_MEMINFO* out) {
  static const struct {
    const char* label;
    size_t len;
  } kLabels[MI_COUNT] = {
      {"MemTotal:", 9},     {"MemFree:", 8},         {"Buffers:", 8},        {"Cached:", 7},
      {"SReclaimable:", 13}, {"MemAvailable:", 13},  {"Inactive(file):", 15}, {"Active(file):", 13},
      {"SwapTotal:", 10},   {"SwapFree:", 9},
  };
  std::memset(out, 0, sizeof(*out));
  if (text == nullptr) return 1;
  for (const char* p = text; *p != '\0'; p = NextLine(p)) {
    if (std::strncmp(p, "Swap:", 5) == 0) {
      const char* q = p + 5;
      out->m_nHasOldSwap = ReadNumber(&q, &out->m_ulOldSwap[0]) && ReadNumber(&q, &out->m_ulOldSwap[1]) &&
                           ReadNumber(&q, &out->m_ulOldSwap[2]);
      continue;
    }
    for (int i = 0; i < MI_COUNT; ++i) {
      if (std::strncmp(p, kLabels[i].label, kLabels[i].len) != 0) continue;
      const char* q = p + kLabels[i].len;
      if (!out->fHas(i) && ReadNumber(&q, &out->m_ulValue[i])) out->m_nHave |= 1u << i;
      break;
    }
  }
  return 1;
}

int fgParseVmstat(const char* text, ST_VMSTAT* out) {
  static const struct {
    const char* label;
    size_t len;
  } kLabels[VS_COUNT] = {{"pgpgin", 6}, {"pgpgout", 7}, {"pswpin", 6}, {"pswpout", 7}, {"pgfault", 7},
                         {"pgmajfault", 10}};
  std::memset(out, 0, sizeof(*out));
  if (text == nullptr) return 1;
  for (const char* p = text; *p != '\0'; p = NextLine(p)) {
    if (*p != 'p') continue;  // every counter used here starts with "p"
    for (int i = 0; i < VS_COUNT; ++i) {
      if (!Word(p, kLabels[i].label, kLabels[i].len)) continue;
      const char* q = p + kLabels[i].len;
      if (!out->fHas(i) && ReadNumber(&q, &out->m_ulValue[i])) out->m_nHave |= 1u << i;
      break;
    }
  }
  return 1;
}

int fgParseLoadAvg(const char* text, double avg[3]) {
  if (text == nullptr) return 0;
  const char* p = text;
  for (int i = 0; i < 3; ++i) {
    unsigned long long whole = 0;
    unsigned long long frac = 0;
    if (!ReadNumber(&p, &whole) || *p != '.') return 0;
    ++p;
    if (!ReadNumber(&p, &frac)) return 0;
    avg[i] = static_cast<double>(whole * 100 + frac) / 100.0;
  }
  return 1;
}

int fgParseRunQueue(const char* text, long* running, long* total) {
  if (text == nullptr) return 0;
  const char* p = text;
  for (int i = 0; i < 3; ++i) {  // skip the three averages
    while (IsLineBlank(*p)) ++p;
    if (*p == '\0' || *p == '\n') return 0;
    while (*p != '\0' && !IsLineBlank(*p) && *p != '\n') ++p;
  }
  unsigned long long r = 0;
  unsigned long long t = 0;
  if (!ReadNumber(&p, &r) || *p != '/') return 0;
  ++p;
  if (!ReadNumber(&p, &t)) return 0;
  *running = r > LONG_MAX ? LONG_MAX : static_cast<long>(r);
  *total = t > LONG_MAX ? LONG_MAX : static_cast<long>(t);
  return 1;
}

int fgParsePidStatFaults(const char* text, unsigned long long* minflt, unsigned long long* majflt) {
  if (text == nullptr) return 0;
  const char* p = std::strrchr(text, ')');
  if (p == nullptr) return 0;
  ++p;
  // After ")": 3 state, 4 ppid, 5 pgrp, 6 session, 7 tty, 8 tpgid, 9 flags, 10 minflt,
  // 11 cminflt, 12 majflt.
  while (IsLineBlank(*p)) ++p;
  if (*p == '\0' || *p == '\n') return 0;
  ++p;  // the state letter
  unsigned long long v[9];
  for (int i = 0; i < 9; ++i) {
    // fields 4 to 8 may be negative (tty, tpgid): read the sign away
    while (IsLineBlank(*p)) ++p;
    if (*p == '-') ++p;
    if (!ReadNumber(&p, &v[i])) return 0;
  }
  *minflt = v[6];
  *majflt = v[8];
  return 1;
}
