// CGatherSetLabor: the master's gather switches: their file, their text and the SETs that
// change and read them.
#include "orvane/labors/CGatherSetLabor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/CObjectList.h"
#include "common/DebugDetail.h"
#include "common/FileIo.h"
#include "common/ProcessFlags.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "orvane/labors/MasterLaborCommon.h"
#include "orvane/labors/MasterLaborLog.h"

namespace {

const char kSource[] = "CGatherSetLabor.cpp";

// Longest line of the file taken, its newline included.
constexpr size_t kMaxLine = 255;
// Bindings one SET hands the labor in one call.
constexpr int kSetMax = 2;

}  // namespace

CGatherSetLabor::CGatherSetLabor() : m_pclGatherInfoList(new CGatherStatusList()) {
  fSetCode("2.9");
  m_nGatherType = 0;
  std::snprintf(m_strFilePath, sizeof(m_strFilePath), "%s", "./GatherStatusFile.txt");
  char value[] = "2.9";
  fAddVBList(const_cast<char*>("4.32.1.0"), D_VB_OCTETSTRING, 3, value, 1);
  fAddVBList(const_cast<char*>("4.32.2.0"), D_VB_OCTETSTRING, 3, value, 1);
  m_pclVBList->fQSort();
}

CGatherSetLabor::~CGatherSetLabor() { delete m_pclGatherInfoList; }

int CGatherSetLabor::fTAVGatherStart(CQapData*) { return 1; }
int CGatherSetLabor::fINVGatherStart(CQapData*) { return 1; }

int CGatherSetLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  if (fgFindOwnOID(m_pclVBList, oid, rec) == 1) return 1;
  if (oid == nullptr) return -1;
  return std::strcmp(oid, "4.32.1.0") == 0 || std::strcmp(oid, "4.32.2.0") == 0 ? 0 : -1;
}

int CGatherSetLabor::fAddLinkedList() {
  static const char kFunc[] = "fAddLinkedList";
  ORV_DEBUG_STEP(5400, kSource, kFunc);
  FILE* fp = std::fopen(m_strFilePath, "re");
  if (fp == nullptr) {
    GSL_LOGE("[%s] : fopen fail[%s]", fGetCode(), std::strerror(errno));
    return -1;
  }
  int added = 0;
  char* line = nullptr;
  size_t cap = 0;
  ssize_t len;
  while ((len = ::getline(&line, &cap, fp)) > 0) {
    ORV_DEBUG_STEP(5401, kSource, kFunc);
    // Only whole lines of the file's size that name a setting count.
    if (static_cast<size_t>(len) > kMaxLine || line[len - 1] != '\n') continue;
    line[len - 1] = '\0';
    char* eq = std::strchr(line, '=');
    if (eq == nullptr) continue;
    *eq = '\0';
    _ST_GATHERSTATUS_INFO record{};
    std::snprintf(record.m_strOID, sizeof(record.m_strOID), "%s", line);
    std::snprintf(record.m_strStatus, sizeof(record.m_strStatus), "%s", eq + 1);
    if (m_pclGatherInfoList->fAddNode(&record) == 1) ++added;
  }
  std::free(line);
  std::fclose(fp);
  return added > 0 ? 1 : -1;
}

int CGatherSetLabor::fGatherFileChk() {
  static const char kFunc[] = "fGatherFileChk";
  ORV_DEBUG_STEP(5410, kSource, kFunc);
  FILE* fp = std::fopen(m_strFilePath, "re");
  if (fp == nullptr) {
    GSL_LOGN("[%s]Gather File Not Exist", fGetCode());
    return 0;
  }
  std::fclose(fp);
  fAddLinkedList();
  ORV_DEBUG_STEP(5411, kSource, kFunc);
  fSetGatherRunSet();
  return 1;
}

int CGatherSetLabor::fFileWrite() {
  std::string text;
  for (const _ST_GATHERSTATUS_INFO* r = m_pclGatherInfoList->fGetHeadNode(); r != nullptr; r = r->m_pstNext) {
    text.append(r->m_strOID).append("=").append(r->m_strStatus).append("\n");
  }
  // A status file: the agent's user alone reads it. A reader sees the old or the new file.
  if (fgReplaceFile(m_strFilePath, "_", text.data(), text.size(), 0600, false, false) != 1) {
    GSL_LOGE("[%s] : fopen fail[%s]", fGetCode(), std::strerror(errno));
    return -1;
  }
  return 1;
}

void CGatherSetLabor::fKeepSwitch(const char* code, const char* status) {
  _ST_GATHERSTATUS_INFO record{};
  std::snprintf(record.m_strOID, sizeof(record.m_strOID), "%s", code);
  std::snprintf(record.m_strStatus, sizeof(record.m_strStatus), "%s", status);
  if (_ST_GATHERSTATUS_INFO* old = m_pclGatherInfoList->fGetLinkedList(record.m_strOID)) {
    std::memcpy(old->m_strStatus, record.m_strStatus, sizeof(old->m_strStatus));
    GSL_LOGN("[2.9]Gather status value change[%s][%s]", record.m_strOID, record.m_strStatus);
  } else {
    m_pclGatherInfoList->fAddNode(&record);
    GSL_LOGN("[2.9]Gather status value add[%s][%s]", record.m_strOID, record.m_strStatus);
  }
}

int CGatherSetLabor::fChkLinkedList(const char* text) {
  // The pieces between "~" (empty ones skipped), taken as code and setting in turn.
  std::vector<std::string> pieces;
  for (const char* p = text != nullptr ? text : ""; *p != '\0';) {
    const size_t n = std::strcspn(p, "~");
    if (n > 0) pieces.emplace_back(p, n);
    p += n;
    if (*p == '~') ++p;
  }
  // A piece that would break the file's lines is refused before anything changes.
  for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
    const std::string& code = pieces[i];
    const std::string& status = pieces[i + 1];
    if (code.find_first_of("=\r\n") != std::string::npos || status.find_first_of("\r\n") != std::string::npos) {
      GSL_LOGE("%s labor SET failed : gather status pair[%zu] holds a line end or a code with '='", fGetCode(),
               i / 2 + 1);
      return -1;
    }
  }
  for (size_t i = 0; i + 1 < pieces.size(); i += 2) fKeepSwitch(pieces[i].c_str(), pieces[i + 1].c_str());
  const int written = fFileWrite();
  fSetGatherRunSet();
  return written == 1 ? 1 : -1;
}

int CGatherSetLabor::fSetGatherRunGet() {
  size_t used = 0;
  m_strGatherInfo[0] = '\0';
  for (const _ST_GATHERSTATUS_INFO* r = m_pclGatherInfoList->fGetHeadNode(); r != nullptr; r = r->m_pstNext) {
    char piece[sizeof(r->m_strOID) + sizeof(r->m_strStatus) + 2];
    const int n = std::snprintf(piece, sizeof(piece), "%s~%s~", r->m_strOID, r->m_strStatus);
    // Whole records only: the list may hold more than the answer can carry.
    if (n <= 0 || used + static_cast<size_t>(n) > D_GATHER_INFO_MAX) break;
    std::memcpy(m_strGatherInfo + used, piece, static_cast<size_t>(n) + 1);
    used += static_cast<size_t>(n);
  }
  return 1;
}

int CGatherSetLabor::fSetGatherRunSet() {
  for (const _ST_GATHERSTATUS_INFO* r = m_pclGatherInfoList->fGetHeadNode(); r != nullptr; r = r->m_pstNext) {
    const int value = static_cast<int>(std::strtol(r->m_strStatus, nullptr, 10));
    GSL_LOGN("[2.9]Gather status set valuce[%s][%d]", r->m_strOID, value);
    fSetGatherRunSet(r->m_strOID, static_cast<unsigned int>(value));
  }
  return 1;
}

int CGatherSetLabor::fSetGatherRunSet(const char* code, unsigned int value) {
  if (code == nullptr || m_pclObjectList == nullptr || m_pclObjectList->fGetHeadNode() == nullptr) {
    if (g_nPrint == 1) std::fprintf(stderr, "CGatherSetLabor:fSetGatherRunSet - ERROR : Labor is null\n");
    return -1;
  }
  for (ST_OBJECTLIST_LNKLST_* node = m_pclObjectList->fGetHeadNode(); node != nullptr; node = node->m_pstNext) {
    auto* labor = static_cast<CLaborAbstract*>(node->m_pvdData);
    if (labor == nullptr || std::strcmp(labor->fGetCode(), code) != 0) continue;
    if (value == 0) labor->fGetVBList()->fFreeAll();
    // A labor that was switched off gathers once at once, whatever it is set to.
    if (labor->fGetGtrRunType() == 0) {
      CQapData scratch;
      labor->fINVGatherStart(&scratch);
    }
    labor->fSetGtrRunType(static_cast<int>(value));
    break;
  }
  return 1;
}

int CGatherSetLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  static const char kFunc[] = "fSetOID";
  ORV_DEBUG_STEP(5420, kSource, kFunc);
  if (request == nullptr || count == nullptr || reply == nullptr) {
    GSL_LOGE("%s labor SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)", fGetCode(),
             static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(reply));
    return -1;
  }
  if (request->getPduType() == D_PDU_RESPONSE) return -1;
  MAL_LOG_ALWAYS(LOG_ERROR, "SET event received");
  int result = -1;
  int taken = 0;
  for (int offset = 0; offset < kSetMax; ++offset) {
    const int index = pos + offset;
    int length = 0;
    const char type = request->get_vb_value_info(index, &length);
    if (type == D_QAP_NO_VB) break;
    ORV_DEBUG_STEP(5421, kSource, kFunc);
    std::vector<char> value(static_cast<size_t>(length > 0 ? length : 0) + 64, '\0');
    char oid[256] = {};
    request->get_vb(index, oid, sizeof(oid), value.data(), value.size());
    if (g_nPrint == 1) {
      std::fprintf(stderr, "[%s] GatherSetLabor oid check [%d(%d + %d)] : oid[%s], type[%d], value[%s], flag[%d]\n",
                   fGetCode(), index, pos, offset, oid, static_cast<unsigned char>(type), value.data(), 0);
    }
    const bool change = std::strncmp(oid, "2.9.1.0", 7) == 0;
    if (!change && std::strncmp(oid, "2.9.2.0", 7) != 0) break;
    if (type != D_VB_OCTETSTRING) {
      if (change) {
        GSL_LOGE("%s labor SET failed : index[%d], GatherSet index vaule type[D_VB_OCTETSTRING:%d] is error(request "
                 "value type[%d])",
                 fGetCode(), index, static_cast<unsigned char>(D_VB_OCTETSTRING), static_cast<unsigned char>(type));
      } else {
        GSL_LOGE("%s labor SET failed : index[%d], file name vaule type[D_VB_UNSIGNED32:%d] is error(request value "
                 "type[%d])",
                 fGetCode(), index, static_cast<unsigned char>(D_VB_UNSIGNED32), static_cast<unsigned char>(type));
      }
      result = 0;
      break;
    }
    ORV_DEBUG_STEP(5422, kSource, kFunc);
    if (change) {
      reply->set_vb(oid, type, value.data());
      if (fChkLinkedList(value.data()) != 1) {
        result = 0;
        break;
      }
    } else {
      fSetGatherRunGet();
      reply->set_vb(oid, D_VB_OCTETSTRING, m_strGatherInfo);
    }
    result = 1;
    ++taken;
  }
  *count = taken;
  return result;
}
