// Local time in UTC for a test's lifetime (code under test that writes local times).
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

class ScopedUtc {
 public:
  ScopedUtc() {
    const char* tz = std::getenv("TZ");
    m_had = tz != nullptr;
    if (m_had) m_old = tz;
    ::setenv("TZ", "UTC", 1);
    tzset();
  }
  ~ScopedUtc() {
    if (m_had) {
      ::setenv("TZ", m_old.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    tzset();
  }
  ScopedUtc(const ScopedUtc&) = delete;
  ScopedUtc& operator=(const ScopedUtc&) = delete;

 private:
  bool m_had = false;
  std::string m_old;
};
