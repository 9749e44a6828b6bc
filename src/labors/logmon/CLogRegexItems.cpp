// CLogRegexLabor: loading an item text into the item map, taking items away, and the items'
// answer bindings.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <json-parser/json.h>

#include "common/JsonReader.h"
#include "common/ProcessFlags.h"
#include "labors/logmon/CLogRegexLabor.h"
#include "labors/logmon/LogMonLog.h"
#include "messaging/QapTypes.h"

namespace {

// The nine keys of an item text.
const char* const kKeys[] = {"index", "monitortype", "createtype", "logtype", "compare",
                             "logfile", "regex", "logpattern", "logpatternEx"};

bool IsKey(const char* name) {
  for (const char* key : kKeys) {
    if (std::strcmp(key, name) == 0) return true;
  }
  return false;
}

// One entry of a grade text: the grade and its value.
struct GradeEntry {
  int grade;
  std::string value;
};

// Splits a grade text at 03 1F '|' into entries of grade 03 1F '~' value; an entry without the
// second separator is skipped.
std::vector<GradeEntry> SplitGrades(const std::string& text, const char* entrySplit, const char* valueSplit) {
  std::vector<GradeEntry> entries;
  size_t start = 0;
  const size_t entryLength = std::strlen(entrySplit);
  const size_t valueLength = std::strlen(valueSplit);
  while (start <= text.size()) {
    size_t end = text.find(entrySplit, start);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(start, end - start);
    const size_t cut = entry.find(valueSplit);
    if (cut != std::string::npos) {
      entries.push_back(GradeEntry{std::atoi(entry.substr(0, cut).c_str()), entry.substr(cut + valueLength)});
    }
    if (end == text.size()) break;
    start = end + entryLength;
  }
  return entries;
}

}  // namespace

// What one item text says, before it is checked and installed.
struct CLogRegexLabor::ParsedItem {
  int count = 0;
  int index = 0;
  int monitorType = 0;
  int createType = 0;
  int logType = 0;
  int compare = 0;
  std::string logFile;
  std::string regex;
  bool hasPattern = false;
  bool hasPatternEx = false;
  std::string pattern;
  std::string patternEx;
};

int CLogRegexLabor::fParseItem(const char* text, ParsedItem* parsed) {
  json_settings settings = {};
  char error[256] = {};
  json_value* root = json_parse_ex(&settings, text, std::strlen(text), error);
  if (root == nullptr) {
    LOGMON_LOGE("fLogRegexLoad json parse fail[%s]", error);
    return -1;
  }
  JsonReader reader;
  reader.fJsonConvertValue(root, 0, nullptr, nullptr);
  int result = 1;
  bool started = false;
  for (const auto& entry : reader.m_JsonMap) {
    const _json_data* rec = entry.second;
    const char* name = rec->l_strAttributeName;
    if (!IsKey(name)) continue;
    const char* value = rec->l_nPtrFlag == 1 ? rec->l_pstrValue : rec->l_strValue;
    const bool patternKey = std::strcmp(name, "logpattern") == 0 || std::strcmp(name, "logpatternEx") == 0;
    if (!started && std::strcmp(name, "index") != 0) {
      LOGMON_LOGE("fLogRegexLoad member before index(%s)", name);
      result = -1;
      break;
    }
    // Every other value must fit its 1024-byte record field.
    if (!patternKey && rec->l_nPtrFlag == 1) {
      LOGMON_LOGE("fLogRegexLoad value too long(%s)", name);
      result = -1;
      break;
    }
    ++parsed->count;
    if (std::strcmp(name, "index") == 0) {
      const int count = parsed->count;
      *parsed = ParsedItem();
      parsed->count = count;
      parsed->index = std::atoi(value);
      started = true;
    } else if (std::strcmp(name, "monitortype") == 0) {
      parsed->monitorType = std::atoi(value);
    } else if (std::strcmp(name, "createtype") == 0) {
      parsed->createType = std::atoi(value);
    } else if (std::strcmp(name, "logtype") == 0) {
      parsed->logType = std::atoi(value);
    } else if (std::strcmp(name, "compare") == 0) {
      parsed->compare = std::atoi(value);
    } else if (std::strcmp(name, "logfile") == 0) {
      parsed->logFile = value;
    } else if (std::strcmp(name, "regex") == 0) {
      parsed->regex = value;
    } else if (std::strcmp(name, "logpattern") == 0) {
      parsed->hasPattern = true;
      parsed->pattern = value;
    } else {
      parsed->hasPatternEx = true;
      parsed->patternEx = value;
    }
  }
  if (result == 1) LOGMON_LOGN("l_nItemChkCnt = %d", parsed->count);
  if (g_nPrint == 1) reader.fPintJsonData(nullptr);
  reader.fReleaseJson(root);
  return result;
}

int CLogRegexLabor::fBuildGrades(const ParsedItem& parsed, _ST_LOG_PATTERN* set) {
  set->m_nIndx = parsed.index;
  if (parsed.count != 6) {
    set->m_nCompare = parsed.compare;
    std::snprintf(set->m_strRegex, sizeof(set->m_strRegex), "%s", parsed.regex.c_str());
  }
  const bool numeric = parsed.monitorType == 1;
  auto add = [&](int grade) -> int {
    if (set->m_nGradeCnt >= D_LOGREGEX_GRADE_MAX) {
      LOGMON_LOGE("fLogRegexLoad too many grades(logpattern, logpatternEx: more than %d)", D_LOGREGEX_GRADE_MAX);
      return -1;
    }
    set->m_nFaultGrade[set->m_nGradeCnt] = grade;
    return set->m_nGradeCnt++;
  };
  if (!parsed.pattern.empty()) {
    for (const GradeEntry& entry : SplitGrades(parsed.pattern, m_strSplit[0], m_strSplit[1])) {
      if (!numeric && entry.value.size() >= sizeof(set->m_strPattern[0])) {
        LOGMON_LOGE("fLogRegexLoad value too long(logpattern)");
        return -1;
      }
      const int slot = add(entry.grade);
      if (slot < 0) return -1;
      if (numeric) {
        set->m_nCompareValue[slot][0] = std::atoi(entry.value.c_str());
      } else {
        std::memcpy(set->m_strPattern[slot], entry.value.c_str(), entry.value.size() + 1);
      }
    }
  }
  if (numeric && !parsed.patternEx.empty()) {
    for (const GradeEntry& entry : SplitGrades(parsed.patternEx, m_strSplit[0], m_strSplit[1])) {
      const int slot = add(entry.grade);
      if (slot < 0) return -1;
      const size_t comma = entry.value.find(',');
      set->m_nCompareValue[slot][0] = std::atoi(entry.value.substr(0, comma).c_str());
      if (comma != std::string::npos) set->m_nCompareValue[slot][1] = std::atoi(entry.value.c_str() + comma + 1);
    }
  }
  // Compiled once here; a failure is kept with its message and told at every pass.
  if (numeric) {
    set->m_clRegex.fCompile(set->m_strRegex, std::strlen(set->m_strRegex));
  } else {
    for (int i = 0; i < set->m_nGradeCnt; ++i) {
      set->m_clPattern[i].fCompile(set->m_strPattern[i], std::strlen(set->m_strPattern[i]));
    }
  }
  return 1;
}

int CLogRegexLabor::fLogRegexLoad(int mode, const char* text) {
  (void)mode;  // items come only from SETs
  if (text == nullptr) return -1;
  if (g_nPrint == 1) std::fprintf(stderr, "fLogRegexLoad JsonData[%s][%d]\n", text, static_cast<int>(std::strlen(text)));
  ParsedItem parsed;
  if (fParseItem(text, &parsed) != 1) return -1;
  if (parsed.count != 6 && parsed.count != 8 && parsed.count != 9) {
    LOGMON_LOGE("fLogRegexLoad item count mismatch[%d]", parsed.count);
    return -1;
  }
  auto set = std::make_unique<_ST_LOG_PATTERN>();
  if (fBuildGrades(parsed, set.get()) != 1) return -1;

  const ItemKey key = fItemKey(parsed.index);
  auto found = m_LogRegexMap.find(key);
  if (!m_LogRegexMap.empty()) fLogRegexRelease(parsed.index, found == m_LogRegexMap.end() ? 1 : 0);
  found = m_LogRegexMap.find(key);
  const bool convert = parsed.logFile.find('[') != std::string::npos;
  _ST_LOGREGEXMONITOR_INFO* item = nullptr;
  if (found == m_LogRegexMap.end()) {
    item = new _ST_LOGREGEXMONITOR_INFO();
    item->m_nMonitorType = parsed.monitorType;
    std::snprintf(item->m_strLogFile, sizeof(item->m_strLogFile), "%s", parsed.logFile.c_str());
    item->m_nFileConvertFlag = convert ? 1 : 0;
    if (!convert) std::snprintf(item->m_strLogingFile, sizeof(item->m_strLogingFile), "%s", parsed.logFile.c_str());
    m_LogRegexMap.emplace(key, item);
  } else {
    item = found->second;
    // The grades were read by the new monitor type, so the item follows it.
    item->m_nMonitorType = parsed.monitorType;
    if (parsed.logFile != item->m_strLogFile) {
      std::snprintf(item->m_strLogFile, sizeof(item->m_strLogFile), "%s", parsed.logFile.c_str());
      item->m_nFileConvertFlag = convert ? 1 : 0;
      item->m_strLogingFile[0] = '\0';
      if (!convert) std::snprintf(item->m_strLogingFile, sizeof(item->m_strLogingFile), "%s", parsed.logFile.c_str());
    }
  }
  item->m_nCreateType = parsed.createType;
  item->m_nLogType = parsed.logType;
  delete[] item->m_pstrLogPattern;
  delete[] item->m_pstrLogPatternEx;
  item->m_pstrLogPattern = nullptr;
  item->m_pstrLogPatternEx = nullptr;
  auto copy = [](const std::string& value) {
    char* heap = new char[value.size() + 1];
    std::memcpy(heap, value.c_str(), value.size() + 1);
    return heap;
  };
  if (parsed.hasPattern) item->m_pstrLogPattern = copy(parsed.pattern);
  if (parsed.hasPatternEx) item->m_pstrLogPatternEx = copy(parsed.patternEx);
  item->m_LogPatternList.push_back(set.release());

  const int index = parsed.index;
  fPutUnsigned("4.58.1.1", index, static_cast<unsigned int>(index));
  fPutText("4.58.1.2", index, fShownName(item));
  const char on = 1;
  fPutVB("4.58.1.3", index, D_VB_BOOLEAN, &on, 1);
  const unsigned int zero = 0;
  fPutVB("4.58.1.4", index, D_VB_TIMETICKS, &zero, sizeof(zero));
  fPutUnsigned("4.58.1.5", index, 0);
  fPutUnsigned("4.58.1.7", index, 2);
  m_pclVBList->fQSort();
  return 1;
}

void CLogRegexLabor::fFreeItem(_ST_LOGREGEXMONITOR_INFO* item) {
  for (_ST_LOG_PATTERN* set : item->m_LogPatternList) delete set;
  item->m_LogPatternList.clear();
  delete[] item->m_pstrLogPattern;
  delete[] item->m_pstrLogPatternEx;
  delete item;
}

void CLogRegexLabor::fLogRegexRelease(int index, int remove) {
  auto found = m_LogRegexMap.find(fItemKey(index));
  if (found == m_LogRegexMap.end()) return;
  _ST_LOGREGEXMONITOR_INFO* item = found->second;
  for (auto it = item->m_LogPatternList.begin(); it != item->m_LogPatternList.end(); ++it) {
    if ((*it)->m_nIndx != index) continue;
    if (g_nPrint == 1) {
      std::fprintf(stderr, "fLogRegexRelease index start[%d][%d]\n", index,
                   static_cast<int>(item->m_LogPatternList.size()));
    }
    delete *it;
    item->m_LogPatternList.erase(it);
    for (const char* column : {"4.58.1.1", "4.58.1.2", "4.58.1.3", "4.58.1.4", "4.58.1.5", "4.58.1.7"}) {
      char oid[64];
      std::snprintf(oid, sizeof(oid), "%s.%d", column, index);
      m_pclVBList->fDeleteNode(oid);
    }
    if (g_nPrint == 1) {
      std::fprintf(stderr, "fLogRegexRelease index end[%d][%d]\n", index,
                   static_cast<int>(item->m_LogPatternList.size()));
    }
    break;
  }
  if (item->m_LogPatternList.empty() && remove == 1) {
    fFreeItem(item);
    m_LogRegexMap.erase(found);
  }
}

void CLogRegexLabor::fLogRegexRelease() {
  for (auto& entry : m_LogRegexMap) fFreeItem(entry.second);
  m_LogRegexMap.clear();
}

const char* CLogRegexLabor::fShownName(const _ST_LOGREGEXMONITOR_INFO* item) {
  return std::strlen(item->m_strLogingFile) < 2 ? item->m_strLogFile : item->m_strLogingFile;
}

void CLogRegexLabor::fPutVB(const char* column, int index, char type, const void* value, int length) {
  char oid[64];
  std::snprintf(oid, sizeof(oid), "%s.%d", column, index);
  fPutVBList(oid, type, length, const_cast<void*>(value), 3);
}

void CLogRegexLabor::fPutUnsigned(const char* column, int index, unsigned int value) {
  fPutVB(column, index, D_VB_UNSIGNED32, &value, sizeof(value));
}

void CLogRegexLabor::fPutText(const char* column, int index, const char* text) {
  fPutVB(column, index, D_VB_OCTETSTRING, text, static_cast<int>(std::strlen(text)));
}

void CLogRegexLabor::fUpdateLogVB(_ST_LOGREGEXMONITOR_INFO* item, int status) {
  if (status != 0 && status != 1) return;
  for (const _ST_LOG_PATTERN* set : item->m_LogPatternList) {
    const int index = set->m_nIndx;
    // Only bindings that exist are changed.
    auto update = [&](const char* column, char type, const void* value, int length) {
      char oid[64];
      std::snprintf(oid, sizeof(oid), "%s.%d", column, index);
      if (m_pclVBList->fSearchOIDPosition(oid, nullptr) >= 0) {
        fUpdateVBList(oid, type, length, const_cast<void*>(value), 3);
      }
    };
    const char* name = fShownName(item);
    update("4.58.1.2", D_VB_OCTETSTRING, name, static_cast<int>(std::strlen(name)));
    const char flag = static_cast<char>(status);
    update("4.58.1.3", D_VB_BOOLEAN, &flag, 1);
    const unsigned int when = static_cast<unsigned int>(item->m_lLastGatherTime);
    update("4.58.1.4", D_VB_TIMETICKS, &when, sizeof(when));
    const unsigned int offset = static_cast<unsigned int>(item->m_lOffSet);
    update("4.58.1.5", D_VB_UNSIGNED32, &offset, sizeof(offset));
    const unsigned int state = static_cast<unsigned int>(status);
    update("4.58.1.7", D_VB_UNSIGNED32, &state, sizeof(state));
  }
}
