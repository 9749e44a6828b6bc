// The access-log layout of a web server, read from its configuration file: "LogFormat" lines
// (server type 1) or a "LOGGING" section's format (server type 3).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "labors/netweb/WebReport.h"

namespace {

// Lines are read in pieces of at most this many characters.
constexpr int kConfLineMax = 255;

void Trace(const WebDebugWriter& debug, const char* format, const char* value) {
  if (!debug) return;
  char buf[1024];
  std::snprintf(buf, sizeof(buf), format, value);
  debug(buf);
}

bool Has(const char* text, const char* word) { return std::strstr(text, word) != nullptr; }

// The items of text between blanks (spaces, tabs and the line's end).
std::vector<std::string> Items(const std::string& text) {
  std::vector<std::string> items;
  size_t pos = 0;
  while ((pos = text.find_first_not_of(" \t\r\n", pos)) != std::string::npos) {
    const size_t end = text.find_first_of(" \t\r\n", pos);
    items.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    pos = end;
  }
  return items;
}

// Whether a configuration line is looked at: no '#' and at least 2 characters.
bool Usable(const char* line) { return std::strchr(line, '#') == nullptr && std::strlen(line) >= 2; }

void LayoutFromLogFormat(FILE* f, _ST_QOD_JOB_INFO* job, int formatSeq, const WebDebugWriter& debug) {
  char line[kConfLineMax + 1];
  while (std::fgets(line, sizeof(line), f) != nullptr) {
    if (!Usable(line) || !Has(line, "LogFormat") || !Has(line, "common")) continue;
    Trace(debug, "LogFormat # [%s]\n", line);
    std::string summary;
    const std::vector<std::string> items = Items(line);
    for (size_t i = 1; i < items.size(); ++i) {
      const std::string& item = items[i];
      if (item.rfind("common", 0) == 0 || item.rfind("LogFormat", 0) == 0) continue;
      const int number = fLogFormatChange(item.c_str(), job);
      if (debug) {
        char buf[kConfLineMax + 64];
        std::snprintf(buf, sizeof(buf), "LogFormat[%d|%s]\n", number, item.c_str());
        debug(buf);
      }
      job->m_nLogFormatCnt = number != 0 ? number : formatSeq;
      summary += std::to_string(job->m_nLogFormatCnt) + "|";
    }
    Trace(debug, "LogFormat Convert # [%s]\n", summary.c_str());
    if (summary.find('0') != std::string::npos) Trace(debug, "LogFormat Convert Failed # [%s]\n", summary.c_str());
    return;
  }
}

void LayoutFromLogging(FILE* f, _ST_QOD_JOB_INFO* job, const WebDebugWriter& debug) {
  char line[kConfLineMax + 1];
  std::string name, format;
  while (std::fgets(line, sizeof(line), f) != nullptr) {
    if (!Usable(line)) continue;
    if (name.empty() && (Has(line, "LOGGING") || Has(line, "Logging"))) {
      const char* open = std::strchr(line, '"');
      const char* close = open != nullptr ? std::strchr(open + 1, '"') : nullptr;
      if (close != nullptr) name.assign(open + 1, close);
      continue;
    }
    if (name.empty() || !Has(line, name.c_str()) || !Has(line, "Format")) continue;
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    Trace(debug, "Format Buffer[%s]\n", text.c_str());
    const size_t quote = text.find('"');
    Trace(debug, "Format Convert1[%s]\n", text.substr(0, quote).c_str());
    if (quote == std::string::npos) continue;
    format = text.substr(quote + 1, text.find(',', quote + 1) - (quote + 1));
    if (!format.empty()) format.pop_back();  // the closing quote
    Trace(debug, "Format Convert2[%s]\n", format.c_str());
  }
  if (format.find("DEFAULT") != std::string::npos) {
    job->m_nLogFormatCnt = 7;
  } else {
    for (const std::string& item : Items(format)) job->m_nLogFormatCnt = fLogFormatChange(item.c_str(), job);
  }
  if (debug) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "LogFormatCnt[%d]\n", job->m_nLogFormatCnt);
    debug(buf);
  }
}

}  // namespace

int fLogFormatChange(const char* item, _ST_QOD_JOB_INFO* job) {
  job->m_nExtFlag = 0;
  if (Has(item, "%h") || Has(item, "%a")) return 1;
  if (Has(item, "%l")) return 2;
  if (Has(item, "%u")) return 3;
  if (Has(item, "%t") || Has(item, "%{%Y%m%d-%H%M%S}t")) return 4;
  if (Has(item, "%r")) return Has(item, "\"") ? 5 : 0;
  if (Has(item, "%>s") || Has(item, "%s")) return 6;
  if (Has(item, "%b")) return 7;
  if (Has(item, "%T")) return 8;
  if (Has(item, "%D")) {
    job->m_nExtFlag = 1;
    return 8;
  }
  return 0;
}

int fGetConfName(_ST_QOD_JOB_INFO* job, int formatSeq, const WebDebugWriter& debug) {
  if (job->m_nWebType != 1 && job->m_nWebType != 3) return 1;
  FILE* f = std::fopen(job->m_strConfigPath, "re");
  if (f == nullptr) {
    Trace(debug, "fopen fail # [%s]\n", job->m_strConfigPath);
    if (job->m_nWebType == 1) job->m_chHttpdISFlag = 0;
    return -1;
  }
  Trace(debug, "fopen success # [%s]\n", job->m_strConfigPath);
  if (job->m_nWebType == 1) {
    job->m_chHttpdISFlag = 1;
    LayoutFromLogFormat(f, job, formatSeq, debug);
  } else {
    LayoutFromLogging(f, job, debug);
  }
  std::fclose(f);
  return 1;
}
