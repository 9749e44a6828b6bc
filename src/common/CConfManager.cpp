// Configuration file: loading, lookups and changes, and the rewrite. The lock-file protocol
// is in CConfLock.cpp.
#include "common/CConfManager.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "common/CmdSync.h"
#include "common/FileIo.h"
#include "common/LogCall.h"
#include "common/ProcessFlags.h"

namespace {

// A line of a file: offset and length, without its newline.
using Line = std::pair<size_t, size_t>;

std::vector<Line> fgSplitLines(const std::string& text) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl;
    lines.emplace_back(pos, end - pos);
    pos = end + 1;
  }
  return lines;
}

// Where a line's first character stands: after leading spaces (a tab is no blank here).
size_t fgFirstChar(const char* line, size_t len) {
  size_t p = 0;
  while (p < len && line[p] == ' ') ++p;
  return p;
}

bool fgIsComment(const char* line, size_t len) {
  size_t p = fgFirstChar(line, len);
  return p < len && line[p] == '#';
}

// Splits a setting line: the key from the first character to the first "=", the value after
// the run of "=" that follows. false for a comment or a line without "=".
bool fgSplitSetting(const char* line, size_t len, std::string* key, const char** value, size_t* valueLen) {
  size_t p = fgFirstChar(line, len);
  if (p < len && line[p] == '#') return false;
  const void* eq = std::memchr(line + p, '=', len - p);
  if (eq == nullptr) return false;
  size_t e = static_cast<size_t>(static_cast<const char*>(eq) - line);
  key->assign(line + p, e - p);
  while (e < len && line[e] == '=') ++e;
  *value = line + e;
  *valueLen = len - e;
  return true;
}

bool fgHasChar(const char* line, size_t len, char c) { return std::memchr(line, c, len) != nullptr; }

// A section header: the first character after the blanks opens it, the first "]" after that
// closes it. false when there is no "]" after the first character.
bool fgSectionName(const char* line, size_t len, std::string* name) {
  size_t p = fgFirstChar(line, len);
  if (p >= len) return false;
  const void* rb = std::memchr(line + p + 1, ']', len - p - 1);
  if (rb == nullptr) return false;
  name->assign(line + p + 1, static_cast<size_t>(static_cast<const char*>(rb) - (line + p + 1)));
  return true;
}

// Reads the rest of the stream into *out; false on a read error.
bool fgReadStream(FILE* stream, std::string* out) {
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stream)) > 0) out->append(buf, n);
  return std::ferror(stream) == 0;
}

char* fgCopyText(const char* text) { return strdup(text != nullptr ? text : ""); }

struct Entry {
  int index;
  const char* key;
  void* value;
};

// The entries of map in ascending index.
std::vector<Entry> fgByIndex(const CObjectBuffer* map) {
  std::vector<Entry> entries;
  map->fForEach([&](int index, const char* key, void* value) { entries.push_back({index, key, value}); });
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.index < b.index; });
  return entries;
}

// Appends "key=value\n" for every entry of map in ascending index.
void fgAppendOptions(const CObjectBuffer* map, std::string* out) {
  for (const auto& e : fgByIndex(map)) {
    out->append(e.key).append("=").append(static_cast<const char*>(e.value)).append("\n");
  }
}

// Frees the value texts of every entry of map.
void fgFreeValues(const CObjectBuffer* map) {
  map->fForEach([](int, const char*, void* value) { std::free(value); });
}

}  // namespace

CConfManager::CConfManager()
    : m_nIsFile(0),
      m_strFileName{},
      m_strSubKey{},
      m_tFileReadTime(0),
      m_nFileReadNsec(0),
      m_pstFd(nullptr),
      m_nWriteFd(0),
      m_pclObjectBuffer(new CObjectBuffer()),
      m_pclAddBuffer(new CObjectBuffer()) {}

CConfManager::~CConfManager() {
  fRemoveBuffer();
  delete m_pclObjectBuffer;
  delete m_pclAddBuffer;
  fClose("r");
  if (m_nWriteFd > 0) {
    ::close(m_nWriteFd);
    ::unlink(m_strTempName.c_str());
  }
}

void CConfManager::fNoteFileTime(const struct stat& st) {
  m_tFileReadTime = st.st_mtim.tv_sec;
  m_nFileReadNsec = st.st_mtim.tv_nsec;
}

int CConfManager::fOpen(const char* mode) {
  const bool read = std::strcmp(mode, "r") == 0;
  fClose(mode);
  if (read) {
    m_pstFd = std::fopen(m_strFileName, "re");
    if (m_pstFd != nullptr) return 1;
    if (g_nPrint == 1) std::fprintf(stderr, "[%s] file open failed : %s\n", m_strFileName, std::strerror(errno));
    return 0;
  }
  int fd = fgOpenPrivateTemp(m_strFileName, "_", 0600, true, &m_strTempName);
  if (fd >= 0) {
    m_nWriteFd = fd;
    return 1;
  }
  if (g_nPrint == 1) std::fprintf(stderr, "[%s] file open failed : %s\n", m_strTempName.c_str(), std::strerror(errno));
  return 0;
}

int CConfManager::fClose(const char* mode) {
  struct stat st;
  if (std::strcmp(mode, "r") == 0) {
    if (m_pstFd == nullptr) return 1;
    if (::fstat(fileno(m_pstFd), &st) == 0) fNoteFileTime(st);
    std::fclose(m_pstFd);
    m_pstFd = nullptr;
    return 1;
  }
  if (m_nWriteFd > 0) {
    ::close(m_nWriteFd);
    m_nWriteFd = 0;
    if (::stat(m_strFileName, &st) == 0) fNoteFileTime(st);
  }
  return 1;
}

void CConfManager::fLoadLine(const char* line, size_t len) {
  std::string key;
  const char* value;
  size_t valueLen;
  if (!fgSplitSetting(line, len, &key, &value, &valueLen)) return;
  char* copy = strndup(value, valueLen);
  if (copy == nullptr || m_pclObjectBuffer->fObjectPut(key.c_str(), copy) == 0) std::free(copy);
}

int CConfManager::fFileRead() {
  if (fOpen("r") != 1) return -1;
  std::string text;
  const bool ok = fgReadStream(m_pstFd, &text);
  fClose("r");
  if (!ok) return -1;

  const std::vector<Line> lines = fgSplitLines(text);
  if (m_strSubKey[0] == '\0') {
    for (const Line& l : lines) fLoadLine(text.data() + l.first, l.second);
    return 1;
  }
  // Section mode: only the first section header counts, and only when it comes before any
  // other line (comments aside).
  size_t i = 0;
  for (; i < lines.size(); ++i) {
    const char* line = text.data() + lines[i].first;
    const size_t len = lines[i].second;
    if (fgIsComment(line, len)) continue;
    if (!fgHasChar(line, len, '[')) return 1;
    std::string name;
    if (!fgSectionName(line, len, &name)) continue;
    if (name != m_strSubKey) return 1;
    break;
  }
  for (++i; i < lines.size(); ++i) {
    const char* line = text.data() + lines[i].first;
    const size_t len = lines[i].second;
    if (fgHasChar(line, len, '[')) break;
    fLoadLine(line, len);
  }
  return 1;
}

int CConfManager::fFileInfoSet(const char* path, const char* section) {
  fRemoveBuffer();
  if (path == nullptr) return 0;
  std::snprintf(m_strFileName, sizeof m_strFileName, "%s", path);
  std::snprintf(m_strSubKey, sizeof m_strSubKey, "%s", section != nullptr ? section : "");
  if (fSyncLock() != 1) {
    std::fprintf(stderr, "%s conf file lock failed(file read) : %s\n", m_strFileName, std::strerror(errno));
    return 0;
  }
  const int read = fFileRead();
  fSyncUnLock();
  if (read < 0) return 0;
  m_nIsFile = 1;
  return 1;
}

int CConfManager::fReFresh() {
  struct stat st;
  if (m_strFileName[0] == '\0' || ::stat(m_strFileName, &st) != 0) return 0;
  if (st.st_mtim.tv_sec == m_tFileReadTime && st.st_mtim.tv_nsec == m_nFileReadNsec) return 0;
  if (fSyncLock() != 1) {
    std::fprintf(stderr, "%s conf file lock failed(file reload) : %s\n", m_strFileName, std::strerror(errno));
    return 0;
  }
  fRemoveBuffer();
  const int read = fFileRead();
  fSyncUnLock();
  return read >= 0 ? 1 : 0;
}

std::string CConfManager::fRewrite(const std::string& old, bool fileExists) {
  std::string out;
  out.reserve(old.size() + 256);
  if (!fileExists) {
    if (m_strSubKey[0] != '\0') out.append("[").append(m_strSubKey).append("]\n");
    fgAppendOptions(m_pclObjectBuffer, &out);
    fgAppendOptions(m_pclAddBuffer, &out);
    return out;
  }
  const std::vector<Line> lines = fgSplitLines(old);
  // The lines whose settings this object owns: all of them in plain mode, the first
  // section's body (when it is ours) in section mode. Added options go after that body.
  size_t begin = 0, end = lines.size();
  bool haveBody = true;
  if (m_strSubKey[0] != '\0') {
    haveBody = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      const char* line = old.data() + lines[i].first;
      const size_t len = lines[i].second;
      if (fgIsComment(line, len)) continue;
      if (!fgHasChar(line, len, '[')) break;
      std::string name;
      if (!fgSectionName(line, len, &name)) continue;
      if (name == m_strSubKey) {
        haveBody = true;
        begin = i + 1;
        end = begin;
        while (end < lines.size() && !fgHasChar(old.data() + lines[end].first, lines[end].second, '[')) ++end;
      }
      break;
    }
    if (!haveBody) {
      // Our section is not the first one: put it first, where the next read finds it.
      out.append("[").append(m_strSubKey).append("]\n");
      fgAppendOptions(m_pclAddBuffer, &out);
      begin = end = 0;
    }
  }
  std::string key;
  for (size_t i = 0; i < lines.size(); ++i) {
    const char* line = old.data() + lines[i].first;
    const size_t len = lines[i].second;
    if (haveBody && i == end) fgAppendOptions(m_pclAddBuffer, &out);
    const char* value;
    size_t valueLen;
    if (i < begin || i >= end || !fgSplitSetting(line, len, &key, &value, &valueLen)) {
      out.append(line, len).append("\n");
      continue;
    }
    // A setting: written with its current value, left out when the key is gone.
    const char* current = static_cast<const char*>(m_pclObjectBuffer->fGetObject(key.c_str()));
    if (current != nullptr) out.append(key).append("=").append(current).append("\n");
  }
  if (haveBody && end == lines.size()) fgAppendOptions(m_pclAddBuffer, &out);
  return out;
}

int CConfManager::fFileWrite() {
  if (m_strFileName[0] == '\0') return 0;
  if (fSyncLock() != 1) {
    std::fprintf(stderr, "%s conf file lock failed(file write) : %s\n", m_strFileName, std::strerror(errno));
    return 0;
  }
  // The current file; only a missing one may be written from the options alone.
  std::string old;
  bool exists = false;
  if (fOpen("r") == 1) {
    const bool ok = fgReadStream(m_pstFd, &old);
    fClose("r");
    if (!ok) {
      fSyncUnLock();
      return 0;
    }
    exists = true;
  } else if (errno != ENOENT) {
    fSyncUnLock();
    return 0;
  }
  if (fReplaceWith(fRewrite(old, exists)) != 1) {
    fSyncUnLock();
    return 0;
  }
  // Written: the added options are loaded options from now on.
  for (const auto& e : fgByIndex(m_pclAddBuffer)) {
    if (m_pclObjectBuffer->fObjectPut(e.key, e.value) == 0) std::free(e.value);
  }
  m_pclAddBuffer->fFreeObjects();
  fSyncUnLock();
  return 1;
}

int CConfManager::fReplaceWith(const std::string& content) {
  if (fOpen("w") != 1) return 0;
  if (fgWriteFull(m_nWriteFd, content.data(), content.size()) != 1 || ::fsync(m_nWriteFd) != 0) {
    fClose("w");
    ::unlink(m_strTempName.c_str());
    return 0;
  }
  fClose("w");
  return fReName() == 1 ? 1 : 0;
}

int CConfManager::fFileSetOpt(const char* key, const char* value) {
  if (m_strFileName[0] == '\0' || m_strSubKey[0] != '\0' || key == nullptr || *key == '\0') return 0;
  if (value == nullptr) value = "";
  if (fSyncLock() != 1) {
    std::fprintf(stderr, "%s conf file lock failed(file write) : %s\n", m_strFileName, std::strerror(errno));
    return 0;
  }
  std::string old;
  const bool read = fOpen("r") == 1 && fgReadStream(m_pstFd, &old);
  fClose("r");
  if (!read) {
    fSyncUnLock();
    return 0;
  }
  std::string content;
  content.reserve(old.size() + std::strlen(key) + std::strlen(value) + 2);
  std::string lineKey;
  bool set = false;
  for (const Line& l : fgSplitLines(old)) {
    const char* line = old.data() + l.first;
    const char* current;
    size_t currentLen;
    if (fgSplitSetting(line, l.second, &lineKey, &current, &currentLen) && lineKey == key) {
      content.append(key).append("=").append(value).append("\n");
      set = true;
    } else {
      content.append(line, l.second).append("\n");
    }
  }
  if (!set) content.append(key).append("=").append(value).append("\n");
  const int replaced = fReplaceWith(content);
  if (replaced == 1 && fUpdateOpt(key, value) == 0) {
    char* copy = fgCopyText(value);
    if (copy != nullptr && m_pclObjectBuffer->fObjectPut(key, copy) == 0) std::free(copy);
  }
  fSyncUnLock();
  return replaced;
}

int CConfManager::fReName() {
  fClose("r");
  fClose("w");
  ORV_LOGN(LOG_MOD_UNI, LOG_ITEM_UNI_LIB, "fReName start");
  // The backup and the replacement run as one serialised step.
  fgCmdSyncEnter(m_strFileName);
  int ok = 1;
  struct stat st;
  if (::stat(m_strFileName, &st) == 0) {
    const std::string backup = std::string(m_strFileName) + "_b";
    if (fgCopyFile(m_strFileName, backup.c_str()) != 1) {
      ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_UNI_LIB, "backup copy failed(%s) : %s", backup.c_str(), std::strerror(errno));
      ok = 0;
    } else {
      ORV_LOGN(LOG_MOD_UNI, LOG_ITEM_UNI_LIB, "fFileWrite pclose1");
    }
  }
  if (ok == 1) {
    if (::rename(m_strTempName.c_str(), m_strFileName) != 0) {
      ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_UNI_LIB, "rename failed(%s) : %s", m_strFileName, std::strerror(errno));
      ok = 0;
    } else {
      ORV_LOGN(LOG_MOD_UNI, LOG_ITEM_UNI_LIB, "fFileWrite pclose2");
    }
  }
  const int e = errno;
  fgCmdSyncLeave();
  if (ok != 1) ::unlink(m_strTempName.c_str());
  ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_UNI_LIB, "fReName end");
  errno = e;
  return ok;
}

char* CConfManager::fGetOpt(const char* key) {
  if (key == nullptr) return nullptr;
  void* value = m_pclObjectBuffer->fGetObject(key);
  if (value == nullptr) value = m_pclAddBuffer->fGetObject(key);
  return static_cast<char*>(value);
}

int CConfManager::fAddOpt(const char* key, const char* value) {
  if (key == nullptr) return 0;
  char* copy = fgCopyText(value);
  if (copy == nullptr) return 0;
  int index = m_pclAddBuffer->fObjectPut(key, copy);
  if (index == 0) std::free(copy);
  return index;
}

int CConfManager::fUpdateOpt(const char* key, const char* value) {
  if (key == nullptr) return 0;
  CObjectBuffer* map = m_pclObjectBuffer;
  void* old = map->fGetObject(key);
  if (old == nullptr) {
    map = m_pclAddBuffer;
    old = map->fGetObject(key);
  }
  if (old == nullptr) return 0;
  char* copy = fgCopyText(value);
  if (copy == nullptr) return 0;
  map->fSetObject(key, copy);
  std::free(old);
  return 1;
}

int CConfManager::fDeleteOpt(const char* key) {
  if (key == nullptr) return 0;
  for (CObjectBuffer* map : {m_pclObjectBuffer, m_pclAddBuffer}) {
    // Every entry of the key goes, so that a later line of the same key can't take its place.
    int removed = 0;
    while (void* value = map->fGetObject(key)) {
      map->fObjectRemove(key);
      std::free(value);
      removed = 1;
    }
    if (removed == 1) return 1;
  }
  return 0;
}

int CConfManager::fRemoveBuffer() {
  fgFreeValues(m_pclObjectBuffer);
  fgFreeValues(m_pclAddBuffer);
  m_pclObjectBuffer->fFreeObjects();
  m_pclAddBuffer->fFreeObjects();
  m_tFileReadTime = 0;
  m_nFileReadNsec = 0;
  return 1;
}
