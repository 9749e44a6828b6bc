// CFileManagementLabor: the SET items, the listing rows and the removal of a folder tree.
#include "orvane/labors/CFileManagementLabor.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "orvane/labors/MasterLaborCommon.h"
#include "orvane/labors/MasterLaborLog.h"

namespace {

const char* const kItems[] = {"2.10.1.0", "2.10.2.0", "2.10.3.0", "2.10.4.0", "2.10.5.0", "2.10.6.0"};
constexpr int kItemCount = 6;
const char kSep[] = "\x03\x1F~";
constexpr size_t kSepLen = 3;

// The texts of a value split at the field separator (a last empty piece after a closing
// separator is no text).
std::vector<std::string> SplitFields(const std::string& value) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= value.size()) {
    const size_t end = value.find(kSep, at);
    if (end == std::string::npos) {
      if (at < value.size()) out.push_back(value.substr(at));
      break;
    }
    out.push_back(value.substr(at, end - at));
    at = end + kSepLen;
  }
  return out;
}

char TypeChar(mode_t mode) {
  if (S_ISDIR(mode)) return 'd';
  if (S_ISREG(mode)) return 'R';
  if (S_ISLNK(mode)) return 'l';
  if (S_ISBLK(mode)) return 'b';
  if (S_ISCHR(mode)) return 'c';
  if (S_ISFIFO(mode)) return 'p';
  if (S_ISSOCK(mode)) return 's';
  return '-';
}

// Nine characters of "r", "w", "x" or "-", with "s" for set-user-id and set-group-id and "t"
// for the sticky bit in place of the execute mark.
void Permissions(mode_t mode, char out[10]) {
  const char marks[] = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) out[i] = (mode & (0400 >> i)) != 0 ? marks[i] : '-';
  if ((mode & S_ISUID) != 0) out[2] = 's';
  if ((mode & S_ISGID) != 0) out[5] = 's';
  if ((mode & S_ISVTX) != 0) out[8] = 't';
  out[9] = '\0';
}

// Local time as "YYYYMMDDhhmmss" appended to *out. The last time asked is kept: the entries of
// one folder often share their times.
void AppendTime(std::string* out, time_t t) {
  static thread_local time_t s_last = static_cast<time_t>(-1);
  static thread_local char s_text[32] = {};
  if (t != s_last || s_text[0] == '\0') {
    struct tm tm {};
    if (::localtime_r(&t, &tm) == nullptr) std::memset(&tm, 0, sizeof(tm));
    std::snprintf(s_text, sizeof(s_text), "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    s_last = t;
  }
  out->append(s_text);
}

void AppendNumber(std::string* out, unsigned long long n) {
  char digits[24];
  int at = static_cast<int>(sizeof(digits));
  do {
    digits[--at] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  out->append(digits + at, sizeof(digits) - static_cast<size_t>(at));
}

// The name of id through lookup (getpwuid_r or getgrgid_r, the name in field), or the id in
// decimal when the account files have none; kept in *cache, which holds the names of one
// request.
template <typename Id, typename Rec, typename Lookup>
const std::string& CachedName(std::unordered_map<Id, std::string>* cache, Id id, Lookup lookup, char* Rec::*field) {
  auto found = cache->find(id);
  if (found != cache->end()) return found->second;
  Rec rec;
  Rec* got = nullptr;
  std::vector<char> buf(16384);
  std::string name;
  if (lookup(id, &rec, buf.data(), buf.size(), &got) == 0 && got != nullptr) {
    name = got->*field;
  } else {
    name = std::to_string(static_cast<unsigned long>(id));
  }
  return cache->emplace(id, name).first->second;
}

}  // namespace

CFileManagementLabor::CFileManagementLabor() {
  fSetCode("2.10");
  m_nGatherType = 0;
  char empty[] = "";
  for (const char* item : kItems) fAddVBList(const_cast<char*>(item), D_VB_OCTETSTRING, 0, empty, 0);
  m_pclVBList->fQSort();
}

CFileManagementLabor::~CFileManagementLabor() = default;

int CFileManagementLabor::fTAVGatherStart(CQapData*) { return -1; }
int CFileManagementLabor::fINVGatherStart(CQapData*) { return -1; }

int CFileManagementLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fgCheckTableOID(m_pclVBList, oid, kItems, kItemCount, rec);
}

int CFileManagementLabor::fSuccess() {
  std::snprintf(m_strReturnMsg, sizeof(m_strReturnMsg), "success%s-%s", m_strTilde, m_strTilde);
  return 1;
}

int CFileManagementLabor::fFail(const std::string& what) {
  std::snprintf(m_strReturnMsg, sizeof(m_strReturnMsg), "faile%s%s%s", m_strTilde, what.c_str(), m_strTilde);
  return -1;
}

const std::string& CFileManagementLabor::fUserName(uid_t uid) {
  return CachedName(&m_mUsers, uid, ::getpwuid_r, &passwd::pw_name);
}

const std::string& CFileManagementLabor::fGroupName(gid_t gid) {
  return CachedName(&m_mGroups, gid, ::getgrgid_r, &group::gr_name);
}

void CFileManagementLabor::fAppendRow(std::string* out, const char* name, const struct stat& st) {
  const char* f = m_strTilde;
  char perms[10];
  Permissions(st.st_mode, perms);
  out->append(name).append(f);
  out->append(fGroupName(st.st_gid)).append(f);
  out->append(fUserName(st.st_uid)).append(f);
  out->push_back(TypeChar(st.st_mode));
  out->append(f).append(perms).append(f);
  // Sizes, link counts and inode numbers in full: a 32-bit field shows a 5 GB file wrong.
  AppendNumber(out, static_cast<unsigned long long>(st.st_size));
  out->append(f);
  AppendNumber(out, static_cast<unsigned long long>(st.st_nlink));
  out->append(f);
  AppendTime(out, st.st_atime);
  out->append(f);
  AppendTime(out, st.st_mtime);
  out->append(f);
  AppendTime(out, st.st_ctime);
  out->append(f);
  AppendNumber(out, static_cast<unsigned long long>(st.st_ino));
  out->append(f).append(m_strBar);
}

void CFileManagementLabor::fList(const char* kind, const char* path) {
  struct stat st;
  if (std::strncmp(kind, "file", 4) == 0) {
    if (::stat(path, &st) != 0) {
      FML_LOGE("%s labor stat failed", fGetCode());
      return;
    }
    const char* slash = std::strrchr(path, '/');
    fAppendRow(&m_strResultData, slash != nullptr ? slash + 1 : path, st);
    return;
  }
  if (std::strncmp(kind, "directory", 9) != 0) {
    fFail("-");
    return;
  }
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    fFail(std::string("directory open faile[") + std::strerror(errno) + "]");
    if (fd >= 0) ::close(fd);
    return;
  }
  const int dfd = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    if (::fstatat(dfd, e->d_name, &st, 0) != 0) {
      FML_LOGE("%s labor stat failed", fGetCode());
      continue;
    }
    fAppendRow(&m_strResultData, e->d_name, st);
  }
  ::closedir(dir);
}

void CFileManagementLabor::fRemoveEntries(int dirFd) {
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    fFail(std::strerror(errno));
    ::close(dirFd);
    return;
  }
  const int dfd = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    const char* name = e->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (::unlinkat(dfd, name, 0) == 0) {
      fSuccess();
      continue;
    }
    const int err = errno;
    struct stat st;
    // A folder is emptied and then removed; a link to one is a link and went above.
    if ((err == EISDIR || err == EPERM) && ::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode)) {
      const int child = ::openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        fFail(std::strerror(errno));
        continue;
      }
      fRemoveEntries(child);
      if (::unlinkat(dfd, name, AT_REMOVEDIR) == 0) {
        fSuccess();
      } else {
        fFail(std::strerror(errno));
      }
      continue;
    }
    fFail(std::strerror(err));
  }
  ::closedir(dir);
}

void CFileManagementLabor::fRemove(const char* kind, const char* path) {
  if (std::strncmp(kind, "file", 4) == 0) {
    if (::unlink(path) == 0) {
      fSuccess();
    } else {
      fFail(std::strerror(errno));
    }
    return;
  }
  if (std::strncmp(kind, "directory", 9) != 0) {
    fFail("-");
    return;
  }
  // The folder named is opened as it is: a link there is not followed to another tree.
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    fFail(std::string("directory open faile[") + std::strerror(errno) + "]");
    return;
  }
  fRemoveEntries(fd);
  if (::rmdir(path) == 0) {
    fSuccess();
  } else {
    fFail(std::strerror(errno));
  }
}

int CFileManagementLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  const char* code = fGetCode();
  if (request == nullptr || count == nullptr || reply == nullptr) {
    FML_LOGE("%s labor SET failed : arg error( qapdata : %p, count buffer : %p, send qapdata : %p)", code,
             static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(reply));
    return -1;
  }
  *count = 0;
  if (request->getPduType() == D_PDU_RESPONSE) return -1;
  FML_LOGN("SET event received");
  m_strResultData.clear();
  m_mUsers.clear();
  m_mGroups.clear();
  std::snprintf(m_strReturnMsg, sizeof(m_strReturnMsg), "%s", "--");

  int handled = 0;
  int result = 1;
  for (int index = pos; index < request->getVBLength();) {
    int length = 0;
    const char type = request->get_vb_value_info(index, &length);
    std::vector<char> buf(static_cast<size_t>(length > 0 ? length : 0) + 64, '\0');
    char oid[256] = {};
    request->get_vb(index, oid, sizeof(oid), buf.data(), buf.size());
    int item = -1;
    for (int i = 0; i < kItemCount; ++i) {
      if (std::strcmp(oid, kItems[i]) == 0) item = i;
    }
    if (item < 0) {
      if (handled == 0) result = -1;
      break;
    }
    if (type != D_VB_OCTETSTRING) {
      FML_LOGE("%s labor SET failed : index[%d], GatherSet index vaule type[D_VB_OCTETSTRING:%d] is error(request "
               "value type[%d])",
               code, index, D_VB_OCTETSTRING, static_cast<unsigned char>(type));
      result = 0;
      break;
    }
    const std::vector<std::string> texts = SplitFields(buf.data());
    const bool withPath = texts.size() >= 2 && !texts[1].empty();
    std::string answer;
    if (item == 0 || item == 2) {
      if (!withPath) {
        fFail("-");
      } else if (item == 0) {
        fList(texts[0].c_str(), texts[1].c_str());
      } else {
        fRemove(texts[0].c_str(), texts[1].c_str());
      }
      answer = item == 0 && std::strlen(m_strReturnMsg) < 4 ? m_strResultData : m_strReturnMsg;
      ++index;
    } else {
      fFail("-");
      answer = m_strReturnMsg;
      // Each text of these values moves the reading on by one more binding.
      index += 1 + static_cast<int>(texts.size());
    }
    reply->set_vb(oid, D_VB_OCTETSTRING, answer.c_str());
    ++handled;
  }
  *count = handled;
  m_strResultData.clear();
  return result;
}
