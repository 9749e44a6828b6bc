// CMM_WHO_Info: utmp records to login table rows.
#include "labors/netweb/WhoInfo.h"

#include <utmp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "labors/host/HostLaborLog.h"
#include "metrics/MetricGlobals.h"

namespace {

const char kHeader[] = "INDEX" ORV_TAB_FIELD "SNAME" ORV_TAB_FIELD "USER" ORV_TAB_FIELD "IP" ORV_TAB_FIELD
    "LTIME" ORV_TAB_FIELD;

// Appends a fixed record field (not necessarily terminated) and the column separator.
template <size_t N>
void AppendField(std::string* out, const char (&field)[N]) {
  out->append(field, strnlen(field, N));
  out->append(ORV_TAB_FIELD);
}

}  // namespace

CMM_WHO_Info::CMM_WHO_Info(const std::string& root) : m_strPath(root + "/var/run/utmp") { m_strWhoInfo.reserve(1024); }

const char* CMM_WHO_Info::fMGetWhoInfo() {
  m_strWhoInfo.assign(kHeader);
  FILE* fp = std::fopen(m_strPath.c_str(), "rb");
  if (fp == nullptr) {
    HOST_LOGE(LOG_ITEM_NONE, "4.42(WHO) %s open failed  ", m_strPath.c_str());
    return nullptr;
  }
  static_assert(sizeof(struct utmp) == 384, "utmp records are 384 bytes");
  struct utmp records[64];
  int index = 0;
  size_t got;
  while ((got = std::fread(records, sizeof(records[0]), sizeof(records) / sizeof(records[0]), fp)) > 0) {
    for (size_t i = 0; i < got; ++i) {
      const struct utmp& r = records[i];
      if (r.ut_type != USER_PROCESS || strnlen(r.ut_line, sizeof(r.ut_line)) < 2 || r.ut_user[0] == '\0') continue;
      char number[16];
      std::snprintf(number, sizeof(number), "%d", ++index);
      m_strWhoInfo.append(ORV_TAB_ROW);
      m_strWhoInfo.append(number);
      m_strWhoInfo.append(ORV_TAB_FIELD);
      AppendField(&m_strWhoInfo, r.ut_line);
      AppendField(&m_strWhoInfo, r.ut_user);
      if (r.ut_host[0] == '\0') {
        m_strWhoInfo.append("UNKNOWN" ORV_TAB_FIELD);
      } else {
        AppendField(&m_strWhoInfo, r.ut_host);
      }
      const time_t sec = static_cast<time_t>(r.ut_tv.tv_sec);
      struct tm tm {};
      char when[80] = "";  // room for any int fields, though real times take 19
      if (localtime_r(&sec, &tm) != nullptr) {
        std::snprintf(when, sizeof(when), "%04d:%02d:%02d-%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
      }
      m_strWhoInfo.append(when);
      m_strWhoInfo.append(ORV_TAB_FIELD);
    }
  }
  std::fclose(fp);
  return m_strWhoInfo.c_str();
}
