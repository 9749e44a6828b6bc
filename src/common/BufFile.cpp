// Data-buffer files: scan of the family's files, choice of the current file, rollover with
// deletion of the oldest file, and the append of one record.
#include "common/BufFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "common/Clock.h"
#include "common/LogCall.h"

int g_nDataBufferSaveMaxSize = 1;

namespace {

const char kBufferDir[] = "../buffer";
const char kMark[] = "\x03\x1f^";
const char kRecordEnd[] = "\x03\x1f]\n";

// One file family: its tag, its limits and the lock that makes each call one step.
struct BufFamily {
  const char* tag;
  const char* unlinkText;
  // A file is full when its size is above this.
  long long (*fileLimit)();
  // The oldest file goes when all files of the family hold this much together.
  bool (*totalReached)(long long sum);
  std::mutex lock;
  std::string record;  // reused record buffer, under lock
};

long long BufTotal() { return static_cast<long long>(g_nDataBufferSaveMaxSize) << 20; }

BufFamily g_stBufFamily{"BUF", "unlinkfile [%s]", [] { return BufTotal() / 5; },
                        [](long long sum) { return sum >= BufTotal(); }, {}, {}};
BufFamily g_stNBufFamily{"BUNF", "unlinkfile BUNF[%s]", [] { return 300000LL; },
                         [](long long sum) { return sum > 1499999LL; }, {}, {}};

bool MtimeAfter(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// What the scan of "../buffer" found for one family.
struct BufScan {
  bool seen = false;
  char newest[512] = "";
  char oldest[512] = "";
  struct timespec newestTime {};
  struct timespec oldestTime {};
  long long total = 0;
};

// Looks at every entry whose name holds the tag. 1, or 0 when the directory can't be opened.
int ScanFamily(const BufFamily& fam, BufScan* scan) {
  DIR* dir = ::opendir(kBufferDir);
  if (dir == nullptr) {
    ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_UNI_LIB, "buffer dir open fail");
    return 0;
  }
  char path[512];
  while (struct dirent* ent = ::readdir(dir)) {
    if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
    if (std::strstr(ent->d_name, fam.tag) == nullptr) continue;
    std::snprintf(path, sizeof(path), "%s/%s", kBufferDir, ent->d_name);
    struct stat st;
    if (::stat(path, &st) != 0) {
      // What was seen so far counts.
      ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_UNI_LIB, "stat failed1");
      break;
    }
    // Of equal times the first seen stays.
    if (!scan->seen || MtimeAfter(st.st_mtim, scan->newestTime)) {
      std::snprintf(scan->newest, sizeof(scan->newest), "%s", path);
      scan->newestTime = st.st_mtim;
    }
    if (!scan->seen || MtimeAfter(scan->oldestTime, st.st_mtim)) {
      std::snprintf(scan->oldest, sizeof(scan->oldest), "%s", path);
      scan->oldestTime = st.st_mtim;
    }
    scan->seen = true;
    scan->total += st.st_size;
  }
  ::closedir(dir);
  return 1;
}

// The file after current: the path up to its first "_", then "_<n+1>.buf" with n the number
// after that "_"; the day's first file when n+1 reaches 100, or when the name has no "_".
void NextFileName(const char* current, const char* firstOfDay, char* out, size_t size) {
  const char* under = std::strchr(current, '_');
  long number = under != nullptr ? std::strtol(under + 1, nullptr, 10) : 0;
  if (under == nullptr || number + 1 >= 100) {
    std::snprintf(out, size, "%s", firstOfDay);
    return;
  }
  std::snprintf(out, size, "%.*s_%ld.buf", static_cast<int>(under - current), current, number + 1);
}

int BufWrite(BufFamily& fam, const char* oid, const char* value) {
  std::lock_guard<std::mutex> hold(fam.lock);
  const time_t now = fgClockNow();
  struct tm local;
  ::localtime_r(&now, &local);
  char today[48];  // room for any year the clock can give
  std::snprintf(today, sizeof(today), "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  char firstOfDay[512];
  std::snprintf(firstOfDay, sizeof(firstOfDay), "%s/%s-%s_1.buf", kBufferDir, today, fam.tag);

  BufScan scan;
  if (ScanFamily(fam, &scan) == 0) return 0;

  char current[512];
  if (scan.seen && std::strstr(scan.newest, today) != nullptr) {
    std::snprintf(current, sizeof(current), "%s", scan.newest);
  } else {
    std::snprintf(current, sizeof(current), "%s", firstOfDay);
  }

  struct stat st;
  if (::stat(current, &st) != 0) {
    ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_UNI_LIB, "stat failed2");
  } else if (st.st_size > fam.fileLimit()) {
    char next[512];
    NextFileName(current, firstOfDay, next, sizeof(next));
    std::snprintf(current, sizeof(current), "%s", next);
    if (scan.seen && fam.totalReached(scan.total)) {
      ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_UNI_LIB, fam.unlinkText, scan.oldest);
      ::unlink(scan.oldest);
    }
  }

  const int fd = ::open(current, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_UNI_LIB, "buf file open fail [%s]", current);
    return -1;
  }
  std::string& rec = fam.record;
  rec.clear();
  rec += std::to_string(static_cast<long long>(now));
  rec += kMark;
  rec += oid != nullptr ? oid : "";
  rec += kMark;
  rec += value != nullptr ? value : "";
  rec += kMark;
  rec += kRecordEnd;
  // One write of the whole record on an append descriptor: no other writer's bytes can land
  // inside it. A short write is a failure, not a record.
  ssize_t n;
  do {
    n = ::write(fd, rec.data(), rec.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n != static_cast<ssize_t>(rec.size())) {
    ORV_LOGE(LOG_MOD_UNI, LOG_ITEM_UNI_LIB, "buf file write fail [%s]", current);
    return -1;
  }
  return 1;
}

}  // namespace

int fgBufFileWrite(const char* /*category*/, const char* oid, const char* value) {
  return BufWrite(g_stBufFamily, oid, value);
}

int fgNBufFileWrite(const char* /*category*/, const char* oid, const char* value) {
  return BufWrite(g_stNBufFamily, oid, value);
}
