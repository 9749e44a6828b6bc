// CFileMonitorLabor: the jobs a pass runs beside the read: the background MD5 digest, the
// dated backup copy with the clean-up of old copies, and the totals below a path.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <glob.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/Clock.h"
#include "common/CommonUtil.h"
#include "common/ProcessFlags.h"
#include "labors/filemon/CFileMonitorLabor.h"
#include "labors/filemon/FileMonLog.h"

namespace {

// How long past the timed runner's limit for the checksum script (kMd5Limit) an unfinished
// result file still counts as a job in progress.
constexpr long kMd5Grace = 60;
// The timed runner's limit for the tree-total script: the main thread waits for it.
constexpr int kTotalsLimit = 40;
// Copies older than this many seconds are removed.
constexpr long kBackupKeep = 172800;

// 1 when the file holds a line containing text (lines read in pieces of 127 characters).
bool FileHasLine(const std::string& path, const char* text) {
  FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return false;
  char line[128];
  bool found = false;
  while (!found && std::fgets(line, sizeof(line), file) != nullptr) found = std::strstr(line, text) != nullptr;
  std::fclose(file);
  return found;
}

// A name the labor gives its copies: 8 digits, "-", 6 digits, "_" and at least one more.
bool IsCopyName(const char* name) {
  for (int i = 0; i < 15; ++i) {
    const char c = name[i];
    if (i == 8 ? c != '-' : (c < '0' || c > '9')) return false;
  }
  return name[15] == '_' && name[16] != '\0';
}

// The entries of an open directory, "." and ".." left out.
std::vector<std::string> Entries(int fd) {
  std::vector<std::string> names;
  const int own = dup(fd);
  if (own < 0) return names;
  DIR* d = fdopendir(own);
  if (d == nullptr) {
    close(own);
    return names;
  }
  while (struct dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  closedir(d);
  return names;
}

// Removes the entry name of the directory parent: a directory with everything in it, any
// other entry (a link as the link itself) by unlink. Links are never followed.
void RemoveAt(int parent, const char* name) {
  struct stat st {};
  if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlinkat(parent, name, 0);
    return;
  }
  const int sub = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (sub < 0) return;
  for (const std::string& entry : Entries(sub)) RemoveAt(sub, entry.c_str());
  close(sub);
  unlinkat(parent, name, AT_REMOVEDIR);
}

// Runs argv (argv[0] a path) with standard output to outFd, in a grandchild that nobody
// waits for: the child exits at once and is reaped here. 1 started, -1 not.
int StartDetached(const std::vector<std::string>& args, int outFd) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      dup2(outFd, 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    _exit(grandchild < 0 ? 1 : 0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : -1;
}

// Runs argv and collects its standard output, waiting for it to end. The exit status, or -1
// when it could not be started.
int RunCollect(const std::vector<std::string>& args, std::string* out) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (out->size() < 65536) out->append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

long CFileMonitorLabor::fGetDayTime(long when, char* text, size_t size, int type) {
  const time_t t = static_cast<time_t>(when);
  struct tm tmv {};
  localtime_r(&t, &tmv);
  if (type == 0) {
    std::snprintf(text, size, "%04d%02d%02d", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday);
  } else {
    std::snprintf(text, size, "%04d%02d%02d-%02d%02d%02d", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday,
                  tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  }
  return when;
}

long CFileMonitorLabor::fGetDayTime(char* text, size_t size) {
  return fGetDayTime(static_cast<long>(fgClockNow()), text, size, 1);
}

int CFileMonitorLabor::fMD5CmdJob(_ST_FILEMON_INFO* row) {
  char relative[64];
  std::snprintf(relative, sizeof(relative), "../aproc/shell/%d_md5_result_", row->m_nIndex);
  const std::string progress = fBinPath(relative);
  struct stat st {};
  if (lstat(progress.c_str(), &st) == 0) {
    // A job the runner stopped leaves an unfinished file behind; once the runner's limit has
    // surely passed, it counts as failed and a new job starts.
    const bool stale = static_cast<long>(fgClockNow()) - static_cast<long>(st.st_mtime) > kMd5Limit + kMd5Grace;
    if (!stale || FileHasLine(progress, "done") || FileHasLine(progress, "be opened")) {
      FM_LOGN("index[%d] md5file already exists", row->m_nIndex);
      return 1;
    }
    FM_LOGE("index[%d] md5 job did not finish, started again", row->m_nIndex);
    unlink(progress.c_str());
  }
  const int fd = open(progress.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    FM_LOGE("index[%d] md5 result open failed[%s]", row->m_nIndex, std::strerror(errno));
    return 1;
  }
  char limit[16];
  std::snprintf(limit, sizeof(limit), "%d", kMd5Limit);
  if (StartDetached({fBinPath("../../utils/ETC/Runto"), limit, fBinPath("shell/LINUX/md5"), row->m_strRealFileName},
                    fd) != 1) {
    FM_LOGE("index[%d] md5 job start failed", row->m_nIndex);
  }
  close(fd);
  return 1;
}

int CFileMonitorLabor::fGetMD5CmdResult(int index, char* digest) {
  char relative[64];
  std::snprintf(relative, sizeof(relative), "../aproc/shell/%d_md5_result_", index);
  const std::string progress = fBinPath(relative);
  std::snprintf(relative, sizeof(relative), "../aproc/shell/%d_md5_result", index);
  const std::string finished = fBinPath(relative);
  FILE* file = std::fopen(progress.c_str(), "re");
  if (file == nullptr) return -1;
  char line[128];
  int state = 0;  // 1 done, 2 cannot be opened
  while (state == 0 && std::fgets(line, sizeof(line), file) != nullptr) {
    if (std::strstr(line, "done") != nullptr) {
      state = 1;
    } else if (std::strstr(line, "be opened") != nullptr) {
      state = 2;
    }
  }
  std::fclose(file);
  if (state == 2) {
    unlink(progress.c_str());
    unlink(finished.c_str());
    return -1;
  }
  if (state == 0 || rename(progress.c_str(), finished.c_str()) != 0) return -1;
  file = std::fopen(finished.c_str(), "re");
  if (file == nullptr) {
    FM_LOGE("md5 fopen failed");
    return -1;
  }
  int result = -1;
  if (std::fgets(line, sizeof(line), file) != nullptr) {
    const size_t length = std::strlen(line);
    if (length > 0) line[length - 1] = '\0';
    if (std::strlen(line) == 32) {
      std::memcpy(digest, line, 33);
      result = 0;
    } else {
      FM_LOGE("index[%d], md5[%s] invalid ", index, line);
    }
  }
  std::fclose(file);
  unlink(finished.c_str());
  return result;
}

int CFileMonitorLabor::fBackupCopy(const char* fileName, const char* backupPath) {
  if (fgMakeDirectory(backupPath) != 1) return 0;
  const char* slash = std::strrchr(fileName, '/');
  const char* base = slash != nullptr ? slash + 1 : fileName;
  if (base[0] == '\0') {
    FM_LOGE("%s labor BackupCopy Failed : Backup Ori_FileName not found[%s], BackupPath[%s]", fGetCode(), fileName,
            backupPath);
    return -1;
  }
  char stamp[32];
  const long now = fGetDayTime(stamp, sizeof(stamp));
  const size_t dirLength = std::strlen(backupPath);
  const bool endsWithSlash = dirLength > 0 && backupPath[dirLength - 1] == '/';
  const std::string target = std::string(backupPath) + (endsWithSlash ? "" : "/") + stamp + "_" + base;
  // A create-type-0 name is a pattern: it stands for the files it matches.
  std::vector<std::string> sources;
  if (std::strpbrk(fileName, "*?[") != nullptr) {
    glob_t found{};
    if (glob(fileName, GLOB_NOCHECK | GLOB_NOSORT, nullptr, &found) == 0) {
      for (size_t i = 0; i < found.gl_pathc; ++i) sources.emplace_back(found.gl_pathv[i]);
    }
    globfree(&found);
  } else {
    sources.emplace_back(fileName);
  }
  if (sources.size() != 1) {
    FM_LOGE("%s labor BackupCopy Failed : %zu files match[%s], target[%s] is not a directory", fGetCode(),
            sources.size(), fileName, target.c_str());
  } else {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::copy(sources[0], target,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks,
             error);
    if (error) FM_LOGE("%s labor BackupCopy Failed : %s -> %s[%s]", fGetCode(), sources[0].c_str(), target.c_str(),
                       error.message().c_str());
  }
  fOldLogFileCheck(now, backupPath);
  return 1;
}

void CFileMonitorLabor::fOldLogFileCheck(long now, const char* backupPath) {
  char cut[16];
  fGetDayTime(now - kBackupKeep, cut, sizeof(cut), 0);
  // Links in the directory's own path are followed, as the copy follows them; nothing inside
  // it is followed.
  const int fd = open(backupPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  for (const std::string& name : Entries(fd)) {
    if (IsCopyName(name.c_str()) && std::strncmp(name.c_str(), cut, 8) < 0) RemoveAt(fd, name.c_str());
  }
  close(fd);
}

int CFileMonitorLabor::fGetPathInfo(const char* fileName, unsigned int* count, unsigned int* kilobytes) {
  *count = 0;
  *kilobytes = 0;
  const std::string runner = fBinPath("../../utils/ETC/Runto");
  std::string out;
  int status = -1;
  if (access(runner.c_str(), X_OK) == 0) {
    char limit[16];
    std::snprintf(limit, sizeof(limit), "%d", kTotalsLimit);
    status = RunCollect({runner, limit, fBinPath("shell/filemonitor.sh"), fileName}, &out);
  }
  if (status < 0) {
    FM_LOGE("popen failed[%s].", fileName);
    unsigned long long files = 0, bytes = 0;
    fgFileMonWalk(fileName, m_nDepthLimit, &files, &bytes);
    *count = static_cast<unsigned int>(files);
    *kilobytes = static_cast<unsigned int>(bytes / 1024);
    return 2;
  }
  if (status == 124) {
    FM_LOGE("filemonitor.sh stopped for time[%s].", fileName);
    return 0;
  }
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    const size_t bar = line.find('|');
    if (bar != std::string::npos) {
      *count = static_cast<unsigned int>(std::strtoul(line.c_str(), nullptr, 10));
      *kilobytes = static_cast<unsigned int>(std::strtoul(line.c_str() + bar + 1, nullptr, 10));
      break;
    }
    start = end + 1;
  }
  return 1;
}

namespace {

struct Walk {
  std::vector<std::string> parts;  // the path's components, each a wildcard pattern
  int depthLimit;
  unsigned long long files = 0;
  unsigned long long bytes = 0;
};

// Walks the directory dir (its path ending in "/") whose entries are at depth; part is the
// index of the component its entries must match (parts.size(): below the path, all count).
void WalkDir(Walk* walk, const std::string& dir, size_t part, int depth) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    if (g_nPrint == 1) std::fprintf(stderr, "%s directory open error : %s\n", dir.c_str(), std::strerror(errno));
    return;
  }
  std::string path = dir;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (part < walk->parts.size() && fnmatch(walk->parts[part].c_str(), e->d_name, 0) != 0) continue;
    path.resize(dir.size());
    path += e->d_name;
    if (depth > walk->depthLimit) {
      if (g_nPrint == 1) std::fprintf(stderr, "%s is depth(%d) over!!\n", path.c_str(), depth);
      continue;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      if (g_nPrint == 1) std::fprintf(stderr, "%s stat call error : %s\n", path.c_str(), std::strerror(errno));
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      WalkDir(walk, path + "/", part < walk->parts.size() ? part + 1 : part, depth + 1);
    } else if (part + 1 >= walk->parts.size()) {
      ++walk->files;
      walk->bytes += static_cast<unsigned long long>(st.st_size);
      if (g_nPrint == 1) {
        std::fprintf(stderr, "%d %d %llu %llu %d %s\n", depth, walk->depthLimit, walk->files,
                     static_cast<unsigned long long>(st.st_size), static_cast<int>(part), path.c_str());
      }
    }
  }
  closedir(d);
}

}  // namespace

void fgFileMonWalk(const std::string& dir, int depthLimit, unsigned long long* count, unsigned long long* bytes) {
  Walk walk;
  walk.depthLimit = depthLimit;
  size_t start = 0;
  while (start < dir.size()) {
    size_t slash = dir.find('/', start);
    if (slash == std::string::npos) slash = dir.size();
    if (slash > start) walk.parts.push_back(dir.substr(start, slash - start));
    start = slash + 1;
  }
  WalkDir(&walk, "/", 0, 2);
  *count = walk.files;
  *bytes = walk.bytes;
  if (g_nPrint == 1) {
    std::printf("%s ==> total count : %llu, size : %llu GBytes, %llu Bytes\n", dir.c_str(), walk.files,
                walk.bytes >> 30, walk.bytes & ((1ULL << 30) - 1));
  }
}
