// Helpers of the regular-expression log monitor tests: item texts, the labor's bindings read
// back as "type:value" texts, and the event bindings of a message.
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "labors/logmon/CLogRegexLabor.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"

namespace regextest {

// The two separators of grade texts.
const std::string kEntry = "\x03\x1f|";
const std::string kValue = "\x03\x1f~";

// A grade text of (grade, value) entries.
inline std::string Grades(const std::vector<std::pair<int, std::string>>& entries) {
  std::string text;
  for (const auto& e : entries) text += (text.empty() ? "" : kEntry) + std::to_string(e.first) + kValue + e.second;
  return text;
}

// A JSON string literal of text (quotes, backslashes and control bytes escaped).
inline std::string Json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A string item: six keys.
inline std::string StringItem(int index, const std::string& file, const std::string& grades, int logType = 0,
                              int createType = 0) {
  return "{\"index\":" + std::to_string(index) + ",\"monitortype\":0,\"createtype\":" + std::to_string(createType) +
         ",\"logtype\":" + std::to_string(logType) + ",\"logfile\":" + Json(file) + ",\"logpattern\":" + Json(grades) +
         "}";
}

// A numeric item: eight keys, or nine with a range text.
inline std::string NumericItem(int index, const std::string& file, int compare, const std::string& regex,
                               const std::string& grades, const std::string* ex = nullptr, int logType = 0) {
  std::string text = "{\"index\":" + std::to_string(index) + ",\"monitortype\":1,\"createtype\":0,\"logtype\":" +
                     std::to_string(logType) + ",\"compare\":" + std::to_string(compare) + ",\"logfile\":" +
                     Json(file) + ",\"regex\":" + Json(regex) + ",\"logpattern\":" + Json(grades);
  if (ex != nullptr) text += ",\"logpatternEx\":" + Json(*ex);
  return text + "}";
}

// The binding as "type:value" ("66:3", "4:text", "1:0"); "absent" when the table lacks it.
inline std::string Vb(CLogRegexLabor& labor, const std::string& oid) {
  ST_VB_LNKLST_* rec = nullptr;
  std::string id = oid;
  if (labor.fCheckOID(&id[0], &rec) != 1 || rec == nullptr) return "absent";
  const void* v = rec->m_nLength >= 128 ? rec->m_pvdValue : rec->m_strValue;
  const int type = static_cast<unsigned char>(rec->m_chValueType);
  std::string value;
  if (rec->m_chValueType == D_VB_UNSIGNED32 || rec->m_chValueType == D_VB_TIMETICKS) {
    unsigned int u = 0;
    std::memcpy(&u, v, sizeof(u));
    value = std::to_string(u);
  } else if (rec->m_chValueType == D_VB_BOOLEAN) {
    value = std::to_string(static_cast<int>(static_cast<const char*>(v)[0]));
  } else {
    value.assign(static_cast<const char*>(v), static_cast<size_t>(rec->m_nLength));
  }
  return std::to_string(type) + ":" + value;
}

// The (identifier, value) bindings of a message.
inline std::vector<std::pair<std::string, std::string>> Bindings(const CQapData& message) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < message.getVBLength(); ++i) {
    int length = 0;
    message.get_vb_value_info(i, &length);
    char oid[256] = {};
    std::vector<char> value(static_cast<size_t>(length > 0 ? length : 0) + 8, '\0');
    message.get_vb(i, oid, sizeof(oid), value.data(), value.size());
    out.emplace_back(oid, value.data());
  }
  return out;
}

// An event value: grade, separator, line.
inline std::string Event(int grade, const std::string& line) { return std::to_string(grade) + kEntry + line; }

// The item of index n (null when the map lacks it).
inline _ST_LOGREGEXMONITOR_INFO* ItemOf(CLogRegexLabor& labor, int n) {
  for (auto& entry : labor.m_LogRegexMap) {
    if (entry.first.second == n) return entry.second;
  }
  return nullptr;
}

}  // namespace regextest
