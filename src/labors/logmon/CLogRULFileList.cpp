// CLogRULFileList: adding, finding and removing monitor rows, and parsing their pattern and
// restore pattern texts into compiled slots.
#include "labors/logmon/CLogRULFileList.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/CommonUtil.h"
#include "common/Clock.h"
#include "labors/logmon/LogMonLog.h"
#include "labors/logmon/LogRowLists.h"

namespace {

// Longest restore text quoted in the error text before it is cut.
constexpr size_t kQuoteMax = 482;

// Bounded copy that always ends the field (a longer text is cut).
void fgCopy(char* dst, size_t size, const char* src) {
  size_t n = 0;
  if (src != nullptr) {
    for (; n + 1 < size && src[n] != '\0'; ++n) dst[n] = src[n];
  }
  dst[n] = '\0';
}

}  // namespace

CLogRULFileList::CLogRULFileList() : CLinkedList(D_LIST_ASCENDING, 100, 0, D_LIST_ASCENDING) {}

CLogRULFileList::~CLogRULFileList() { fFreeAll(); }

void CLogRULFileList::fSetErrorText(const char* format, ...) {
  char text[640];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  m_nErrorCode = -1;
  fgCopy(m_strErrorMsg, sizeof(m_strErrorMsg), text);
  fgCopy(m_strErrorText, sizeof(m_strErrorText), text);
}

int CLogRULFileList::fAddNode(const _ST_LOGFILE_RUL_INFO* node) {
  if (node == nullptr) {
    fSetErrorText("[-1] Add node is NULL");
    return -1;
  }
  std::unique_ptr<_ST_LOGFILE_RUL_INFO> copy(new (std::nothrow) _ST_LOGFILE_RUL_INFO(*node));
  if (copy == nullptr) {
    m_nErrorCode = ENOMEM;
    std::snprintf(m_strErrorText, sizeof(m_strErrorText), "[%d] %s", ENOMEM, std::strerror(ENOMEM));
    fgCopy(m_strErrorMsg, sizeof(m_strErrorMsg), m_strErrorText);
    return -1;
  }
  _ST_LOGFILE_RUL_INFO& row = *copy;
  row.m_strLogingFile[0] = '\0';
  row.m_ppstrLogPattern = nullptr;
  row.m_pstrOriLogPattern = nullptr;
  row.m_pclIconv = nullptr;
  row.m_nUpdateFlag = 0;
  for (int i = 0; i < D_LOG_PATTERN_SLOTS; ++i) {
    row.m_vpclStrRULPattern[i] = nullptr;
    row.m_vpclRstStrPattern[i] = nullptr;
    row.m_vnFaultGrade[i] = -1;
    row.m_vstrLogRstPattern[i][0] = '\0';
    row.m_vstrLogRstPatStr[i][0] = '\0';
  }
  for (int i = 0; i < D_LOG_TH_STAT_SLOTS; ++i) {
    row.m_nThArrReadCnt[i] = -1;
    row.m_fThArrGatherTime[i] = -1.0f;
  }
  Rec* position = nullptr;
  if (fSearchInsertPosition(&row, &position) == 0) return 0;
  const int added = fInsertAt(&row, position);
  if (added == 1) {
    ++m_nUpdateCnt;
  } else {
    fgCopy(m_strErrorText, sizeof(m_strErrorText), m_strErrorMsg);
  }
  return added;
}

int CLogRULFileList::fAddLogFile(int index, const char* file, char createType, int logType, int requestID,
                                 const char* managerKey, const char* encodeType, int encodeFlag, int encodeIntType,
                                 int upperLowerCase, int setAddFlag) {
  // Value-initialised: every count, flag and pointer starts at zero.
  std::unique_ptr<_ST_LOGFILE_RUL_INFO> row(new (std::nothrow) _ST_LOGFILE_RUL_INFO());
  if (row == nullptr) {
    m_nErrorCode = ENOMEM;
    std::snprintf(m_strErrorText, sizeof(m_strErrorText), "[%d] %s", ENOMEM, std::strerror(ENOMEM));
    return -1;
  }
  row->m_nIndx = index;
  fgCopy(row->m_strLogFile, sizeof(row->m_strLogFile), file);
  row->m_chCreateType = createType;
  row->m_nLogType = logType;
  row->m_nRequestID = requestID;
  fgCopy(row->m_strManagerKey, sizeof(row->m_strManagerKey), managerKey);
  fgCopy(row->m_strEncodeType, sizeof(row->m_strEncodeType), encodeType);
  row->m_nPatternEncodeFlag = encodeFlag;
  row->m_nPatternEncodeType = encodeIntType;
  row->m_nUpperLowerCase = upperLowerCase;
  row->m_nSetInvAddFlag = setAddFlag;
  row->m_nExistFlag = 1;
  row->m_nThIndex = -1;
  row->m_nThGatherUpdateFlag = 1;
  row->m_nInvWriteFlag = -1;
  row->m_nInvAddTime = fgClockMonoSec();
  return fAddNode(row.get());
}

int CLogRULFileList::fAddLogFile(int index, const char* file, char createType, int logType) {
  return fAddLogFile(index, file, createType, logType, -1, "", "", 0, 0, 1, 1);
}

void CLogRULFileList::fClearRowPatterns(_ST_LOGFILE_RUL_INFO& row) {
  std::free(row.m_pstrOriLogPattern);
  row.m_pstrOriLogPattern = nullptr;
  for (int i = 0; i < D_LOG_PATTERN_SLOTS; ++i) {
    delete row.m_vpclStrRULPattern[i];
    row.m_vpclStrRULPattern[i] = nullptr;
    row.m_vnFaultGrade[i] = -1;
    if (row.m_ppstrLogPattern != nullptr) {
      std::free(row.m_ppstrLogPattern[i]);
      row.m_ppstrLogPattern[i] = nullptr;
    }
  }
}

void CLogRULFileList::fClearRowRst(_ST_LOGFILE_RUL_INFO& row) {
  for (int i = 0; i < D_LOG_PATTERN_SLOTS; ++i) {
    delete row.m_vpclRstStrPattern[i];
    row.m_vpclRstStrPattern[i] = nullptr;
    row.m_vstrLogRstPattern[i][0] = '\0';
    row.m_vstrLogRstPatStr[i][0] = '\0';
  }
}

void CLogRULFileList::fReleaseRow(_ST_LOGFILE_RUL_INFO& row) {
  fClearRowPatterns(row);
  fClearRowRst(row);
  std::free(row.m_ppstrLogPattern);
  row.m_ppstrLogPattern = nullptr;
  delete row.m_pclIconv;
  row.m_pclIconv = nullptr;
}

int CLogRULFileList::fDelLogFile(int index) {
  return fDeleteMatching([index](const Rec& r) { return r.m_nIndx == index; }, fReleaseRow);
}

long CLogRULFileList::fFreeAll() {
  for (Rec* r = m_pstHead; r != nullptr; r = r->m_pstNext) fReleaseRow(*r);
  return CLinkedList::fFreeAll();
}

_ST_LOGFILE_RUL_INFO* CLogRULFileList::fGetNode(const char* file) const {
  return fgLogRowByFile(m_pstHead, file);
}

int CLogRULFileList::fGetLogFileIndx(const char* file) const {
  const Rec* r = fGetNode(file);
  return r != nullptr ? r->m_nIndx : 0;
}

const char* CLogRULFileList::fGetLogFileName(int index) const {
  const Rec* r = fGetNode(index);
  return r != nullptr ? r->m_strLogFile : nullptr;
}

const char* CLogRULFileList::fGetLogFile(int position) const { return fgLogRowFileAt(m_pstHead, position); }

void CLogRULFileList::fInitGatherFlag() { fgLogRowClearGather(m_pstHead); }

int CLogRULFileList::fPatternComp(_ST_LOGFILE_RUL_INFO* row, int slot, const char* text) {
  fgLogRowCompile(&row->m_vpclStrRULPattern[slot], text);
  return 1;
}

int CLogRULFileList::fPatternClear(_ST_LOGFILE_RUL_INFO* row, int slot) {
  delete row->m_vpclStrRULPattern[slot];
  row->m_vpclStrRULPattern[slot] = nullptr;
  return 1;
}

int CLogRULFileList::fRstPatternComp(_ST_LOGFILE_RUL_INFO* row, int slot, const char* text) {
  fgLogRowCompile(&row->m_vpclRstStrPattern[slot], text);
  return 1;
}

int CLogRULFileList::fRstPatternClear(_ST_LOGFILE_RUL_INFO* row, int slot) {
  delete row->m_vpclRstStrPattern[slot];
  row->m_vpclRstStrPattern[slot] = nullptr;
  return 1;
}

int CLogRULFileList::fClearPattern(int index) {
  Rec* row = fGetNode(index);
  if (row == nullptr) return -1;
  fClearRowPatterns(*row);
  return 1;
}

int CLogRULFileList::fClearRstPattern(int index) {
  Rec* row = fGetNode(index);
  if (row == nullptr) return -1;
  fClearRowRst(*row);
  return 1;
}

int CLogRULFileList::fAddLogPattern(int index, const char* text) {
  if (text == nullptr || text[0] == '\0') {
    fSetErrorText(text == nullptr ? "l_pstrPattern == NULL" : "l_pstrPattern len=0");
    LOGMON_LOGE("%s", m_strErrorText);
    return 1;
  }
  Rec* row = fGetNode(index);
  if (row == nullptr) return -1;
  fClearRowPatterns(*row);
  if (row->m_ppstrLogPattern == nullptr) {
    row->m_ppstrLogPattern = static_cast<char**>(std::calloc(D_LOG_PATTERN_SLOTS, sizeof(char*)));
    if (row->m_ppstrLogPattern == nullptr) return -1;
  }
  row->m_pstrOriLogPattern = strdup(text);
  int slot = 0;
  fgLogRowEachItem(text, [&](const std::string& item) {
    std::string pattern = item;
    int grade = -1;
    const size_t pair = item.find(D_LOGROW_PAIR_SEP);
    if (pair != std::string::npos) {
      grade = std::atoi(item.substr(0, pair).c_str());
      pattern = item.substr(pair + D_LOGROW_SEP_LEN);
    }
    if (!pattern.empty()) {
      row->m_ppstrLogPattern[slot] = strdup(pattern.c_str());
      fPatternComp(row, slot, pattern.c_str());
      row->m_vnFaultGrade[slot] = grade;
      ++slot;
    }
    return slot < D_LOG_PATTERN_SLOTS;
  });
  return 1;
}

int CLogRULFileList::fAddLogRstPattern(int index, const char* text) {
  Rec* row = fGetNode(index);
  if (row == nullptr) return -1;
  fClearRowRst(*row);
  int result = 1;
  int slot = 0;
  const std::string all = text != nullptr ? text : "";
  fgLogRowEachItem(all, [&](const std::string& item) {
    if (item.empty()) return false;  // an empty item ends the list
    const size_t pair = item.find(D_LOGROW_PAIR_SEP);
    const std::string pattern = pair == std::string::npos ? std::string() : item.substr(0, pair);
    const std::string event = pair == std::string::npos ? std::string() : item.substr(pair + D_LOGROW_SEP_LEN);
    if (pattern.empty() || event.empty() || pattern.size() >= D_LOG_RST_PATTERN_LEN ||
        event.size() >= D_LOG_RST_PATTERN_LEN) {
      result = 0;
      return true;
    }
    fgCopy(row->m_vstrLogRstPattern[slot], D_LOG_RST_PATTERN_LEN, pattern.c_str());
    fRstPatternComp(row, slot, pattern.c_str());
    fgCopy(row->m_vstrLogRstPatStr[slot], D_LOG_RST_PATTERN_LEN, event.c_str());
    ++slot;
    return slot < D_LOG_PATTERN_SLOTS;
  });
  if (slot == 0) {
    const std::string quoted = all.size() >= kQuoteMax ? all.substr(0, kQuoteMax) + "..." : all;
    fSetErrorText("Log restore pattern add fail : %s", quoted.c_str());
    LOGMON_LOGE("%s", m_strErrorText);
    if (g_nPrint == 1) std::fprintf(stderr, "Log pattern add fail : %s\n", quoted.c_str());
  }
  return result;
}

const char* CLogRULFileList::fGetOriginalLogPattern(int index) {
  const Rec* row = fGetNode(index);
  if (row == nullptr) {
    fSetErrorText("LogPattern index not found[%d]", index);
    LOGMON_LOGE("%s", m_strErrorText);
    return "";
  }
  return row->m_pstrOriLogPattern != nullptr ? row->m_pstrOriLogPattern : "";
}
