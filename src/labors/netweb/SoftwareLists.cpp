// The software labor's lists: adding rows and path-list entries.
#include "labors/netweb/SoftwareLists.h"

#include <cstdio>

int CSWInfoList::fAddLinkedList(const char* name, const char* version, const char* date) {
  _ST_SW_INFO rec{};
  std::snprintf(rec.m_strSWName, sizeof(rec.m_strSWName), "%s", name != nullptr ? name : "");
  std::snprintf(rec.m_strSWVer, sizeof(rec.m_strSWVer), "%s", version != nullptr ? version : "");
  std::snprintf(rec.m_strSWDate, sizeof(rec.m_strSWDate), "%s", date != nullptr ? date : "");
  return fAddNode(&rec);
}

int CFileFindList::fAddLinkedList(const char* name, const char* path) {
  _ST_FILE_PATH rec{};
  std::snprintf(rec.m_strSoftName, sizeof(rec.m_strSoftName), "%s", name != nullptr ? name : "");
  std::snprintf(rec.m_strPath, sizeof(rec.m_strPath), "%s", path != nullptr ? path : "");
  return fAddNode(&rec);
}
