// Local time in a given zone, or in UTC, for a test's lifetime (code under test that writes
// or reads local times).
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

// TZ set to zone until the end of the scope, then back to what it was.
class ScopedTz {
 public:
  explicit ScopedTz(const char* zone) {
    const char* tz = std::getenv("TZ");
    m_had = tz != nullptr;
    if (m_had) m_old = tz;
    ::setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTz() {
    if (m_had) {
      ::setenv("TZ", m_old.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    tzset();
  }
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

 private:
  bool m_had = false;
  std::string m_old;
};

class ScopedUtc : public ScopedTz {
 public:
  ScopedUtc() : ScopedTz("UTC") {}
};
