// The configuration setter's rewrite and its run on a file under the file's lock.
#include "tools/confset/ConfSet.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/CConfLock.h"
#include "common/FileIo.h"

int fgConfSetRewrite(const std::string& old, const std::string& setting, std::string* out,
                     std::vector<long>* rows) {
  const size_t eq = setting.find('=');
  const size_t keyLen = eq == std::string::npos ? setting.size() : eq + 1;
  const char* key = setting.data();
  out->clear();
  out->reserve(old.size() + setting.size() + 2);
  rows->clear();
  const char* text = old.data();
  const size_t size = old.size();
  size_t pos = 0;
  long row = 0;
  // Unchanged runs of lines are copied in one piece.
  size_t copyFrom = 0;
  while (pos < size) {
    ++row;
    const void* nl = std::memchr(text + pos, '\n', size - pos);
    const size_t end = nl == nullptr ? size : static_cast<size_t>(static_cast<const char*>(nl) - text);
    size_t first = pos;
    while (first < end && (text[first] == ' ' || text[first] == '\t')) ++first;
    if (end - first >= keyLen && std::memcmp(text + first, key, keyLen) == 0) {
      out->append(text + copyFrom, first - copyFrom);
      out->append(setting).push_back('\n');
      rows->push_back(row);
      copyFrom = nl == nullptr ? size : end + 1;
    }
    pos = nl == nullptr ? size : end + 1;
  }
  out->append(text + copyFrom, size - copyFrom);
  if (!rows->empty()) return 1;
  // A last line without its newline keeps its own line.
  if (!out->empty() && out->back() != '\n') out->push_back('\n');
  out->append(setting).push_back('\n');
  return 0;
}

const char* fgConfSetFault(const char* setting) {
  if (std::strchr(setting, '=') == nullptr) return "no \"=\"";
  if (std::strchr(setting, '\n') != nullptr) return "a line feed";
  return nullptr;
}

int fgConfSetFile(const char* setting, const char* file, const char* program) {
  struct stat st;
  if (::stat(file, &st) != 0) {
    std::fprintf(stderr, "error : not found conf file<%s>\n", file);
    std::fprintf(stderr, "Usage : %s <text file name>\n", program);
    return 1;
  }
  CConfLock lock;
  if (lock.fLock(file) != 1) {
    std::fprintf(stderr, "file(%s_lock) lock fail : %s\n", file, std::strerror(errno));
    return 2;
  }
  std::string old;
  if (fgReadWholeFile(file, &old) != 1) {
    std::fprintf(stderr, "file(%s) open fail : %s\n", file, errno != 0 ? std::strerror(errno) : "gone");
    return 2;
  }
  std::string text;
  std::vector<long> rows;
  const int replaced = fgConfSetRewrite(old, setting, &text, &rows);
  if (fgReplaceFile(file, "_", text.data(), text.size(), 0600, true, true) != 1) {
    std::fprintf(stderr, "file(%s) open fail : %s\n", file, std::strerror(errno));
    return 2;
  }
  std::string list;
  for (long row : rows) list += " " + std::to_string(row);
  std::printf("<%s> var-string %s success(row num : %s) !!\n", setting, replaced ? "update" : "add", list.c_str());
  return 0;
}
