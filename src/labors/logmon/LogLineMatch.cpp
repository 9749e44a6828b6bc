// LogLineMatch: slot matching with the case flag, the system-log stamp cut and event texts.
#include "labors/logmon/LogLineMatch.h"

#include <cstdio>
#include <cstring>

#include "labors/logmon/LogMonLog.h"

#define LOGMON_LOGD(...) ORV_LOG(LOG_DEBUG, LOG_DEBUG, LOG_MOD_LAB, LOG_ITEM_LAB(16), __VA_ARGS__)

int fPattComp(_ST_LOGFILE_RUL_INFO* row, int slot, const char* text) {
  if (row == nullptr || slot < 0 || slot >= D_LOG_PATTERN_SLOTS) return -1;
  if (text == nullptr || text[0] == '\0') return 0;
  CStrRULPattern* pattern = row->m_vpclStrRULPattern[slot];
  if (pattern == nullptr) return -1;
  return pattern->fPatternEx(text) == 1 ? 1 : 0;
}

int CLogLineMatcher::fMatchRow(_ST_LOGFILE_RUL_INFO* row, const char* line, size_t len, size_t lowerMax,
                               int* grade) {
  if (row == nullptr) return -1;
  if (line == nullptr) len = 0;
  const size_t end = len > 0 ? strnlen(line, len) : 0;
  const char* text = line;
  if (row->m_nUpperLowerCase == 0) {
    const size_t n = lowerMax > 0 && end > lowerMax ? lowerMax : end;
    if (m_vchLower.size() < n + 1) m_vchLower.resize(n + 1);
    for (size_t i = 0; i < n; ++i) {
      const char c = line[i];
      m_vchLower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    m_vchLower[n] = '\0';
    text = m_vchLower.data();
  } else if (end == len || line == nullptr) {
    // The caller's range may not be NUL-ended; keep a copy that is.
    m_strLine.assign(line != nullptr ? line : "", end);
    text = m_strLine.c_str();
  } else {
    text = line;  // a NUL inside the range ends the line
  }
  int matched = 0;
  int best = -1;
  for (int slot = 0; slot < D_LOG_PATTERN_SLOTS; ++slot) {
    const char* slotText = row->m_ppstrLogPattern != nullptr ? row->m_ppstrLogPattern[slot] : nullptr;
    if (slotText == nullptr) continue;
    if (slotText[0] == '\0') break;
    const int result = fPattComp(row, slot, text);
    LOGMON_LOGD("LOG PATTERN [index:%d], [grade:%d], [pattern:%s], [comp result:%d]", slot,
                row->m_vnFaultGrade[slot], slotText, result);
    if (result != 1) continue;
    if (matched == 0 || row->m_vnFaultGrade[slot] > best) best = row->m_vnFaultGrade[slot];
    matched = 1;
  }
  if (matched == 1 && grade != nullptr) *grade = best;
  return matched;
}

namespace {

// "Mmm dd hh:mm:ss " as the system log writes it: a capital, two small letters, a space, a
// day (space-padded or two digits), a space, a time and a space.
bool fgClassicStamp(const char* s) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  if (!(s[0] >= 'A' && s[0] <= 'Z') || !lower(s[1]) || !lower(s[2]) || s[3] != ' ') return false;
  if (!(s[4] == ' ' || digit(s[4])) || !digit(s[5]) || s[6] != ' ') return false;
  return digit(s[7]) && digit(s[8]) && s[9] == ':' && digit(s[10]) && digit(s[11]) && s[12] == ':' &&
         digit(s[13]) && digit(s[14]) && s[15] == ' ';
}

}  // namespace

size_t fSyslogCutLen(const char* openedName, int noPathFlag, const char* line, size_t len) {
  constexpr size_t kStamp = 16;
  if (openedName == nullptr || line == nullptr || len < kStamp + 1) return 0;
  const bool systemLog = noPathFlag == 0
                             ? std::strcmp(openedName, "/var/log/messages") == 0
                             : (std::strstr(openedName, "messages") != nullptr ||
                                std::strstr(openedName, "syslog.log") != nullptr);
  if (!systemLog || !fgClassicStamp(line)) return 0;
  return kStamp;
}

void fFormatEventText(int grade, const char* text, size_t len, std::string* out) {
  if (out == nullptr) return;
  out->clear();
  if (text == nullptr) len = 0;
  if (len > 0 && text[len - 1] == '\r') --len;
  if (grade != -1) {
    char head[16];
    const int n = std::snprintf(head, sizeof(head), "%d", grade);
    out->append(head, n > 0 ? static_cast<size_t>(n) : 0);
    out->append("\x03\x1f|", 3);
  }
  out->append(text != nullptr ? text : "", len);
}
