// CLogLabor: the SET of one monitor row: reading its bindings, converting the pattern's
// character set, and the add, update, delete and pattern check it asks for.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "labors/logmon/CLogLabor.h"
#include "labors/logmon/LogIconv.h"
#include "labors/logmon/LogMonLog.h"
#include "labors/logmon/LogMonSettings.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "unit/QapBinding.h"

namespace {

enum Action { kNone = 0, kAdd = 1, kDelete = 2, kCheck = 3, kOverflow = 99 };
// Bindings one call reads at most.
constexpr int kMaxBindings = 7;
// Item flags a new row may be made with: index, file name, log type and create type, with or
// without pattern, graded pattern and restore pattern.
constexpr int kAddFlags[] = {15, 31, 47, 79, 95, 111};

// One item a SET may carry: its flag bit, the type it must have, and its two error texts.
struct SetItem {
  const char* item;
  int flag;
  char type;
  const char* typeText;   // position, expected type code, received type
  const char* indexText;  // position, identifier received, identifier expected; null: any index
};

const SetItem kItems[] = {
    {"4.16.1.1", 1, D_VB_UNSIGNED32,
     "SET failed : index[%d], log index vaule type[D_VB_UNSIGNED32:%d] is error(request value type[%d])",
     "SET failed : index[%d], request set index oid[%s] not equal set index oid[%s] error."},
    {"4.16.1.2", 2, D_VB_OCTETSTRING,
     "SET failed : index[%d], log file name vaule type[D_VB_OCTETSTRING:%d] is error(request value type[%d])",
     "SET failed : index[%d], request set fault log file name oid index[%s] is not equal log file name oid index[%s] "
     "error."},
    {"4.16.1.3", 4, D_VB_UNSIGNED32,
     "SET failed : index[%d], log monitor type vaule type[D_VB_UNSIGNED32:%d] is error(request value type[%d])",
     "SET failed : index[%d], request set log monitor type oid index[%s] is not equal log monitor type oid index[%s] "
     "error."},
    {"4.16.1.4", 8, D_VB_BOOLEAN,
     "SET failed : index[%d], log file create interval vaule type[D_VB_UNSIGNED32:%d] is error(request value "
     "type[%d])",
     "SET failed : index[%d], request set log file create interval oid index[%s] is not equal log file create "
     "interval oid index[%s] error."},
    {"4.16.1.5", 16, D_VB_OCTETSTRING,
     "SET failed : index[%d], log monitor pattern vaule type[D_VB_OCTETSTRING:%d] is error(request value type[%d])",
     "SET failed : index[%d], request set log monitor pattern oid index[%s] is not equal log monitor pattern oid "
     "index[%s] error."},
    {"4.16.1.11", 32, D_VB_OCTETSTRING,
     "SET failed : index[%d], log monitor grades-pattern vaule type[D_VB_OCTETSTRING:%d] is error(request value "
     "type[%d])",
     "SET failed : index[%d], request set log monitor grades-pattern oid index[%s] is not equal log monitor "
     "grades-pattern oid index[%s] error."},
    {"4.16.1.12", 64, D_VB_OCTETSTRING,
     "SET failed : index[%d], log monitor restore pattern vaule type[D_VB_OCTETSTRING:%d] is error(request value "
     "type[%d])",
     "SET failed : index[%d], request set log monitor restore pattern oid index[%s] is not equal log monitor pattern "
     "oid index[%s] error."},
    {"4.16.1.15", 0, D_VB_OCTETSTRING, "ENCODING_TYPE type error", nullptr},
    {"4.16.1.20", 0, D_VB_BOOLEAN, "SET UPPER_LOWER_CASE2 error", "SET UPPER_LOWER_CASE error"},
    {"4.16.2", 0, D_VB_OCTETSTRING,
     "SET failed : index[%d], log monitor pattern check vaule type[D_VB_OCTETSTRING:%d] is error(request value "
     "type[%d])",
     nullptr},
};

const SetItem* fgFindItem(const std::string& item) {
  for (const SetItem& s : kItems) {
    if (item == s.item) return &s;
  }
  return nullptr;
}

bool fgHasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

int fgTypeCode(char type) { return static_cast<int>(static_cast<unsigned char>(type)); }

// 4 for "EUC-KR", 79 for "UTF-8", 0 for any other set.
int fgEncodeNumber(const std::string& encoding) {
  if (encoding == "EUC-KR") return 4;
  if (encoding == "UTF-8") return 79;
  return 0;
}

// The iconv name of a log's character set as set: "EUC-KR", "UTF8", or none.
std::string fgConvertTarget(const std::string& encoding) {
  if (encoding == "EUC-KR") return "EUC-KR";
  if (encoding == "UTF-8") return "UTF8";
  return "";
}

// The log's character set to compare with the agent's: none for the unknown markers.
std::string fgLogCharSet(const std::string& encoding) {
  if (encoding == "EUC-KR") return "EUC-KR";
  if (encoding == "UTF-8") return "UTF8";
  if (encoding == "NOT_SPECIFIED" || encoding == "UNICODE") return "";
  return encoding.substr(0, 31);
}

}  // namespace

// What the bindings of one SET asked for.
struct CLogLabor::SetRequest {
  int action = kNone;
  int flags = 0;
  int index = 0;
  char createType = 0;
  int logType = 0;
  int upperLower = 1;
  std::string encoding;
  bool hasPattern = false;
  std::string pattern;
  bool hasRestore = false;
  std::string restore;
  std::string file;
  std::string checkOid;  // the identifier of a pattern check, answered with an empty text
  std::string checkText;
  std::string deleteOid;  // the index binding of a delete
  int encodeFlag = 0;
  int encodeType = 0;
};

int CLogLabor::fSetRead(CQapData* request, int pos, int* count, CQapData* reply, SetRequest* set) {
  int result = 1;
  int read = 0;
  for (int i = pos; i < pos + kMaxBindings; ++i) {
    const QapBinding binding = fgReadQapBinding(request, i);
    const char type = binding.type;
    if (type == D_QAP_NO_VB) break;
    const char* oid = binding.oid;
    const std::string& text = binding.value;
    const char* dot = std::strrchr(oid, '.');
    const std::string item = dot != nullptr ? std::string(oid, static_cast<size_t>(dot - oid)) : std::string(oid);
    const int arc = dot != nullptr ? std::atoi(dot + 1) : 0;
    if (g_nPrint == 1) {
      std::fprintf(stderr, "oid check [%d(%d + %d)] : oid[%s], type[%d], value[%s], flag[%d]\n", i, pos, read, oid,
                   fgTypeCode(type), text.c_str(), set->flags);
    }
    if (i == pos) {
      set->index = arc;
      if (arc < 1 && std::strcmp(oid, "4.16.2.0") != 0) {
        LOGMON_LOGE("SET failed : index[%d], get oid index failed(%s)", i, oid);
        *count = 0;
        return 0;
      }
    }
    const SetItem* known = fgFindItem(item);
    if (known == nullptr) break;  // another item: this row's bindings end here
    const bool isCheck = std::strcmp(known->item, "4.16.2") == 0;
    if (known->indexText != nullptr && arc != set->index) {
      char expected[160];
      std::snprintf(expected, sizeof(expected), "%s.%d", known->item, set->index);
      if (std::strcmp(known->item, "4.16.1.20") == 0) {
        LOGMON_LOGE("%s", known->indexText);
      } else {
        LOGMON_LOGE(known->indexText, i, oid, expected);
      }
      result = 0;
      break;
    }
    if (type == D_VB_NULL) {
      ++read;
      if (known->flag == 1) {  // a NULL index is a delete
        set->action = kDelete;
        set->deleteOid = oid;
        reply->set_vb(oid, D_VB_NULL, "");
        --read;
        break;
      }
      if (isCheck) {
        --read;
        break;
      }
      continue;  // a NULL value skips the item
    }
    if (type != known->type) {
      if (std::strcmp(known->item, "4.16.1.15") == 0) {  // skipped, the result stays
        LOGMON_LOGE("%s", known->typeText);
        ++read;
        continue;
      }
      if (std::strcmp(known->item, "4.16.1.20") == 0) {
        LOGMON_LOGE("%s", known->typeText);
      } else {
        LOGMON_LOGE(known->typeText, i, fgTypeCode(known->type), fgTypeCode(type));
      }
      result = 0;
      break;
    }
    if (isCheck) {
      set->action = kCheck;
      set->checkOid = oid;
      set->checkText = text;
      break;
    }
    // The state file keeps one value per line: a line break would cut it after a restart.
    const bool lineText = known->flag == 2 || known->flag == 16 || known->flag == 32;
    if (lineText && fgHasLineBreak(text)) {
      LOGMON_LOGE("SET failed : index[%d], line break in value of oid[%s]", i, oid);
      result = 0;
      break;
    }
    if (std::strcmp(known->item, "4.16.1.15") == 0 && fgHasLineBreak(text)) {
      LOGMON_LOGE("ENCODING_TYPE type error");
      ++read;
      continue;
    }
    switch (known->flag) {
      case 1:
        set->action = kAdd;
        break;
      case 2:
        if (text.size() >= 512) {
          LOGMON_LOGE("file name size overflow");
          set->action = kOverflow;
          result = 0;
        }
        set->file = text.substr(0, 511);
        break;
      case 4:
        set->logType = std::atoi(text.c_str());
        break;
      case 8:
        set->createType = static_cast<char>(std::atoi(text.c_str()));
        break;
      case 16:
      case 32:
        set->hasPattern = true;
        set->pattern = text;
        break;
      case 64:
        set->hasRestore = true;
        set->restore = text;
        break;
      default:
        if (std::strcmp(known->item, "4.16.1.15") == 0) {
          set->encoding = text.substr(0, 31);
        } else {
          set->upperLower = std::atoi(text.c_str());
        }
        break;
    }
    if (result == 0) break;
    set->flags |= known->flag;
    reply->set_vb(oid, type, text.c_str());
    ++read;
  }
  *count = read;
  return result;
}

void CLogLabor::fSetConvert(CQapData* request, SetRequest* set) {
  if (g_nUtf8LogMonitorOn != 1 || !set->hasPattern || set->encoding.size() < 2 || set->encoding == "NOT_SPECIFIED") {
    return;
  }
  const unsigned char code = request->getPacketCharSet();
  const char* from = code == 4 ? "EUC-KR" : code == 79 ? "UTF8" : "";
  LOGMON_LOGN("fSetEncodeFaultFrom[%s][%02x]", from, code);
  const std::string to = fgConvertTarget(set->encoding);
  LOGMON_LOGN("fault ICONVV from[%s], to[%s]", from, to.c_str());
  std::string converted;
  long status = 0;
  if (fgLogIconv(from, to.c_str(), set->pattern, &converted, &status) == 1) {
    set->pattern = converted;
    LOGMON_LOGN("set realloc");
  }
  LOGMON_LOGN("l_nIconvReturn = %ld", status);
  const std::string logSet = fgLogCharSet(set->encoding);
  std::snprintf(g_strIconvFromCode, sizeof(g_strIconvFromCode), "%s", logSet.c_str());
  set->encodeFlag = logSet != g_strIconvToCode ? 1 : 0;
  set->encodeType = fgEncodeNumber(set->encoding);
  LOGMON_LOGN("env[%s], logfile[%s], %d", g_strIconvToCode, logSet.c_str(), set->encodeFlag);
}

int CLogLabor::fSetDelete(const SetRequest& set) {
  _ST_LOGFILE_RUL_INFO* row = m_pclLogRULFileList->fGetNode(set.index);
  if (row == nullptr) {
    LOGMON_LOGE("SET failed : delete oid[%s] not found", set.deleteOid.c_str());
    return 0;
  }
  if (std::strcmp(row->m_strLogFile, g_strLinuxWtmpPath) == 0) ::unlink("./wtmplog_offset");
  fDelRowItems(set.index);
  m_pclLogRULFileList->fDelLogFile(set.index);
  return 1;
}

std::string CLogLabor::fManagerKey(CQapData* request) {
  CConfManager* conf = m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager("ManagerInfo.conf") : nullptr;
  if (conf == nullptr) {
    LOGMON_LOGE("%s ManagerInfo.conf is not found", fGetCode());
    return "EMPTY";
  }
  conf->fReFresh();
  char key[64];
  std::snprintf(key, sizeof(key), "MANAGER%d_KEY", static_cast<int>(request->getManagerID()));
  const char* value = conf->fGetOpt(key);
  return value != nullptr && value[0] != '\0' ? std::string(value) : std::string("EMPTY");
}

int CLogLabor::fSetUpdate(_ST_LOGFILE_RUL_INFO* row, const SetRequest& set) {
  LOGMON_LOGN("update log[%d]", set.index);
  const char* old = row->m_pstrOriLogPattern != nullptr ? row->m_pstrOriLogPattern : "";
  const bool samePattern = set.hasPattern ? set.pattern == old : old[0] == '\0';
  if (row->m_chCreateType == set.createType && row->m_nLogType == set.logType &&
      row->m_nPatternEncodeFlag == set.encodeFlag && row->m_nPatternEncodeType == set.encodeType &&
      row->m_nUpperLowerCase == set.upperLower && set.file == row->m_strLogFile &&
      set.encoding == row->m_strEncodeType && samePattern) {
    LOGMON_LOGN("SET do nothing [%d][%s]", set.index, row->m_strLogFile);
    row->m_nSetInvAddFlag = 1;
    return 1;
  }
  LOGMON_LOGN("update log2[%d]", set.index);
  row->m_chCreateType = set.createType;
  row->m_nLogType = set.logType;
  row->m_nPatternEncodeFlag = set.encodeFlag;
  row->m_nPatternEncodeType = set.encodeType;
  row->m_nUpperLowerCase = set.upperLower;
  std::snprintf(row->m_strLogFile, sizeof(row->m_strLogFile), "%s", set.file.c_str());
  std::snprintf(row->m_strEncodeType, sizeof(row->m_strEncodeType), "%s", set.encoding.c_str());
  m_pclLogRULFileList->fClearPattern(set.index);
  if (set.hasPattern && !set.pattern.empty()) m_pclLogRULFileList->fAddLogPattern(set.index, set.pattern.c_str());
  const int n = set.index;
  fPutBytes("4.16.1.4", n, D_VB_BOOLEAN, &row->m_chCreateType, 1);
  fPutNumber("4.16.1.3", n, D_VB_UNSIGNED32, static_cast<unsigned int>(row->m_nLogType));
  fPutText("4.16.1.2", n, row->m_strLogFile, 3);
  fPutText("4.16.1.15", n, row->m_strEncodeType, 3);
  fPutText("4.16.1.5", n, set.hasPattern ? set.pattern.c_str() : "", 3);
  fPutEmpty("4.16.1.6", n);
  fPutNumber("4.16.1.14", n, D_VB_UNSIGNED32, 2);
  // The thread's copy is renewed and reads from a first look again.
  row->m_lOffSet = 0;
  row->m_lLogFileModifyTime = 0;
  row->m_nFirstFlag = 0;
  row->m_nUpdateFlag = 0;
  row->m_nInvWriteFlag = -1;
  row->m_nSetInvAddFlag = 1;
  return 1;
}

int CLogLabor::fSetAdd(CQapData* request, SetRequest* set) {
  LOGMON_LOGN("ENCODEadd [%s]\n", set->encoding.c_str());
  const int n = set->index;
  if (_ST_LOGFILE_RUL_INFO* row = m_pclLogRULFileList->fGetNode(n)) return fSetUpdate(row, *set);
  LOGMON_LOGN("add log[%d]", n);
  bool allowed = false;
  for (int f : kAddFlags) allowed = allowed || f == set->flags;
  if (!allowed) {
    LOGMON_LOGE("SET(add action) failed : index[%d], set item count is not equal[flag:%d]", n, set->flags);
    return 0;
  }
  const std::string key = fManagerKey(request);
  const int added = m_pclLogRULFileList->fAddLogFile(
      n, set->file.c_str(), set->createType, set->logType, static_cast<int>(request->getRequestID()), key.c_str(),
      set->encoding.c_str(), set->encodeFlag, set->encodeType, set->upperLower, 1);
  const bool withPattern = set->hasPattern && !set->pattern.empty() && (set->flags & (16 | 32)) != 0;
  const bool withRestore = set->hasRestore && (set->flags & 64) != 0;
  if (added != 1) {
    LOGMON_LOGE(set->flags == 15 || set->flags == 79 ? "fAddLogFile4 fail[%d]"
                : withPattern                        ? "fAddLogFile fail[%d]"
                                                     : "fAddLogFile3 fail[%d]",
                n);
    return 0;
  }
  if (withPattern && m_pclLogRULFileList->fAddLogPattern(n, set->pattern.c_str()) != 1) {
    LOGMON_LOGE("fAddLogPattern fail[%d]", n);
    m_pclLogRULFileList->fDelLogFile(n);
    return 0;
  }
  if (withRestore && m_pclLogRULFileList->fAddLogRstPattern(n, set->restore.c_str()) != 1) {
    LOGMON_LOGE(withPattern ? "fAddLogRstPattern fail[%d]" : "fDelLogFile2 fail[%d]", n);
    m_pclLogRULFileList->fDelLogFile(n);
    return 0;
  }
  const bool graded = (set->flags & 32) != 0;
  _ST_LOGFILE_RUL_INFO* row = m_pclLogRULFileList->fGetNode(n);
  fAddRowItems(*row, set->hasPattern && !graded ? set->pattern.c_str() : "",
               set->hasPattern && graded ? set->pattern.c_str() : "", set->hasRestore ? set->restore.c_str() : "", 0);
  m_pclVBList->fQSort();
  return 1;
}

int CLogLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  if (request != nullptr && request->getPduType() == D_PDU_RESPONSE) return -1;
  if (request == nullptr || count == nullptr || reply == nullptr) {
    LOGMON_LOGE("SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)",
                static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(reply));
    return -1;
  }
  LOGMON_LOGN("SET event received ");
  SetRequest set;
  const int read = fSetRead(request, pos, count, reply, &set);
  m_nApReadyFlag.store(1, std::memory_order_release);
  if (set.action == kDelete) {
    LOGMON_LOGN("SET-DEL[%d]", set.index);
  } else {
    LOGMON_LOGN("SET-ADD[%d][%s],Encode[%s],ActionType[%d]", set.index, set.file.c_str(), set.encoding.c_str(),
                set.action);
  }
  // A refused binding changes nothing.
  if (read != 1) return 0;
  m_nSyncFlag = 1;
  fSetConvert(request, &set);
  int result = 0;
  switch (set.action) {
    case kDelete:
      result = fSetDelete(set);
      break;
    case kCheck:
      if (set.checkText.empty()) {
        reply->set_vb(set.checkOid.c_str(), D_VB_OCTETSTRING, "");
        LOGMON_LOGE("SET failed : check pattern string is NULL");
        result = 0;
      } else {
        reply->set_vb(set.checkOid.c_str(), D_VB_OCTETSTRING, "");
        result = 1;
      }
      break;
    case kAdd:
      result = fSetAdd(request, &set);
      break;
    default:
      LOGMON_LOGE("SET failed : set oid check error");
      result = 0;
      break;
  }
  m_nSyncFlag = 0;
  return result;
}
