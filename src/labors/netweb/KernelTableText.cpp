// Parsing the OS table and IPC summary result lines.
#include "labors/netweb/KernelTableText.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The field starting at p ends at the next '|' or the end of the line; true when it is usable
// (not empty, no letter).
bool UsableField(const char* p, size_t* length) {
  const size_t n = std::strcspn(p, "|");
  *length = n;
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return false;
  }
  return true;
}

// A decimal integer field, held to the range of int.
int IntField(const char* p) {
  const long v = std::strtol(p, nullptr, 10);
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

float Share(int cur, int max) {
  if (cur <= 0) return 0.0f;
  if (max <= 0) return 100.0f;
  return static_cast<float>(100.0 * cur / max);
}

}  // namespace

int fgParseOsTableLine(const char* line, ST_OS_TABLE* out, int* taken) {
  std::memset(out, 0, sizeof(*out));
  int fields = 0;
  if (taken != nullptr) *taken = 0;
  const char* p = std::strstr(line, "ZARVZARV|");
  if (p == nullptr) return -1;
  p += 9;
  size_t n = 0;
  while (UsableField(p, &n)) {
    if (fields == 13) {  // a fourteenth field
      fields = 14;
      break;
    }
    out->m_nValue[fields++] = IntField(p);
    if (p[n] != '|') break;
    p += n + 1;
  }
  if (taken != nullptr) *taken = fields;
  return fields == 13 ? 0 : -1;
}

int fgParseIpcsLine(const char* line, ST_IPCS_RESULT* out) {
  out->m_fMsgQRate = out->m_fShmRate = out->m_fSemRate = 0.0f;
  float* rates[3] = {&out->m_fMsgQRate, &out->m_fShmRate, &out->m_fSemRate};
  int* counts[7] = {&out->m_nMsgQCur, &out->m_nShmCur, &out->m_nSemCur, &out->m_nMsgQMax,
                    &out->m_nShmMax,  &out->m_nSemMax, &out->m_nSemUsed};
  const char* p = line;
  int taken = 0;
  size_t n = 0;
  while (UsableField(p, &n)) {
    if (taken == 10) return -1;  // an eleventh field
    if (taken < 3) {
      *rates[taken] = std::strtof(p, nullptr);
    } else {
      *counts[taken - 3] = IntField(p);
    }
    ++taken;
    p += n;
    if (*p != '|') break;
    while (*p == '|') ++p;
  }
  if (taken != 10) return -1;
  out->m_fMsgQRate = Share(out->m_nMsgQCur, out->m_nMsgQMax);
  out->m_fShmRate = Share(out->m_nShmCur, out->m_nShmMax);
  out->m_fSemRate = Share(out->m_nSemCur, out->m_nSemMax);
  return 0;
}
