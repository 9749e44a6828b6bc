// CGatherSetLabor: construction and the start-up reading of the saved per-labor settings.
#include "labors/jobs/CGatherSetLabor.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/CObjectList.h"
#include "common/LogCall.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"

#define ORV_GSET_LOGE(...) ORV_LOG_CODE(LOG_ERROR, LOG_ERROR, LOG_MOD_LAB, LOG_ITEM_NONE, "LAB", __VA_ARGS__)
#define ORV_GSET_LOGN(...) ORV_LOG_CODE(LOG_NORMAL, LOG_NORMAL, LOG_MOD_LAB, LOG_ITEM_NONE, "LAB", __VA_ARGS__)

namespace {

// Longest settings line taken, its newline included.
constexpr size_t kMaxLine = 255;

int Decimal(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

}  // namespace

CGatherSetLabor::CGatherSetLabor()
    : CLaborPlaceholder("4.32", 1, 0),
      m_pclGatherInfoList(new CGatherStatusList()),
      m_pclGatherIntervalList(new CGatherStatusList()),
      m_pclGatherRealIntervalList(new CGatherStatusList()) {
  std::snprintf(m_strFilePath, sizeof(m_strFilePath), "%s", "./GatherStatusFile.txt");
  std::snprintf(m_strIntervalPath, sizeof(m_strIntervalPath), "%s", "./GatherIntervalFile.txt");
  std::snprintf(m_strPushIntervalPath, sizeof(m_strPushIntervalPath), "%s", "./GatherPushIntervalFile.txt");
  char value[] = "4.32";
  char oid1[] = "4.32.1.0";
  char oid2[] = "4.32.2.0";
  fAddVBList(oid1, D_VB_OCTETSTRING, 4, value, 1);
  fAddVBList(oid2, D_VB_OCTETSTRING, 4, value, 1);
  m_pclVBList->fQSort();
}

CGatherSetLabor::~CGatherSetLabor() {
  delete m_pclGatherInfoList;
  delete m_pclGatherIntervalList;
  delete m_pclGatherRealIntervalList;
}

int CGatherSetLabor::fReadFile(const char* path, CGatherStatusList* list, FileKind kind) {
  struct stat st;
  if (::stat(path, &st) != 0 && errno == ENOENT) return 0;
  FILE* fp = std::fopen(path, "re");
  if (fp == nullptr) {
    ORV_GSET_LOGE("[%s] : fopen fail[%d]", fGetCode(), errno);
    return -1;
  }
  int read = 0;
  char* line = nullptr;
  size_t cap = 0;
  ssize_t len;
  while ((len = ::getline(&line, &cap, fp)) > 0) {
    // Only whole lines of the settings' size that name a setting count.
    if (static_cast<size_t>(len) > kMaxLine || line[len - 1] != '\n') continue;
    line[len - 1] = '\0';
    char* eq = std::strchr(line, '=');
    if (eq == nullptr) continue;
    *eq = '\0';
    const char* value = eq + 1;

    _ST_GATHERSTATUS_INFO entry{};
    std::snprintf(entry.m_strOID, sizeof(entry.m_strOID), "%s", line);
    if (kind == FileKind::kStatus) {
      std::snprintf(entry.m_strStatus, sizeof(entry.m_strStatus), "%s", value);
      entry.m_nInterval = 60;
      entry.m_nRealInterval = -1;
    } else if (kind == FileKind::kInterval) {
      std::snprintf(entry.m_strStatus, sizeof(entry.m_strStatus), "%s", "1");
      entry.m_nInterval = Decimal(value);
      entry.m_nRealInterval = 1;
    } else {
      std::snprintf(entry.m_strStatus, sizeof(entry.m_strStatus), "%s", "1");
      entry.m_nInterval = 60;
      entry.m_nRealInterval = Decimal(value);
      ORV_GSET_LOGN("PushInterval file read-set[%s][%d]", entry.m_strOID, entry.m_nRealInterval);
    }
    // A repeated code keeps its first line (the list refuses the second).
    if (list->fAddNode(&entry) == 1) ++read;
  }
  std::free(line);
  std::fclose(fp);
  return read > 0 ? 1 : -1;
}

CLaborAbstract* CGatherSetLabor::fFindLabor(const char* code) {
  if (m_pclObjectList == nullptr) return nullptr;
  for (ST_OBJECTLIST_LNKLST_* node = m_pclObjectList->fGetHeadNode(); node != nullptr; node = node->m_pstNext) {
    auto* labor = static_cast<CLaborAbstract*>(node->m_pvdData);
    if (labor != nullptr && std::strcmp(labor->fGetCode(), code) == 0) return labor;
  }
  return nullptr;
}

void CGatherSetLabor::fApplyStatus() {
  for (_ST_GATHERSTATUS_INFO* e = m_pclGatherInfoList->fGetHeadNode(); e != nullptr; e = e->m_pstNext) {
    const int flag = Decimal(e->m_strStatus);
    ORV_GSET_LOGN("[4.32]Gather status set valuce[%s][%d]", e->m_strOID, flag);
    CLaborAbstract* labor = fFindLabor(e->m_strOID);
    if (labor == nullptr) continue;
    if (flag == 0) labor->m_pclVBList->fFreeAll();
    // A labor that was stopped gathers once at once when it is set again.
    if (labor->fGetGtrRunType() == 0) {
      CQapData scratch;
      labor->fINVGatherStart(&scratch);
    }
    labor->fSetGtrRunType(flag);
  }
}

void CGatherSetLabor::fApplyInterval() {
  for (_ST_GATHERSTATUS_INFO* e = m_pclGatherIntervalList->fGetHeadNode(); e != nullptr; e = e->m_pstNext) {
    if (e->m_nInterval < 0) continue;
    CLaborAbstract* labor = fFindLabor(e->m_strOID);
    if (labor == nullptr || labor->fGetGtrTime() == e->m_nInterval) continue;
    labor->fSetGtrTime(e->m_nInterval);
    ORV_GSET_LOGN("Gather Interval Set[%s][%d]", e->m_strOID, e->m_nInterval);
  }
}

void CGatherSetLabor::fApplyRealInterval() {
  for (_ST_GATHERSTATUS_INFO* e = m_pclGatherRealIntervalList->fGetHeadNode(); e != nullptr; e = e->m_pstNext) {
    CLaborAbstract* labor = fFindLabor(e->m_strOID);
    if (labor == nullptr || labor->m_nQuorixRealTimeTav == e->m_nRealInterval) continue;
    labor->fSetQuorixRealTime(e->m_nRealInterval);
    ORV_GSET_LOGN("Gather Real Interval Set[%s][%d]", e->m_strOID, e->m_nRealInterval);
  }
}

int CGatherSetLabor::fGatherFileChk() {
  if (fReadFile(m_strFilePath, m_pclGatherInfoList, FileKind::kStatus) == 0) {
    ORV_GSET_LOGN("[%s]Gather File Not Exist", fGetCode());
  } else {
    fApplyStatus();
  }
  if (fReadFile(m_strIntervalPath, m_pclGatherIntervalList, FileKind::kInterval) == 0) {
    ORV_GSET_LOGN("[%s]Gather File Not Exist", fGetCode());
  } else {
    fApplyInterval();
  }
  if (fReadFile(m_strPushIntervalPath, m_pclGatherRealIntervalList, FileKind::kPush) == 0) {
    ORV_GSET_LOGN("[%s]PUSHGather File Not Exist", fGetCode());
  } else {
    fApplyRealInterval();
  }
  return 1;
}
