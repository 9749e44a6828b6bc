// CServerStatusLabor: labor "2.18", the server status labor: the health check of the server.
#pragma once

#include <string>

#include "unit/CLaborPlaceholder.h"

// Not gathering yet: it has its code and gather type 0, keeps the health-check settings and
// the timings the inventory gather unit gives it, gathers nothing, serves no identifier and
// takes no SET.
class CServerStatusLabor : public CLaborPlaceholder {
 public:
  CServerStatusLabor() : CLaborPlaceholder("2.18", 0, 0) {}

  // The raw texts of SERVER_HEALTH_CHECK and SERVER_HEALTH_TIME; null when the key is missing.
  void fSetServerHealthCheck(const char* text) { Keep(text, &m_strHealthCheck, &m_bHealthCheck); }
  void fSetServerHealthTime(const char* text) { Keep(text, &m_strHealthTime, &m_bHealthTime); }
  // The text kept, or null when none was given.
  const char* fGetServerHealthCheck() const { return m_bHealthCheck ? m_strHealthCheck.c_str() : nullptr; }
  const char* fGetServerHealthTime() const { return m_bHealthTime ? m_strHealthTime.c_str() : nullptr; }

 private:
  static void Keep(const char* text, std::string* into, bool* given) {
    *given = text != nullptr;
    into->assign(text != nullptr ? text : "");
  }
  std::string m_strHealthCheck;
  std::string m_strHealthTime;
  bool m_bHealthCheck = false;
  bool m_bHealthTime = false;
};
