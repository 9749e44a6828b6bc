// CLogFileList: adding, finding and removing log-file monitor rows, and parsing their pattern
// and restore pattern texts into compiled slots.
#include "labors/filemon/CLogFileList.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "labors/filemon/ColumnLogLog.h"
#include "labors/logmon/LogRowLists.h"

namespace {

// Longest list text quoted in the error text before it is cut.
constexpr size_t kQuoteMax = 226;

// Bounded copy that always ends the field.
void fgCopy(char* dst, size_t size, const char* src) {
  std::snprintf(dst, size, "%s", src != nullptr ? src : "");
}

}  // namespace

CLogFileList::CLogFileList() : CLinkedList(D_LIST_ASCENDING, 100, 0, D_LIST_ASCENDING) {}

CLogFileList::~CLogFileList() { fFreeAll(); }

int CLogFileList::fAddNode(const _ST_LOGFILE_INFO* node) {
  if (node == nullptr) {
    fSetError(-1, "[-1] Add node is NULL");
    return -1;
  }
  // The rows are large (three 12 KiB text tables): build the copy on the heap.
  std::unique_ptr<Rec> copy(new (std::nothrow) Rec());
  if (copy == nullptr) {
    fSetError(ENOMEM, nullptr);
    return -1;
  }
  Rec& row = *copy;
  row.m_nIndx = node->m_nIndx;
  fgCopy(row.m_strLogFile, sizeof(row.m_strLogFile), node->m_strLogFile);
  row.m_lOffSet = node->m_lOffSet;
  row.m_lLastGatherTime = node->m_lLastGatherTime;
  row.m_lLogFileModifyTime = node->m_lLogFileModifyTime;
  row.m_chCreateType = node->m_chCreateType;
  row.m_nLogType = node->m_nLogType;
  row.m_nFirstFlag = node->m_nFirstFlag;
  row.m_nGatherFlag = node->m_nGatherFlag;
  row.m_nExistFlag = node->m_nExistFlag;
  row.m_nRequestID = node->m_nRequestID;
  fgCopy(row.m_strManagerKey, sizeof(row.m_strManagerKey), node->m_strManagerKey);
  fgCopy(row.m_strEncodeType, sizeof(row.m_strEncodeType), node->m_strEncodeType);
  for (int i = 0; i < D_LOGFILE_PATTERN_SLOTS; ++i) row.m_vnFaultGrade[i] = -1;
  Rec* position = nullptr;
  if (fSearchInsertPosition(&row, &position) == 0) return 0;
  return fInsertAt(&row, position);
}

int CLogFileList::fAddLogFile(int index, const char* file, char createType, int logType, int requestID,
                              const char* managerKey, const char* encodeType) {
  std::unique_ptr<Rec> row(new (std::nothrow) Rec());
  if (row == nullptr) {
    fSetError(ENOMEM, nullptr);
    return -1;
  }
  row->m_nIndx = index;
  fgCopy(row->m_strLogFile, sizeof(row->m_strLogFile), file);
  row->m_chCreateType = createType;
  row->m_nLogType = logType;
  row->m_nRequestID = requestID;
  fgCopy(row->m_strManagerKey, sizeof(row->m_strManagerKey), managerKey);
  fgCopy(row->m_strEncodeType, sizeof(row->m_strEncodeType), encodeType);
  row->m_nExistFlag = 1;
  return fAddNode(row.get());
}

int CLogFileList::fAddLogFile(int index, const char* file, char createType, int logType) {
  return fAddLogFile(index, file, createType, logType, -1, "", "");
}

void CLogFileList::fClearRowPatterns(_ST_LOGFILE_INFO& row) {
  for (int i = 0; i < D_LOGFILE_PATTERN_SLOTS; ++i) {
    delete row.m_vpclStrPattern[i];
    row.m_vpclStrPattern[i] = nullptr;
    row.m_vstrLogPattern[i][0] = '\0';
    row.m_vnFaultGrade[i] = -1;
  }
}

void CLogFileList::fClearRowRst(_ST_LOGFILE_INFO& row) {
  for (int i = 0; i < D_LOGFILE_PATTERN_SLOTS; ++i) {
    delete row.m_vpclRstStrPattern[i];
    row.m_vpclRstStrPattern[i] = nullptr;
    row.m_vstrLogRstPattern[i][0] = '\0';
    row.m_vstrLogRstPatStr[i][0] = '\0';
  }
}

void CLogFileList::fReleaseRow(_ST_LOGFILE_INFO& row) {
  fClearRowPatterns(row);
  fClearRowRst(row);
}

int CLogFileList::fDelLogFile(int index) {
  return fDeleteMatching([index](const Rec& r) { return r.m_nIndx == index; }, fReleaseRow);
}

long CLogFileList::fFreeAll() {
  for (Rec* r = m_pstHead; r != nullptr; r = r->m_pstNext) fReleaseRow(*r);
  return CLinkedList::fFreeAll();
}

_ST_LOGFILE_INFO* CLogFileList::fGetNode(const char* file) const { return fgLogRowByFile(m_pstHead, file); }

int CLogFileList::fGetLogFileIndx(const char* file) const {
  const Rec* r = fGetNode(file);
  return r != nullptr ? r->m_nIndx : 0;
}

const char* CLogFileList::fGetLogFileName(int index) const {
  const Rec* r = fGetNode(index);
  return r != nullptr ? r->m_strLogFile : nullptr;
}

const char* CLogFileList::fGetLogFile(int position) const { return fgLogRowFileAt(m_pstHead, position); }

void CLogFileList::fInitGatherFlag() { fgLogRowClearGather(m_pstHead); }

int CLogFileList::fPatternComp(_ST_LOGFILE_INFO* row, int slot, const char* text) {
  return fgLogRowCompile(&row->m_vpclStrPattern[slot], text);
}

int CLogFileList::fPatternClear(_ST_LOGFILE_INFO* row, int slot) {
  delete row->m_vpclStrPattern[slot];
  row->m_vpclStrPattern[slot] = nullptr;
  return 1;
}

int CLogFileList::fRstPatternComp(_ST_LOGFILE_INFO* row, int slot, const char* text) {
  return fgLogRowCompile(&row->m_vpclRstStrPattern[slot], text);
}

int CLogFileList::fRstPatternClear(_ST_LOGFILE_INFO* row, int slot) {
  delete row->m_vpclRstStrPattern[slot];
  row->m_vpclRstStrPattern[slot] = nullptr;
  return 1;
}

int CLogFileList::fClearPattern(int index) {
  Rec* row = fGetNode(index);
  if (row == nullptr) return -1;
  fClearRowPatterns(*row);
  return 1;
}

int CLogFileList::fClearRstPattern(int index) {
  Rec* row = fGetNode(index);
  if (row == nullptr) return -1;
  fClearRowRst(*row);
  return 1;
}

void CLogFileList::fNoteNoSlot(const char* what, const char* text) {
  const std::string all = text != nullptr ? text : "";
  const std::string quoted = all.size() >= kQuoteMax ? all.substr(0, kQuoteMax) + "..." : all;
  m_nErrorCode = -1;
  std::snprintf(m_strErrorMsg, sizeof(m_strErrorMsg), "%s : %s", what, quoted.c_str());
  COLLOG_LOGE("%s", m_strErrorMsg);
  if (g_nPrint == 1) std::fprintf(stderr, "%s : %s\n", what, quoted.c_str());
}

int CLogFileList::fAddLogPattern(int index, const char* text) {
  Rec* row = fGetNode(index);
  if (row == nullptr) return -1;
  fClearRowPatterns(*row);
  int result = 1;
  int slot = 0;
  fgLogRowEachItem(text != nullptr ? text : "", [&](const std::string& item) {
    std::string pattern = item;
    int grade = -1;
    const size_t pair = item.find(D_LOGROW_PAIR_SEP);
    if (pair != std::string::npos) {
      grade = std::atoi(item.substr(0, pair).c_str());
      pattern = item.substr(pair + D_LOGROW_SEP_LEN);
    }
    if (pattern.size() >= D_LOGFILE_PATTERN_LEN) {
      result = 0;  // skipped: a cut pattern would match something else
    } else if (!pattern.empty()) {
      fgCopy(row->m_vstrLogPattern[slot], D_LOGFILE_PATTERN_LEN, pattern.c_str());
      fPatternComp(row, slot, pattern.c_str());
      row->m_vnFaultGrade[slot] = grade;
      ++slot;
    }
    return slot < D_LOGFILE_PATTERN_SLOTS;
  });
  if (slot == 0) fNoteNoSlot("Log pattern add fail", text);
  return result;
}

int CLogFileList::fAddLogRstPattern(int index, const char* text) {
  Rec* row = fGetNode(index);
  if (row == nullptr) return -1;
  fClearRowRst(*row);
  int result = 1;
  int slot = 0;
  fgLogRowEachItem(text != nullptr ? text : "", [&](const std::string& item) {
    const size_t pair = item.find(D_LOGROW_PAIR_SEP);
    const std::string pattern = pair == std::string::npos ? std::string() : item.substr(0, pair);
    const std::string paired = pair == std::string::npos ? std::string() : item.substr(pair + D_LOGROW_SEP_LEN);
    if (pattern.empty() || paired.empty() || pattern.size() >= D_LOGFILE_PATTERN_LEN ||
        paired.size() >= D_LOGFILE_PATTERN_LEN) {
      result = 0;
      return true;
    }
    fgCopy(row->m_vstrLogRstPattern[slot], D_LOGFILE_PATTERN_LEN, pattern.c_str());
    fRstPatternComp(row, slot, pattern.c_str());
    fgCopy(row->m_vstrLogRstPatStr[slot], D_LOGFILE_PATTERN_LEN, paired.c_str());
    ++slot;
    return slot < D_LOGFILE_PATTERN_SLOTS;
  });
  if (slot == 0) fNoteNoSlot("Log restore pattern add fail", text);
  return result;
}
