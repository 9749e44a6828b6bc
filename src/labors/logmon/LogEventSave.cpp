// LogEventSave: writing and reading one save-file line.
#include "labors/logmon/LogEventSave.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kSep[] = "++";
constexpr size_t kSepLen = 2;

}  // namespace

int fFormatSaveLine(int encode, const char* oid, const char* text, std::string* out) {
  if (oid == nullptr || text == nullptr || out == nullptr) return -1;
  if (std::strchr(oid, '\n') != nullptr || std::strchr(text, '\n') != nullptr) return -1;
  char head[16];
  const int n = std::snprintf(head, sizeof(head), "%d", encode);
  out->append(head, n > 0 ? static_cast<size_t>(n) : 0);
  out->append(kSep, kSepLen);
  out->append(oid);
  out->append(kSep, kSepLen);
  out->append(text);
  out->push_back('\n');
  return 1;
}

int fParseSaveLine(const char* line, size_t len, LogSavedEvent* event) {
  if (line == nullptr || event == nullptr) return 0;
  const std::string all(line, len);
  const size_t first = all.find(kSep);
  if (first == std::string::npos) return 0;
  const size_t second = all.find(kSep, first + kSepLen);
  if (second == std::string::npos) return 0;
  const size_t third = all.find(kSep, second + kSepLen);
  std::string oid = all.substr(first + kSepLen, second - first - kSepLen);
  std::string text = all.substr(second + kSepLen, third == std::string::npos ? std::string::npos
                                                                             : third - second - kSepLen);
  if (oid.empty() || text.empty()) return 0;
  event->m_nEncode = std::atoi(all.substr(0, first).c_str());
  event->m_strOID = std::move(oid);
  event->m_strText = std::move(text);
  return 1;
}
