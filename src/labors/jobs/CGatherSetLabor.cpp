// CGatherSetLabor: the settings tables, their files, and applying them to the agent's labors.
#include "labors/jobs/CGatherSetLabor.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/CObjectList.h"
#include "common/FileIo.h"
#include "labors/jobs/GatherSetLog.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"

namespace {

// Longest settings line taken, its newline included.
constexpr size_t kMaxLine = 255;
// Widths of a stored code and value (their fields less the terminating zero).
constexpr size_t kMaxCode = sizeof(_ST_GATHERSTATUS_INFO::m_strOID) - 1;
constexpr size_t kMaxValue = sizeof(_ST_GATHERSTATUS_INFO::m_strStatus) - 1;

int Decimal(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

}  // namespace

CGatherSetLabor::CGatherSetLabor()
    : m_pclGatherInfoList(new CGatherStatusList()),
      m_pclGatherIntervalList(new CGatherStatusList()),
      m_pclGatherRealIntervalList(new CGatherStatusList()) {
  fSetCode("4.32");
  m_nGatherType = 1;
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

int CGatherSetLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  ST_VB_LNKLST_* found = nullptr;
  if (oid != nullptr && m_pclVBList->fSearchOIDPosition(oid, &found) >= 0) {
    *rec = found;
    return 1;
  }
  *rec = nullptr;
  if (oid == nullptr) return -1;
  for (const char* known : {"4.32.1.0", "4.32.2.0", "4.32.3.0"}) {
    if (std::strcmp(oid, known) == 0) return 0;
  }
  return -1;
}

bool CGatherSetLabor::fMergePair(CGatherStatusList* list, FileKind kind, const std::string& code,
                                 const std::string& value) {
  // A pair that does not fit the table's fields, or would break the file's lines, is left
  // out whole rather than cut into another code.
  if (code.empty() || code.size() > kMaxCode || value.size() > kMaxValue ||
      code.find_first_of("=\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) {
    ORV_GSET_LOGE("[4.32]Gather setting skipped, code or value too long or malformed[%.32s][%.32s]", code.c_str(),
                  value.c_str());
    return false;
  }
  _ST_GATHERSTATUS_INFO* old = list->fGetLinkedList(code.c_str());
  _ST_GATHERSTATUS_INFO entry{};
  std::snprintf(entry.m_strOID, sizeof(entry.m_strOID), "%s", code.c_str());
  if (kind == FileKind::kStatus) {
    if (old != nullptr) {
      std::snprintf(old->m_strStatus, sizeof(old->m_strStatus), "%s", value.c_str());
      ORV_GSET_LOGN("[4.32]Gather status value change[%s][%s]", entry.m_strOID, old->m_strStatus);
      return true;
    }
    std::snprintf(entry.m_strStatus, sizeof(entry.m_strStatus), "%s", value.c_str());
    entry.m_nInterval = 60;
    entry.m_nRealInterval = -1;
    list->fAddNode(&entry);
    ORV_GSET_LOGN("[4.32]Gather status value add[%s][%s]", entry.m_strOID, entry.m_strStatus);
    return true;
  }
  const int seconds = Decimal(value.c_str());
  const bool gather = kind == FileKind::kInterval;
  if (old != nullptr) {
    int& field = gather ? old->m_nInterval : old->m_nRealInterval;
    if (field == seconds) return false;
    field = seconds;
    if (gather) {
      ORV_GSET_LOGN("Gather Interval value set[%s][%d]", entry.m_strOID, seconds);
    } else {
      ORV_GSET_LOGN("Gather PushInterval value set[%s][%d]", entry.m_strOID, seconds);
    }
    return true;
  }
  std::snprintf(entry.m_strStatus, sizeof(entry.m_strStatus), "%s", "1");
  entry.m_nInterval = gather ? seconds : 60;
  entry.m_nRealInterval = gather ? 1 : seconds;
  list->fAddNode(&entry);
  if (gather) {
    ORV_GSET_LOGN("Gather Interval value add[%s][%d]", entry.m_strOID, seconds);
  } else {
    ORV_GSET_LOGN("Gather PushInterval value add[%s][%d]", entry.m_strOID, seconds);
  }
  return true;
}

bool CGatherSetLabor::fMergeValue(CGatherStatusList* list, FileKind kind, const char* value) {
  // The pieces between "~" (empty ones skipped), taken as code and value in turn; a last
  // piece without its partner is ignored.
  bool changed = false;
  std::string code;
  bool haveCode = false;
  for (const char* p = value != nullptr ? value : ""; *p != '\0';) {
    const size_t n = std::strcspn(p, "~");
    if (n > 0) {
      std::string piece(p, n);
      if (!haveCode) {
        code = std::move(piece);
        haveCode = true;
      } else {
        haveCode = false;
        // The master agent's own labors are not switched from here.
        if (!(kind == FileKind::kStatus && (code == "2.6" || code == "2.7"))) {
          changed = fMergePair(list, kind, code, piece) || changed;
        }
      }
    }
    p += n;
    if (*p == '~') ++p;
  }
  return changed;
}

int CGatherSetLabor::fChkLinkedList(const char* value) {
  fMergeValue(m_pclGatherInfoList, FileKind::kStatus, value);
  const int written = fFileWrite();
  fSetGatherRunSet();
  return written == 1 ? 1 : -1;
}

int CGatherSetLabor::fChkIntervalLinkedList(const char* value) {
  if (!fMergeValue(m_pclGatherIntervalList, FileKind::kInterval, value)) return 1;
  const int written = fFileIntervalWrite();
  fSetGatherIntervalSet();
  return written == 1 ? 1 : -1;
}

int CGatherSetLabor::fChkRealIntervalLinkedList(const char* value) {
  if (!fMergeValue(m_pclGatherRealIntervalList, FileKind::kPush, value)) return 1;
  const int written = fFilePushIntervalWrite();
  fSetGatherRealIntervalSet();
  return written == 1 ? 1 : -1;
}

int CGatherSetLabor::fSetGatherRunGet() {
  constexpr size_t kLimit = sizeof(m_strGatherInfo) - 1;
  size_t used = 0;
  m_strGatherInfo[0] = '\0';
  for (const _ST_GATHERSTATUS_INFO* e = m_pclGatherInfoList->fGetHeadNode(); e != nullptr; e = e->m_pstNext) {
    char piece[sizeof(e->m_strOID) + sizeof(e->m_strStatus) + 2];
    const int n = std::snprintf(piece, sizeof(piece), "%s~%s~", e->m_strOID, e->m_strStatus);
    // Whole entries only: the table may hold more than the answer can carry.
    if (n <= 0 || used + static_cast<size_t>(n) > kLimit) break;
    std::memcpy(m_strGatherInfo + used, piece, static_cast<size_t>(n) + 1);
    used += static_cast<size_t>(n);
  }
  if (used == 0) std::snprintf(m_strGatherInfo, sizeof(m_strGatherInfo), "%s", "~");
  return 1;
}

int CGatherSetLabor::fWriteTable(const char* path, CGatherStatusList* list, FileKind kind) {
  std::string text;
  char number[16];
  for (const _ST_GATHERSTATUS_INFO* e = list->fGetHeadNode(); e != nullptr; e = e->m_pstNext) {
    text.append(e->m_strOID).append("=");
    if (kind == FileKind::kStatus) {
      text.append(e->m_strStatus);
    } else {
      std::snprintf(number, sizeof(number), "%d", kind == FileKind::kInterval ? e->m_nInterval : e->m_nRealInterval);
      text.append(number);
    }
    text.append("\n");
  }
  // Replaced whole: a crash or a full disk leaves the old file, and the master agent, which
  // reads the run-status file too, never sees half of one.
  if (fgReplaceFile(path, "_", text.data(), text.size(), 0644, true, false) != 1) {
    ORV_GSET_LOGE("[%s] : fopen fail[%d]", fGetCode(), errno);
    return -1;
  }
  return 1;
}

int CGatherSetLabor::fFileWrite() { return fWriteTable(m_strFilePath, m_pclGatherInfoList, FileKind::kStatus); }
int CGatherSetLabor::fFileIntervalWrite() {
  return fWriteTable(m_strIntervalPath, m_pclGatherIntervalList, FileKind::kInterval);
}
int CGatherSetLabor::fFilePushIntervalWrite() {
  return fWriteTable(m_strPushIntervalPath, m_pclGatherRealIntervalList, FileKind::kPush);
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
    const std::string code(line);
    const std::string value(eq + 1);
    // A repeated code keeps its first line.
    if (list->fGetLinkedList(code.c_str()) != nullptr) continue;
    if (!fMergePair(list, kind, code, value)) continue;
    ++read;
    if (kind == FileKind::kPush) {
      ORV_GSET_LOGN("PushInterval file read-set[%s][%d]", code.c_str(), Decimal(value.c_str()));
    }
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

int CGatherSetLabor::fSetGatherRunSet(const char* code, unsigned int flag) {
  if (code == nullptr || m_pclObjectList == nullptr || m_pclObjectList->fGetHeadNode() == nullptr) return -1;
  CLaborAbstract* labor = fFindLabor(code);
  if (labor == nullptr) return 1;
  if (flag == 0) labor->m_pclVBList->fFreeAll();
  // A labor that was stopped gathers once at once when it is set again.
  if (labor->fGetGtrRunType() == 0) {
    CQapData scratch;
    labor->fINVGatherStart(&scratch);
  }
  labor->fSetGtrRunType(static_cast<int>(flag));
  return 1;
}

int CGatherSetLabor::fSetGatherRunSet() {
  for (_ST_GATHERSTATUS_INFO* e = m_pclGatherInfoList->fGetHeadNode(); e != nullptr; e = e->m_pstNext) {
    const int flag = Decimal(e->m_strStatus);
    ORV_GSET_LOGN("[4.32]Gather status set valuce[%s][%d]", e->m_strOID, flag);
    fSetGatherRunSet(e->m_strOID, static_cast<unsigned int>(flag));
  }
  return 1;
}

int CGatherSetLabor::fSetGatherIntervalSet(const char* code, int seconds) {
  if (code == nullptr || seconds < 0 || m_pclObjectList == nullptr || m_pclObjectList->fGetHeadNode() == nullptr) {
    return -1;
  }
  CLaborAbstract* labor = fFindLabor(code);
  if (labor == nullptr || labor->fGetGtrTime() == seconds) return 1;
  labor->fSetGtrTime(seconds);
  ORV_GSET_LOGN("Gather Interval Set[%s][%d]", code, seconds);
  return 1;
}

int CGatherSetLabor::fSetGatherIntervalSet() {
  for (_ST_GATHERSTATUS_INFO* e = m_pclGatherIntervalList->fGetHeadNode(); e != nullptr; e = e->m_pstNext) {
    fSetGatherIntervalSet(e->m_strOID, e->m_nInterval);
  }
  return 1;
}

int CGatherSetLabor::fSetGatherRealIntervalSet(const char* code, int seconds) {
  if (code == nullptr || m_pclObjectList == nullptr || m_pclObjectList->fGetHeadNode() == nullptr) return -1;
  CLaborAbstract* labor = fFindLabor(code);
  if (labor == nullptr || labor->m_nQuorixRealTimeTav == seconds) return 1;
  labor->fSetQuorixRealTime(seconds);
  ORV_GSET_LOGN("Gather Real Interval Set[%s][%d]", code, seconds);
  return 1;
}

int CGatherSetLabor::fSetGatherRealIntervalSet() {
  for (_ST_GATHERSTATUS_INFO* e = m_pclGatherRealIntervalList->fGetHeadNode(); e != nullptr; e = e->m_pstNext) {
    fSetGatherRealIntervalSet(e->m_strOID, e->m_nRealInterval);
  }
  return 1;
}

int CGatherSetLabor::fGatherFileChk() {
  if (fReadFile(m_strFilePath, m_pclGatherInfoList, FileKind::kStatus) == 0) {
    ORV_GSET_LOGN("[%s]Gather File Not Exist", fGetCode());
  } else {
    fSetGatherRunSet();
  }
  if (fReadFile(m_strIntervalPath, m_pclGatherIntervalList, FileKind::kInterval) == 0) {
    ORV_GSET_LOGN("[%s]Gather File Not Exist", fGetCode());
  } else {
    fSetGatherIntervalSet();
  }
  if (fReadFile(m_strPushIntervalPath, m_pclGatherRealIntervalList, FileKind::kPush) == 0) {
    ORV_GSET_LOGN("[%s]PUSHGather File Not Exist", fGetCode());
  } else {
    fSetGatherRealIntervalSet();
  }
  return 1;
}
