// CColumnLogServiceLabor: the SET: reading the bindings of the three groups (log find, logger
// log, FTP transfer), then the action of each group that was present.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "labors/filemon/CColumnLogServiceLabor.h"
#include "labors/filemon/CLogFileList.h"
#include "labors/filemon/ColumnLogLog.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "unit/QapBinding.h"

namespace {

// Bindings one call takes at most.
constexpr int kMaxBindings = 11;
constexpr char kAnyType = 0;  // the item takes any type
// Longest pattern list a log find takes.
constexpr size_t kPatternListMax = 2047;
constexpr int kPartMax = 63;  // user, password, address and port of a transfer

// How a binding's index and type errors are logged.
enum ErrorStyle {
  kFindName,     // 4.45.1.2, 4.45.1.3
  kFindPattern,  // 4.45.1.4 to 4.45.1.7
  kFindIndex,    // 4.45.1.1
  kLogger,       // 4.45.2.1 to 4.45.2.6
  kLabor,        // 4.45.2.7 and after
};

// One item of the SET: its group, the value type it takes, the longest value it stores (0 no
// limit), whether its index arc is compared, whether it is echoed, the logger setting it
// names (1 to 9, 0 none) and how its errors are logged.
struct Item {
  const char* oid;
  int group;
  char type;
  size_t maxLen;
  bool indexed;
  bool echoed;
  int setting;
  ErrorStyle style;
};

const Item kItems[] = {
    {"4.45.1.1", 1, D_VB_UNSIGNED32, 0, true, true, 0, kFindIndex},
    {"4.45.1.2", 1, D_VB_OCTETSTRING, 511, true, true, 0, kFindName},
    {"4.45.1.3", 1, D_VB_OCTETSTRING, 1023, true, true, 0, kFindName},
    {"4.45.1.4", 1, D_VB_OCTETSTRING, 0, true, true, 0, kFindPattern},
    {"4.45.1.5", 1, D_VB_UNSIGNED32, 0, false, true, 0, kFindPattern},
    {"4.45.1.6", 1, D_VB_UNSIGNED32, 0, false, false, 0, kFindPattern},
    {"4.45.1.7", 1, kAnyType, 0, true, false, 0, kFindPattern},
    {"4.45.2.1", 2, kAnyType, 0, true, true, 0, kLogger},
    {"4.45.2.2", 2, D_VB_OCTETSTRING, 511, true, true, 1, kLogger},
    {"4.45.2.3", 2, D_VB_UNSIGNED32, 0, true, true, 2, kLogger},
    {"4.45.2.4", 2, D_VB_BOOLEAN, 0, true, true, 3, kLogger},
    {"4.45.2.5", 2, D_VB_OCTETSTRING, 2047, true, true, 4, kLogger},
    {"4.45.2.6", 2, D_VB_OCTETSTRING, 2047, true, true, 5, kLogger},
    {"4.45.2.7", 2, D_VB_OCTETSTRING, 511, true, true, 6, kLabor},
    {"4.45.2.8", 2, D_VB_OCTETSTRING, 1023, true, true, 7, kLabor},
    {"4.45.2.9", 2, D_VB_OCTETSTRING, 511, true, true, 8, kLabor},
    {"4.45.2.10", 2, D_VB_OCTETSTRING, 2047, true, true, 9, kLabor},
    {"4.45.2.11", 2, kAnyType, 0, false, false, 0, kLabor},
    {"4.45.3.1", 3, kAnyType, 0, true, true, 0, kLabor},
    {"4.45.3.2", 3, D_VB_OCTETSTRING, 255, true, true, 0, kLabor},
    {"4.45.3.3", 3, D_VB_OCTETSTRING, 255, true, true, 0, kLabor},
    {"4.45.3.4", 3, D_VB_OCTETSTRING, 511, true, true, 0, kLabor},
    {"4.45.3.5", 3, D_VB_OCTETSTRING, 511, true, true, 0, kLabor},
    {"4.45.3.6", 3, D_VB_UNSIGNED32, 0, true, true, 0, kLabor},
    {"4.45.3.7", 3, D_VB_UNSIGNED32, 0, true, true, 0, kLabor},
    {"4.45.3.8", 3, kAnyType, 0, true, false, 0, kLabor},
};

const Item* fgFindItem(const std::string& item) {
  for (const Item& it : kItems) {
    if (item == it.oid) return &it;
  }
  return nullptr;
}

int fgTypeCode(char type) { return static_cast<int>(static_cast<unsigned char>(type)); }

// Splits value at 03 1F '~' into first and second (no separator: all of it is first).
void fgSplitPair(const std::string& value, std::string* first, std::string* second) {
  const size_t at = value.find("\x03\x1f~");
  *first = value.substr(0, at);
  *second = at == std::string::npos ? std::string() : value.substr(at + 3);
}

void fgCopy(char* dst, size_t size, const std::string& src) { std::snprintf(dst, size, "%s", src.c_str()); }

}  // namespace

// What the bindings of one SET gave.
struct CColumnLogServiceLabor::SetRequest {
  int index = 0;
  int counts[4] = {};       // bindings taken per group
  bool findAsked = false;   // 4.45.1.7 was taken
  bool remove = false;      // a NULL 4.45.2.1
  int lastSetting = 0;      // item number of the last of 4.45.2.2 to 4.45.2.10 taken
  int settings = 0;         // how many of those were taken
  bool ftpCancelled = false;
  std::string findFile, findSeparator, findPatterns;
  long findFirstLine = 0;
  _ST_LOG_INFO log = {};
  _ST_FTP_INFO ftp = {};
};

int CColumnLogServiceLabor::fSetRead(CQapData* request, int pos, int* count, CQapData* reply, SetRequest* set) {
  int taken = 0;
  for (int i = pos; i < pos + kMaxBindings; ++i) {
    const QapBinding binding = fgReadQapBinding(request, i);
    const char type = binding.type;
    if (type == D_QAP_NO_VB) break;
    const char* oid = binding.oid;
    const std::string& text = binding.value;
    const char* dot = std::strrchr(oid, '.');
    if (i == pos) set->index = dot != nullptr ? std::atoi(dot + 1) : 0;
    const Item* item = fgFindItem(dot != nullptr ? std::string(oid, static_cast<size_t>(dot - oid)) : oid);
    if (item == nullptr) break;
    char expected[64];
    std::snprintf(expected, sizeof(expected), "%s.%d", item->oid, set->index);
    const bool anyType = item->type == kAnyType;
    // The index and transfer number items answer with their own type even when they fail.
    if (anyType && item->echoed) reply->set_vb(oid, type, type == D_VB_NULL ? "" : text.c_str());
    if (item->indexed && std::strcmp(oid, expected) != 0) {
      switch (item->style) {
        case kFindIndex:
          COLLOG_LOGE("SET failed : index[%d], request set index oid[%s] not equal set index oid[%s] error.", i, oid,
                      expected);
          if (g_nPrint == 1) std::fprintf(stderr, "item check flag index set failed -> %d\n", i);
          break;
        case kFindName:
          COLLOG_LOGE("SET failed : index[%d], request set fault log file name oid index[%s] is not equal log file "
                      "name oid index[%s] error.",
                      i, oid, expected);
          break;
        case kFindPattern:
          COLLOG_LOGE("SET failed : index[%d], request set log monitor pattern oid index[%s] is not equal log "
                      "monitor pattern oid index[%s] error.",
                      i, oid, expected);
          break;
        case kLogger:
          COLLOG_LOGE("SET failed : index[%d], set index[%s] err[%s]", i, oid, expected);
          break;
        case kLabor:
          COLLOG_LOGE("%s labor SET failed : index[%d], set index[%s] err[%s]", fGetCode(), i, oid, expected);
          break;
      }
      if (item->group == 3) set->ftpCancelled = true;
      break;
    }
    if (type == D_VB_NULL && (std::strcmp(item->oid, "4.45.1.1") == 0 || std::strcmp(item->oid, "4.45.2.1") == 0)) {
      if (!anyType) reply->set_vb(oid, D_VB_NULL, "");
      if (item->group == 2) {
        set->remove = true;
        ++set->counts[2];
      }
      break;
    }
    // Group 1 takes NULL for its optional items; a value that holds a line break or does not
    // fit its field would write keys or names the manager did not give, so it is refused.
    const bool nullTaken = type == D_VB_NULL && item->group == 1 && std::strcmp(item->oid, "4.45.1.1") != 0;
    const bool lineBreak = item->group != 1 && type == D_VB_OCTETSTRING && text.find_first_of("\r\n") != std::string::npos;
    bool tooLong = item->maxLen != 0 && text.size() > item->maxLen;
    std::string first, second;
    if (std::strcmp(item->oid, "4.45.3.2") == 0 || std::strcmp(item->oid, "4.45.3.3") == 0) {
      fgSplitPair(text, &first, &second);
      tooLong = tooLong || first.size() > kPartMax || second.size() > kPartMax;
    }
    if ((!anyType && type != item->type && !nullTaken) || lineBreak || tooLong) {
      switch (item->style) {
        case kFindIndex:
          COLLOG_LOGE("SET failed : index[%d], log index vaule type[D_VB_UNSIGNED32:%d] is error(request value "
                      "type[%d])",
                      i, fgTypeCode(item->type), fgTypeCode(type));
          break;
        case kFindName:
          COLLOG_LOGE("SET failed : index[%d], log file name vaule type[D_VB_OCTETSTRING:%d] is error(request value "
                      "type[%d])",
                      i, fgTypeCode(item->type), fgTypeCode(type));
          break;
        case kFindPattern:
          COLLOG_LOGE("SET failed : index[%d], log monitor pattern vaule type[D_VB_OCTETSTRING:%d] is "
                      "error(request value type[%d])",
                      i, fgTypeCode(item->type), fgTypeCode(type));
          break;
        case kLogger:
          COLLOG_LOGE("SET failed : index[%d], type[%d]err [%d]", i, fgTypeCode(item->type), fgTypeCode(type));
          break;
        case kLabor:
          COLLOG_LOGE("%s labor SET failed : index[%d], type[%d]err [%d]", fGetCode(), i, fgTypeCode(item->type),
                      fgTypeCode(type));
          break;
      }
      break;
    }
    if (!anyType && item->echoed && type != D_VB_NULL) reply->set_vb(oid, type, text.c_str());
    ++taken;
    ++set->counts[item->group];
    const long number = std::atol(text.c_str());
    const std::string id = item->oid;
    if (id == "4.45.1.2") {
      if (type != D_VB_NULL) set->findFile = text;
    } else if (id == "4.45.1.3") {
      if (type != D_VB_NULL) set->findSeparator = text;
    } else if (id == "4.45.1.4") {
      set->findPatterns = type == D_VB_NULL ? std::string() : text;
      if (g_nPrint == 1) std::fprintf(stderr, "item check flag pattern set -> %d\n", i);
    } else if (id == "4.45.1.5") {
      set->findFirstLine = type == D_VB_NULL ? 0 : number;
    } else if (id == "4.45.1.7") {
      set->findAsked = true;
    } else if (id == "4.45.3.2") {
      fgCopy(set->ftp.m_strIpPort, sizeof(set->ftp.m_strIpPort), text);
      fgCopy(set->ftp.m_strIp, sizeof(set->ftp.m_strIp), first);
      fgCopy(set->ftp.m_strPort, sizeof(set->ftp.m_strPort), second);
    } else if (id == "4.45.3.3") {
      fgCopy(set->ftp.m_strFtpId, sizeof(set->ftp.m_strFtpId), first);
      fgCopy(set->ftp.m_strFtpPwd, sizeof(set->ftp.m_strFtpPwd), second);
    } else if (id == "4.45.3.4") {
      fgCopy(set->ftp.m_strLogFileName, sizeof(set->ftp.m_strLogFileName), text);
    } else if (id == "4.45.3.5") {
      fgCopy(set->ftp.m_strDesDirName, sizeof(set->ftp.m_strDesDirName), text);
    } else if (id == "4.45.3.6") {
      set->ftp.m_nGzipOn = static_cast<int>(number);
    } else if (id == "4.45.3.7") {
      set->ftp.m_nRequest = static_cast<int>(number);
    } else if (item->setting != 0) {
      _ST_LOG_INFO& log = set->log;
      switch (item->setting) {
        case 1: fgCopy(log.m_strLogFileName, sizeof(log.m_strLogFileName), text); break;
        case 2: log.m_nLogType = static_cast<int>(number); break;
        case 3: log.m_chCreateType = static_cast<char>(number); break;
        case 4: fgCopy(log.m_strLogPattern, sizeof(log.m_strLogPattern), text); break;
        case 5: fgCopy(log.m_strColumnPattern, sizeof(log.m_strColumnPattern), text); break;
        case 6: fgCopy(log.m_strNumPattern, sizeof(log.m_strNumPattern), text); break;
        case 7: fgCopy(log.m_strCharPattern, sizeof(log.m_strCharPattern), text); break;
        case 8: fgCopy(log.m_strDatePattern, sizeof(log.m_strDatePattern), text); break;
        default: fgCopy(log.m_strSecLineFault, sizeof(log.m_strSecLineFault), text); break;
      }
      set->lastSetting = item->setting;
      ++set->settings;
    }
  }
  *count = taken;
  return 1;
}

int CColumnLogServiceLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  if (request == nullptr || count == nullptr || reply == nullptr) {
    COLLOG_LOGE("SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)",
                static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(reply));
    return -1;
  }
  if (request->getPduType() == D_PDU_RESPONSE) return -1;
  SetRequest set;
  set.ftp.m_nGzipOn = 1;
  fSetRead(request, pos, count, reply, &set);
  set.log.m_nIdx = set.index;
  set.ftp.m_nIdx = set.index;
  const int logger = set.counts[2] == 0 ? 0 : (set.remove ? 2 : 1);
  COLLOG_LOGN("4.45-ActionType logfind[%d],loggather[%d], ftp[%d]", set.counts[1] > 0 && set.findAsked ? 1 : 0,
              logger, set.counts[3] > 0 ? 1 : 0);
  int result = 1;
  if (set.findAsked) result = fLogFindAction(&set, reply);
  if (set.counts[2] > 0) fLoggerAction(&set);
  if (set.counts[3] > 0 && !set.ftpCancelled) fFtpAction(&set, reply);
  return result;
}

int CColumnLogServiceLabor::fLogFindAction(SetRequest* set, CQapData* reply) {
  if (set->counts[1] != 7) {
    COLLOG_LOGE("4.45-LogFind Err Item cnt = %d, not 7", set->counts[1]);
    return 1;
  }
  const int index = set->index;
  if (m_pclLogFileList->fGetNode(index) == nullptr) {
    if (set->findPatterns.empty()) {
      if (m_pclLogFileList->fAddLogFile(index, set->findFile.c_str(), 0, 0) != 1) return 0;
    } else {
      char reason[256] = {};
      const int checked =
          set->findPatterns.size() > kPatternListMax ? -1 : fPatternCheck(set->findPatterns.c_str(), reason, sizeof(reason));
      if (checked < 0) {
        COLLOG_LOGE("%s labor SET failed(flag:%X) : pattern syntax error(error no : %d, %s)", fGetCode(),
                    static_cast<unsigned>(set->counts[1]), checked,
                    reason[0] != '\0' ? reason : "pattern list too long");
        return 0;
      }
      if (m_pclLogFileList->fAddLogFile(index, set->findFile.c_str(), 1, 1) != 1) return 0;
      if (m_pclLogFileList->fAddLogPattern(index, set->findPatterns.c_str()) != 1) {
        m_pclLogFileList->fDelLogFile(index);
        return 0;
      }
    }
  }
  COLLOG_LOGN("4.45-LogFind[%s][%s]", set->findFile.c_str(), set->findPatterns.c_str());
  m_pstrFindColumnInfoResult[0] = '\0';
  const int found = fFindLogPatternNum(set->findSeparator.c_str(), set->findFirstLine);
  COLLOG_LOGN("4.45.1 ResultCnt[%d]", found);
  const int code = found >= 1 ? 1 : found == 0 ? 0 : found == -1 ? 10 : found == -2 ? 11 : 12;
  char oid[64];
  std::snprintf(oid, sizeof(oid), "4.45.1.6.%d", index);
  reply->set_vb(oid, D_VB_UNSIGNED32, std::to_string(code).c_str());
  std::snprintf(oid, sizeof(oid), "4.45.1.7.%d", index);
  const char* text = std::strlen(m_pstrFindColumnInfoResult) > 3 ? m_pstrFindColumnInfoResult : "";
  reply->set_vb(oid, D_VB_OCTETSTRING, text);
  m_pclLogFileList->fDelLogFile(index);
  return 1;
}

void CColumnLogServiceLabor::fLoggerAction(SetRequest* set) {
  if (set->remove) {
    fLogConfigDel(&set->log);
  } else if (set->counts[2] == kMaxBindings) {
    COLLOG_LOGN("4.45 logger[%s][%s]", set->log.m_strLogFileName, set->log.m_strColumnPattern);
    fLogConfigSet(&set->log);
  } else if (set->lastSetting != 0) {
    COLLOG_LOGN("4.45 logger update [%d]", set->lastSetting);
    fLogConfigSet(&set->log, set->lastSetting, set->index);
  } else {
    COLLOG_LOGE("4.45 logger Err, ItemCnt = %d , not 11, or SmallCnt [%d]", set->counts[2], set->settings);
    return;
  }
  fRestartLogger();
  m_nLoggerStartFlag = 1;
}

void CColumnLogServiceLabor::fFtpAction(SetRequest* set, CQapData* reply) {
  if (set->counts[3] != 8) {
    COLLOG_LOGE("4.45 ftp Err, ItemCnt = %d , not 8", set->counts[3]);
    return;
  }
  _ST_FTP_INFO& ftp = set->ftp;
  char oid[64];
  std::snprintf(oid, sizeof(oid), "4.45.3.8.%d", set->index);
  if (ftp.m_nRequest != 1) {
    char status[16];
    fCheckFtpStatus(status, sizeof(status));
    COLLOG_LOGN("4.45-FTP2 status-return[%s]", status);
    reply->set_vb(oid, D_VB_UNSIGNED32, status);
    return;
  }
  std::snprintf(ftp.m_strIpPort, sizeof(ftp.m_strIpPort), "%s:%s", ftp.m_strIp, ftp.m_strPort);
  // The password is never logged.
  COLLOG_LOGN("4.45-FTP1[%s][%s], Req_num[%d]", ftp.m_strIpPort, ftp.m_strFtpId, ftp.m_nRequest);
  COLLOG_LOGN("4.45-FTP2[%s][%s]", ftp.m_strLogFileName, ftp.m_strDesDirName);
  fRunControl(m_strFtpDir, "./ftpshipctl", "-kill", nullptr);
  fFtpConfigSet(&ftp);
  COLLOG_LOGN("4.45-FTP start[%s]", m_strFtpStartCmd);
  fRunControl(m_strFtpDir, "./ftpshipctl", "-start", "ftpinfo.conf");
  reply->set_vb(oid, D_VB_UNSIGNED32, "1");
}
