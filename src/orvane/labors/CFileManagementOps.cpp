// CFileManagementLabor: the file operations that no SET item calls: view and edit lines,
// create, delete, change owner and mode.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/FileIo.h"
#include "orvane/labors/CFileManagementLabor.h"

namespace {

const char kEditFile[] = "./editfile";

// An id by decimal number, or by name through lookup (getpwnam_r or getgrnam_r, the id in
// field), into *id; false when neither.
template <typename Id, typename Rec, typename Lookup>
bool IdOf(const char* text, Lookup lookup, Id Rec::*field, Id* id) {
  if (text == nullptr || text[0] == '\0') return false;
  char* end = nullptr;
  const unsigned long n = std::strtoul(text, &end, 10);
  if (*end == '\0') {
    *id = static_cast<Id>(n);
    return true;
  }
  Rec rec;
  Rec* got = nullptr;
  std::vector<char> buf(16384);
  if (lookup(text, &rec, buf.data(), buf.size(), &got) != 0 || got == nullptr) return false;
  *id = got->*field;
  return true;
}

// The mode a nine-character permission text stands for ("rwxr-s--t"): "s" in the owner's or
// group's execute place sets set-user-id or set-group-id with execute, "S" without; "t" and
// "T" the sticky bit likewise. false for a text of another shape.
bool ModeOf(const char* text, mode_t* mode) {
  if (text == nullptr || std::strlen(text) != 9) return false;
  const char marks[] = "rwxrwxrwx";
  mode_t m = 0;
  for (int i = 0; i < 9; ++i) {
    const char c = text[i];
    const mode_t bit = 0400 >> i;
    if (c == '-') continue;
    if (c == marks[i]) {
      m |= bit;
    } else if (i == 2 && (c == 's' || c == 'S')) {
      m |= S_ISUID | (c == 's' ? bit : 0);
    } else if (i == 5 && (c == 's' || c == 'S')) {
      m |= S_ISGID | (c == 's' ? bit : 0);
    } else if (i == 8 && (c == 't' || c == 'T')) {
      m |= S_ISVTX | (c == 't' ? bit : 0);
    } else {
      return false;
    }
  }
  *mode = m;
  return true;
}

// Writes the text whole to f; false when it could not.
bool Put(FILE* f, const std::string& text) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); }

}  // namespace

int CFileManagementLabor::fFileView(const char* path, const char* first, const char* last) {
  m_strResultData.clear();
  FILE* f = path != nullptr ? std::fopen(path, "re") : nullptr;
  if (f == nullptr) return fFail(std::string("fopen faile[") + std::strerror(errno) + "]");
  const long from = first != nullptr ? std::strtol(first, nullptr, 10) : 1;
  const bool toEnd = last == nullptr || std::strcmp(last, "end") == 0;
  const long to = toEnd ? 0 : std::strtol(last, nullptr, 10);
  std::vector<char> line(static_cast<size_t>(m_nMaxViewLineByte));
  for (long n = 1; std::fgets(line.data(), static_cast<int>(line.size()), f) != nullptr; ++n) {
    const bool inRange = n >= from && (toEnd || n <= to);
    if (inRange) m_strResultData.append(line.data());
    if (!toEnd && n >= to) break;
    if (inRange && n == m_nMaxViewLineCnt) break;
  }
  std::fclose(f);
  return fSuccess();
}

int CFileManagementLabor::fFileEdit(const char* path, const char* first, const char* last, const char* copyName,
                                    const char* text) {
  if (path == nullptr || first == nullptr || last == nullptr) return fFail("-");
  // The copy comes first and is kept: an edit that goes wrong leaves the file as it was there.
  if (copyName != nullptr && std::strstr(copyName, "N/A") == nullptr && fgCopyFile(path, copyName) != 1) {
    return fFail(std::string("copy faile[") + std::strerror(errno) + "]");
  }
  FILE* in = std::fopen(path, "re");
  if (in == nullptr) return fFail(std::string("fopen faile[") + std::strerror(errno) + "]");
  const int fd = ::open(kEditFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  FILE* out = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (out == nullptr) {
    const int e = errno;
    if (fd >= 0) ::close(fd);
    std::fclose(in);
    return fFail(std::string("edit file open faile[") + std::strerror(e) + "]");
  }
  const long from = std::strtol(first, nullptr, 10);
  const long to = std::strtol(last, nullptr, 10);
  std::string replacement = text != nullptr ? text : "";
  if (!replacement.empty() && replacement.back() != '\n') replacement.push_back('\n');
  bool ok = true;
  bool placed = false;
  std::vector<char> line(static_cast<size_t>(m_nMaxViewLineByte));
  for (long n = 1; ok && std::fgets(line.data(), static_cast<int>(line.size()), in) != nullptr; ++n) {
    if (n < from || n > to) {
      ok = Put(out, line.data());
    } else if (!placed) {
      ok = Put(out, replacement);
      placed = true;
    }
  }
  // A range past the file's end: the text goes at the end.
  if (ok && !placed) ok = Put(out, replacement);
  const int e = errno;
  std::fclose(in);
  if (std::fclose(out) != 0) ok = false;
  if (!ok) return fFail(std::string("write faile[") + std::strerror(e) + "]");
  if (fgCopyFile(kEditFile, path) != 1) return fFail(std::string("write faile[") + std::strerror(errno) + "]");
  return fSuccess();
}

int CFileManagementLabor::fCreateFile(const char* path) {
  if (path == nullptr) return fFail("-");
  struct stat st;
  if (::lstat(path, &st) == 0) return fFail("create faile[file is existence]");
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0770);
  if (fd < 0) return fFail(std::string("file create faile[") + std::strerror(errno) + "]");
  (void)::fchmod(fd, 0770);
  ::close(fd);
  return fSuccess();
}

int CFileManagementLabor::fCreateDirectory(const char* path) {
  if (path == nullptr || ::mkdir(path, 0770) != 0) {
    return fFail(std::string("directory create faile[") + std::strerror(path == nullptr ? EINVAL : errno) + "]");
  }
  (void)::chmod(path, 0770);
  return fSuccess();
}

int CFileManagementLabor::fDeleteDirectory(const char* path) {
  if (path == nullptr || ::rmdir(path) != 0) return fFail(std::strerror(path == nullptr ? EINVAL : errno));
  return fSuccess();
}

int CFileManagementLabor::fChangeUserGroup(const char* path) {
  uid_t uid = 0;
  gid_t gid = 0;
  if (path == nullptr || !IdOf(m_strUserName, ::getpwnam_r, &passwd::pw_uid, &uid) ||
      !IdOf(m_strGroupName, ::getgrnam_r, &group::gr_gid, &gid)) {
    return fFail(std::strerror(EINVAL));
  }
  if (::chown(path, uid, gid) != 0) return fFail(std::strerror(errno));
  return fSuccess();
}

int CFileManagementLabor::fChangeMode(const char* path) {
  mode_t mode = 0;
  if (path == nullptr || !ModeOf(m_strMode, &mode)) return fFail(std::strerror(EINVAL));
  if (::chmod(path, mode) != 0) return fFail(std::strerror(errno));
  return fSuccess();
}
