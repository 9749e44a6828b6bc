// CFileMonitorLabor: construction, the binding table helpers, CHECK and the name caches.
#include "labors/filemon/CFileMonitorLabor.h"

#include <cstdio>
#include <cstring>

#include "common/HostRoot.h"
#include "labors/filemon/FileMonLog.h"
#include "messaging/QapTypes.h"

CFileMonitorLabor::CFileMonitorLabor()
    : m_pclFileMonitor(new CFileMonitor()),
      m_pclUidToNameList(new CUidToNameList()),
      m_pclGidToNameList(new CGidToNameList()) {
  fSetCode("4.18");
  m_nGatherType = 1;
}

CFileMonitorLabor::~CFileMonitorLabor() {
  delete m_pclFileMonitor;
  delete m_pclUidToNameList;
  delete m_pclGidToNameList;
}

std::string CFileMonitorLabor::fBinPath(const char* relative) const { return m_strBinDir + "/" + relative; }

void CFileMonitorLabor::fPutItem(int item, int index, char type, const void* value, int length, int flag) {
  char oid[128];
  std::snprintf(oid, sizeof(oid), "4.18.1.%d.%d", item, index);
  fPutVBList(oid, type, length, const_cast<void*>(value), flag);
}

void CFileMonitorLabor::fPutNumber(int item, int index, char type, unsigned int value, int flag) {
  fPutItem(item, index, type, &value, sizeof(value), flag);
}

void CFileMonitorLabor::fPutText(int item, int index, const char* text, int flag) {
  const char* value = text != nullptr ? text : "";
  fPutItem(item, index, D_VB_OCTETSTRING, value, static_cast<int>(std::strlen(value)), flag);
}

void CFileMonitorLabor::fPutEmpty(int item, int index, int flag) { fPutText(item, index, "", flag); }

int CFileMonitorLabor::fINVGatherStart(CQapData*) { return 1; }

int CFileMonitorLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  if (rec != nullptr) *rec = nullptr;
  if (oid == nullptr) return -1;
  if (fFindVBList(oid, rec) == 1) return 1;
  // A column of items 1 to 17, or a leading part of one ("4", "4.18", "4.18.1.").
  const size_t length = std::strlen(oid);
  char column[24];
  for (int item = 1; item <= 17; ++item) {
    std::snprintf(column, sizeof(column), "4.18.1.%d", item);
    if (length <= std::strlen(column) && std::strncmp(column, oid, length) == 0) return 0;
  }
  return -1;
}

int CFileMonitorLabor::fUserNameSave() {
  const std::string path = fgHostPath(m_strHostRoot, "/etc/passwd");
  if (fgReadAccountFile(path.c_str(), m_pclUidToNameList) != 1) {
    FM_LOGE("passwd open failed");
    return -1;
  }
  return 1;
}

int CFileMonitorLabor::fGroupNameSave() {
  const std::string path = fgHostPath(m_strHostRoot, "/etc/group");
  if (fgReadAccountFile(path.c_str(), m_pclGidToNameList) != 1) {
    FM_LOGE("group open failed");
    return -1;
  }
  return 1;
}
