// The detectors' shared helpers and the detector bases.
#include "labors/netweb/SoftwareText.h"

#include <sys/stat.h>

#include <cstring>
#include <ctime>

#include "labors/netweb/ProductDetectors.h"
#include "labors/netweb/ProductProgram.h"

namespace swtext {

bool FindInDirList(const char* list, const char* const* names, int count, std::string* found, int* kind) {
  const std::string dirs = list != nullptr ? list : "";
  size_t start = 0;
  while (start < dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (end > start) {
      const std::string dir = dirs.substr(start, end - start);
      for (int k = 0; k < count; ++k) {
        std::string candidate = dir + names[k];
        struct stat st;
        if (::lstat(candidate.c_str(), &st) == 0) {
          *found = std::move(candidate);
          *kind = k;
          return true;
        }
      }
    }
    start = end + 1;
  }
  return false;
}

LineFile::LineFile(const std::string& path, int width) : m_pFile(std::fopen(path.c_str(), "re")), m_nWidth(width) {}

LineFile::~LineFile() {
  if (m_pFile != nullptr) std::fclose(m_pFile);
}

bool LineFile::next(std::string* line, bool cutLf) {
  if (m_pFile == nullptr) return false;
  char buf[1024];
  const int width = m_nWidth < static_cast<int>(sizeof(buf)) - 1 ? m_nWidth : static_cast<int>(sizeof(buf)) - 1;
  if (std::fgets(buf, width + 1, m_pFile) == nullptr) return false;
  size_t len = std::strlen(buf);
  if (cutLf && len > 0 && buf[len - 1] == '\n') --len;
  line->assign(buf, len);
  return true;
}

void TagLine::take(const std::string& line) {
  const size_t lt = line.find('<');
  if (lt == std::string::npos) {
    attrs = line;
    return;
  }
  const size_t blank = line.find(' ', lt + 1);
  tag = line.substr(lt + 1, (blank == std::string::npos ? line.size() : blank) - lt - 1).substr(0, 29);
  attrs = blank == std::string::npos ? std::string() : line.substr(blank + 1);
}

bool QuotedAfter(const std::string& text, const char* key, std::string* value) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return false;
  const size_t open = text.find('"', at + std::strlen(key));
  if (open == std::string::npos) return false;
  const size_t close = text.find('"', open + 1);
  *value = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  return true;
}

std::string WordAt(const std::string& line, size_t pos, const char* seps) {
  if (pos >= line.size()) return std::string();
  const size_t from = line.find_first_not_of(seps, pos);
  if (from == std::string::npos) return std::string();
  const size_t to = line.find_first_of(seps, from);
  return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

bool ModTimeText(const std::string& path, std::string* text) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  struct tm tm;
  const time_t t = st.st_mtime;
  if (::gmtime_r(&t, &tm) == nullptr) return false;
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  text->assign(buf);
  return true;
}

std::string LessLast(const std::string& line) { return line.empty() ? line : line.substr(0, line.size() - 1); }

}  // namespace swtext

CSoftware_Info::CSoftware_Info() : m_cpProductVersion{}, m_cpProductDate{}, m_nTime(0) {}

CSoftware_Info::~CSoftware_Info() = default;

char* CSoftware_Info::ProductVersion(const char* text) {
  std::snprintf(m_cpProductVersion, sizeof(m_cpProductVersion), "%s", text != nullptr ? text : "");
  return m_cpProductVersion;
}

int CSoftware_Info::InstallTime(const char* text) {
  std::snprintf(m_cpProductDate, sizeof(m_cpProductDate), "%s", text != nullptr ? text : "");
  return 1;
}

int CSoftware_Info::InstallTime(int time) {
  m_nTime = time;
  return 1;
}

CSoftwareDetector::CSoftwareDetector() : m_strDirPath{} {}

int CSoftwareDetector::fSetDirPath(const char* path) {
  if (path == nullptr) return -1;
  std::snprintf(m_strDirPath, sizeof(m_strDirPath), "%s", path);
  return 1;
}

CProgramDetector::CProgramDetector() : m_strCurrentPath{} {}

int CProgramDetector::fSetCurrentPath(const char* path) {
  if (path == nullptr) return -1;
  std::snprintf(m_strCurrentPath, sizeof(m_strCurrentPath), "%s", path);
  return 1;
}

void CProgramDetector::fOutputFile(const char* name, char* out, unsigned long size) const {
  if (m_strCurrentPath[0] != '\0') {
    std::snprintf(out, size, "%saproc/shell/%s", m_strCurrentPath, name);
  } else {
    std::snprintf(out, size, "../aproc/shell/%s", name);
  }
}

int CProgramDetector::fRunProgram(const char* rel, const char* arg, const char* name) const {
  char out[1100];
  fOutputFile(name, out, sizeof(out));
  const std::string program = std::string(m_strDirPath) + rel;
  return fgRunProductProgram(program.c_str(), arg, out);
}
