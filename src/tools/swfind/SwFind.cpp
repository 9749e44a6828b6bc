// swfind's search: the product table, the cut of a found path, the password-file walk and the
// depth-first folder search that enters each folder once.
#include "tools/swfind/SwFind.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/HostRoot.h"

const SwProduct g_stSwProducts[] = {
    {"weblogic", "WEBLOGIC", "registry.xml", 1, 0},
    {"jeus", "JEUS", "UninstallerData/.com.zerog.registry.xml", 2, 1},
    {"websphere", "WEBSPHERE", "properties/com/ibm/websphere/product.xml", 2, 4},
    {"resin", "RESIN", "modules/c/src/common/version.h", 2, 4},
    {"oracle", "ORACLE", "bin/tnsping", 2, 1},
    {"sybase", "SYBASE", "bin/isql", 2, 1},
    {"unisql", "UNISQL", "bin/sqlx", 2, 1},
    {"webtob", "WEBTOB", "bin/wsadmin", 2, 1},
    {"iplanet", "IPLANET", "setup/setup.inf", 2, 1},
    {"tmax", "TMAX", "bin/tmadmin", 2, 1},
    {"tuxedo", "TUXEDO", "tmadmin", 1, 1},
};
const size_t g_nSwProductCount = sizeof(g_stSwProducts) / sizeof(g_stSwProducts[0]);

namespace {

// Documentation, headers, libraries and samples never hold the sought files: those folders
// (and files) are passed over by the beginning of their names.
const char* const kSkippedPrefixes[] = {"doc",    "man",     "help",     "include",   "manual",
                                        "locale", "samples", "udataobj", "cobinclude", "lib"};

bool Skipped(const char* name) {
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return true;
  for (const char* prefix : kSkippedPrefixes) {
    if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

// Whether the entry at path is a folder to search: the entry type when the folder listing
// gives one, else (a link, or a file system without types) what the path leads to.
bool IsFolder(const dirent* e, const std::string& path) {
  if (e->d_type == DT_DIR) return true;
  if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

const SwProduct* fgSwProduct(const char* account) {
  for (size_t i = 0; i < g_nSwProductCount; ++i) {
    if (std::strcmp(g_stSwProducts[i].account, account) == 0) return &g_stSwProducts[i];
  }
  return nullptr;
}

int fMakePath(std::string& path, int token) {
  if (path.find('/') == std::string::npos) return -1;
  int count = 0;
  size_t cut = std::string::npos;
  for (size_t i = path.size(); i-- > 1;) {
    if (path[i] == '/') ++count;
    if (count == token) cut = i;
  }
  if (count <= 1) return -1;
  if (cut != std::string::npos) path.resize(cut);
  return 1;
}

int fgSwPasswdFields(const std::string& line, std::string* user, std::string* home) {
  if (line.empty()) return -1;
  size_t start = 0;
  int field = 1;
  user->clear();
  home->clear();
  for (;;) {
    const size_t end = line.find(':', start);
    const std::string value = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (field == 1) *user = value;
    if (field == 6) {
      *home = value;
      return 1;
    }
    if (end == std::string::npos) return 0;
    start = end + 1;
    ++field;
  }
}

int CSwFind::fFindFile(const std::string& home, const char* sought, int token, int mode, std::string* result) {
  m_setEntered.clear();
  std::string path = fgHostPath(m_strRoot, home.c_str());
  return fWalk(path, path.size() - home.size(), sought, token, mode, result) == 1 ? 1 : -1;
}

int CSwFind::fWalk(std::string& path, size_t rootLen, const char* sought, int token, int mode, std::string* result) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return 0;
  struct stat st;
  if (::fstat(::dirfd(dir), &st) != 0 || !m_setEntered.insert({st.st_dev, st.st_ino}).second) {
    ::closedir(dir);
    return 0;
  }
  const size_t length = path.size();
  int rc = 0;
  while (rc == 0) {
    const dirent* e = ::readdir(dir);
    if (e == nullptr) break;
    if (Skipped(e->d_name)) continue;
    path.append("/").append(e->d_name);
    const bool match = mode == 1 ? std::strcmp(e->d_name, sought) == 0
                                 : std::strstr(path.c_str() + rootLen, sought) != nullptr;
    if (match) {
      *result = path.substr(rootLen);
      rc = fMakePath(*result, token) == 1 ? 1 : -1;
    } else if (IsFolder(e, path)) {
      rc = fWalk(path, rootLen, sought, token, mode, result);
    }
    path.resize(length);
  }
  ::closedir(dir);
  return rc;
}

int CSwFind::fRun(FILE* out) {
  const std::string passwd = fgHostPath(m_strRoot, "/etc/passwd");
  FILE* in = std::fopen(passwd.c_str(), "re");
  if (in == nullptr) {
    std::fprintf(stderr, "swfind: cannot open %s: %s\n", passwd.c_str(), std::strerror(errno));
    return -1;
  }
  char* buf = nullptr;
  size_t cap = 0;
  ssize_t got;
  std::string user, home, found;
  while ((got = ::getline(&buf, &cap, in)) > 0) {
    std::string line(buf, static_cast<size_t>(got));
    if (line.back() == '\n') line.pop_back();
    const int fields = fgSwPasswdFields(line, &user, &home);
    if (fields < 0) continue;
    const SwProduct* product = fgSwProduct(user.c_str());
    if (product == nullptr) continue;
    const bool ok = fields == 1 && fFindFile(home, product->sought, product->token, product->mode, &found) == 1;
    std::fprintf(out, "%s|%s\n", product->tag, ok ? found.c_str() : "NULL");
  }
  std::free(buf);
  std::fclose(in);
  return 1;
}
