// The update list: the platform key, the entries of this host's section, the decision against
// the installed list, the version write-back and the list's replacement.
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/CConfManager.h"
#include "tools/renewer/CRenewer.h"

namespace {

// Longest list line looked at; the rest of a longer line is not read.
constexpr size_t kListLineMax = 127;

// Files of the tool home that a package of the tool itself (id "99") may not be named after.
const char* const kToolFiles[] = {"update.log",  "update_2.log", "update_list.txt", "update_list_new.txt",
                                  "renewer.end", "ps_auto.out",  "gcc.out",         "Renewer",
                                  "Renewer2",    "Renewer3",     "Renewswap"};

// The lines of a file, each with its line end and the length it had, cut to kListLineMax.
class CListReader {
 public:
  explicit CListReader(const char* path) : m_pstFile(std::fopen(path, "re")) {}
  ~CListReader() {
    if (m_pstFile != nullptr) std::fclose(m_pstFile);
    std::free(m_pstrLine);
  }
  bool fOpen() const { return m_pstFile != nullptr; }
  // The next line into *line; *full is its whole length, line end included. False at the end.
  bool fNext(std::string* line, size_t* full) {
    const ssize_t n = ::getline(&m_pstrLine, &m_nCap, m_pstFile);
    if (n <= 0) return false;
    *full = static_cast<size_t>(n);
    line->assign(m_pstrLine, *full < kListLineMax ? *full : kListLineMax);
    return true;
  }

 private:
  FILE* m_pstFile;
  char* m_pstrLine = nullptr;
  size_t m_nCap = 0;
};

// True when the line opens the section of key: it holds "[" and its text from the second
// character on begins with key.
bool fIsSection(const std::string& line, const char* key) {
  return line.find('[') != std::string::npos && line.size() > 1 && line.compare(1, std::strlen(key), key) == 0;
}

// Splits at "|" (a run counts as one). *closed tells whether the last piece was followed by one.
std::vector<std::string> fSplitBar(const std::string& line, bool* closed) {
  std::vector<std::string> out;
  size_t at = 0;
  *closed = false;
  while (at <= line.size()) {
    const size_t bar = line.find('|', at);
    if (bar == std::string::npos) {
      out.push_back(line.substr(at));
      *closed = false;
      break;
    }
    out.push_back(line.substr(at, bar - at));
    at = bar;
    while (at < line.size() && line[at] == '|') ++at;
    *closed = true;
    if (at == line.size()) break;
  }
  return out;
}

// A package name the tool stores under: a plain file name of printable characters.
bool fPlainName(const char* name) {
  if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '/' || c == ' ' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

template <size_t N>
bool fFits(char (&field)[N], const std::string& text) {
  if (text.size() >= N) return false;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

template <size_t N>
void fCut(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

}  // namespace

int CRenewer::fGetOsType(char* key) {
  struct utsname u;
  if (::uname(&u) != 0) return -1;
  fCut(m_strNodeName, u.nodename);
  if (m_stVariant.m_nCompilerKey != 0) {
    std::snprintf(key, 32, "LINUX%s", m_strCompileVer);
  } else {
    std::snprintf(key, 32, "%s", "LINUX_ALL");
  }
  return 1;
}

int CRenewer::fMakePath(const char* path, std::string* out) {
  out->clear();
  const size_t len = path != nullptr ? std::strlen(path) : 0;
  int slashes = 0;
  for (size_t i = len; i-- > 1;) {
    if (path[i] == '/' && ++slashes == 2) {
      out->assign(path, i + 1);
      return 1;
    }
  }
  return -1;
}

int CRenewer::fTakeEntry(const std::string& line, const char* key, const char* home, const char* root,
                         _UPDATE_LIST_INFO_* e) {
  std::memset(e, 0, sizeof(*e));
  bool closed = false;
  const std::vector<std::string> f = fSplitBar(line, &closed);
  // The name runs to the next "|": without it the line end would belong to the name.
  if (f.size() < 4 || (f.size() == 4 && !closed)) return 0;
  fCut(e->l_strKey, key);
  fCut(e->l_strTorF, f[0]);
  fCut(e->l_strID, f[1]);
  fCut(e->l_strVersion, f[2]);
  fCut(e->l_strDownFileName, f[3]);
  const std::string name = e->l_strDownFileName;
  if (!fPlainName(name.c_str())) return 0;

  std::string moduleId;
  std::string value;
  for (int d = 1; d <= 50; ++d) {
    char opt[64];
    std::snprintf(opt, sizeof(opt), "MODULE%d_AGENT_ID", d);
    if (!fConfValue(opt, &moduleId)) continue;
    std::string down;
    std::string place;
    if (moduleId == e->l_strID) {
      std::snprintf(opt, sizeof(opt), "MODULE%d_AGENT_BIN_TYPE", d);
      if (!fConfValue(opt, &value)) value.clear();
      down = name + "_" + value + ".tar";
      std::snprintf(opt, sizeof(opt), "MODULE%d_AGENT_HOME_PATH", d);
      if (!fConfValue(opt, &value)) value.clear();
      if (fMakePath(value.c_str(), &place) != 1) {
        // Stored at a path cut from a malformed home, the package would land in a wrong place.
        fReport("fMakePath failed(%s)", value.c_str());
        return 0;
      }
    } else if (std::strcmp(e->l_strID, "2") == 0) {
      if (!fConfValue("MASTER_AGENT_BIN_TYPE", &value)) value.clear();
      down = name + "_" + value + ".tar";
      place = root;
    } else if (std::strcmp(e->l_strID, "99") == 0) {
      for (const char* file : kToolFiles) {
        if (name == file) return 0;
      }
      down = name;
      place = home;
    } else {
      continue;
    }
    // A name or path cut to its field would fetch or overwrite another file.
    if (!fFits(e->l_strDownFileName, down) || !fFits(e->l_strDownFullPathName, place + down)) return 0;
    return 1;
  }
  return 0;
}

int CRenewer::fCheckListFile(_UPDATE_LIST_INFO_* entries, const char* file, const char* key, const char* home,
                             const char* root) {
  if (std::strlen(key) < 6) {
    fReport("fCheckListFile-ostype error(%s)", key);
    return -1;
  }
  CListReader in(file);
  if (!in.fOpen()) {
    fReport("fCheckListFile-fopen(%s)error", file);
    return -1;
  }
  std::string line;
  size_t full = 0;
  bool found = false;
  while (!found && in.fNext(&line, &full)) found = fIsSection(line, key);
  int count = 0;
  while (found && count < D_UPDATE_LIST_MAX && in.fNext(&line, &full)) {
    if (line.find('[') != std::string::npos || full <= 5) break;
    count += fTakeEntry(line, key, home, root, &entries[count]);
  }
  return count > 0 ? count : -1;
}

int CRenewer::fCompareListFile(const char* file, _UPDATE_LIST_INFO_* entries, int index) {
  _UPDATE_LIST_INFO_& e = entries[index];
  auto install = [&e] {
    e.l_nUpdateFlag = 1;
    return 2;
  };
  if (e.l_strTorF[0] == 'T') return install();
  CListReader in(file);
  if (!in.fOpen()) return install();
  std::string line;
  size_t full = 0;
  bool found = false;
  while (!found && in.fNext(&line, &full)) found = fIsSection(line, e.l_strKey);
  if (!found) return install();
  while (in.fNext(&line, &full)) {
    if (line.find('[') != std::string::npos || full <= 2) break;
    bool closed = false;
    const std::vector<std::string> f = fSplitBar(line, &closed);
    if (f.size() < 2 || f[1] != e.l_strID) continue;
    const size_t n = std::strlen(e.l_strVersion);
    if (f.size() >= 3 && f[2].compare(0, n, e.l_strVersion, n) == 0 && f[2].size() >= n) return 1;
    return install();
  }
  return install();
}

int CRenewer::fChangeConfFile(const char* id, const char* version) {
  if (m_pclConfManager == nullptr) {
    fReport("fChangeConfFile m_pclConfManager-null");
    return -1;
  }
  if (std::strcmp(id, "2") == 0) {
    m_pclConfManager->fUpdateOpt("MASTER_AGENT_VERSION", version);
  } else {
    std::string moduleId;
    for (int d = 1; d <= 50; ++d) {
      char opt[64];
      std::snprintf(opt, sizeof(opt), "MODULE%d_AGENT_ID", d);
      if (!fConfValue(opt, &moduleId) || moduleId != id) continue;
      std::snprintf(opt, sizeof(opt), "MODULE%d_AGENT_VERSION", d);
      m_pclConfManager->fUpdateOpt(opt, version);
    }
  }
  return m_pclConfManager->fFileWrite() == 1 ? 1 : -1;
}

int CRenewer::fUpdateListFile(const char* fresh, const char* old) {
  if (::access(fresh, F_OK) != 0) return -1;
  return ::rename(fresh, old) == 0 ? 1 : -1;
}
