// CTimeSchedule: due check, record and removal of a schedule's fired minutes.
#include "orvane/CTimeSchedule.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Growth step and initial size of the fired-list.
constexpr size_t kFiredStep = 256;
// Free bytes an append must leave; below that the list grows first.
constexpr size_t kFiredSpare = 7;
}  // namespace

CTimeSchedule::CTimeSchedule() : m_nHasFired(0), m_nCapacity(0) { m_strLast[0] = '\0'; }

void CTimeSchedule::fReset() {
  m_strFired.clear();
  m_nHasFired = 0;
  m_nCapacity = 0;
  m_strLast[0] = '\0';
}

void CTimeSchedule::fgHourMinute(time_t t, char out[6]) {
  // The loop asks several times a pass for the same second: the local time of the last second
  // asked (per thread) is kept.
  thread_local time_t lastTime = static_cast<time_t>(-1);
  thread_local char lastText[6] = "";
  if (t != lastTime || lastText[0] == '\0') {
    struct tm tmv;
    std::memset(&tmv, 0, sizeof(tmv));
    localtime_r(&t, &tmv);
    const unsigned hour = static_cast<unsigned>(tmv.tm_hour) % 24u;
    const unsigned minute = static_cast<unsigned>(tmv.tm_min) % 60u;
    lastText[0] = static_cast<char>('0' + hour / 10);
    lastText[1] = static_cast<char>('0' + hour % 10);
    lastText[2] = ':';
    lastText[3] = static_cast<char>('0' + minute / 10);
    lastText[4] = static_cast<char>('0' + minute % 10);
    lastText[5] = '\0';
    lastTime = t;
  }
  std::memcpy(out, lastText, 6);
}

int CTimeSchedule::fgIsTimeList(const char* text) { return text != nullptr && std::strchr(text, ':') != nullptr; }

int CTimeSchedule::fDue(const char* text, time_t last, time_t now, time_t wallNow) {
  if (text == nullptr) text = "";
  char current[6];
  fgHourMinute(wallNow, current);
  int due = 0;
  const int list = fgIsTimeList(text);
  if (list != 0) {
    due = std::strstr(text, current) != nullptr &&
                  (m_nHasFired == 0 || std::strstr(m_strFired.c_str(), current) == nullptr)
              ? 1
              : 0;
  } else {
    // Leading decimal number; a text without one is 0 and never due here.
    const long interval = std::strtol(text, nullptr, 10);
    due = interval != 0 && static_cast<long>(now - last) > interval ? 1 : 0;
  }
  if (std::strlen(m_strLast) == 5 && (list == 0 || std::strcmp(m_strLast, current) != 0)) {
    fRemove(m_strLast);
    m_strLast[0] = '\0';
  }
  return due;
}

long long CTimeSchedule::fgNextDueUs(const char* text, time_t last, long long monoUs, long long wallUs) {
  constexpr long long kSecondUs = 1000000;
  if (text == nullptr) text = "";
  if (fgIsTimeList(text) != 0) {
    // Times of day are compared to the minute; local minutes start with UTC ones.
    const long long minuteUs = 60 * kSecondUs;
    return monoUs + (minuteUs - ((wallUs % minuteUs) + minuteUs) % minuteUs);
  }
  const long interval = std::strtol(text, nullptr, 10);
  if (interval == 0) return LLONG_MAX;
  return (static_cast<long long>(last) + interval + 1) * kSecondUs;
}

int CTimeSchedule::fSave(time_t when) {
  char entry[6];
  fgHourMinute(when, entry);
  if (m_nHasFired != 0 && m_strFired.find(entry) != std::string::npos) return 0;
  if (m_nHasFired == 0) {
    m_strFired = entry;
    m_nHasFired = 1;
    m_nCapacity = kFiredStep;
  } else {
    if (m_nCapacity < m_strFired.size() + kFiredSpare + 1) m_nCapacity += kFiredStep;
    m_strFired += ',';
    m_strFired += entry;
  }
  std::memcpy(m_strLast, entry, sizeof(m_strLast));
  return 1;
}

int CTimeSchedule::fRemove(const char* entry) {
  if (m_nHasFired == 0 || entry == nullptr || entry[0] == '\0') return 0;
  const size_t at = m_strFired.find(entry);
  if (at == std::string::npos) return 0;
  size_t from = at;
  size_t len = std::strlen(entry);
  if (at + len < m_strFired.size() && m_strFired[at + len] == ',') {
    ++len;  // the comma that follows
  } else if (from > 0 && m_strFired[from - 1] == ',') {
    --from;  // the last entry takes the comma before it
    ++len;
  }
  m_strFired.erase(from, len);
  return 1;
}
