// Inventory table file lines (see InvFile.h).
#include "metrics/InvFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int fgReadInvLine(const char* path, const char* marker, std::string* buf, std::string* line, int* err) {
  line->clear();
  // Read here rather than by CSSUtil::fFile2Str, which tells no open failure from an empty
  // file, and no errno.
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    return INV_LINE_OPEN_FAILED;
  }
  buf->clear();
  size_t got = 0;
  for (;;) {
    if (got == buf->size()) buf->resize(got < 4096 ? 8192 : 2 * got);
    ssize_t n = read(fd, &(*buf)[got], buf->size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      close(fd);
      buf->clear();
      return INV_LINE_OPEN_FAILED;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  buf->resize(got);
  if (got == 0) return INV_LINE_EMPTY;
  const char* p = buf->data();
  const char* end = p + buf->size();
  while (p < end) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (eol == nullptr) break;  // not complete
    bool lower = false;
    for (const char* q = p; q < eol && !lower; ++q) lower = *q >= 'a' && *q <= 'z';
    if (lower) {
      line->assign(p, static_cast<size_t>(eol - p));
      if (line->find(marker) != std::string::npos) return INV_LINE_OK;
      line->clear();
      return INV_LINE_NO_CONTENTS;
    }
    p = eol + 1;
  }
  return INV_LINE_NO_CONTENTS;
}

int fgReadInvTable(const char* path, const char* marker, std::string* buf, std::string* table, int* err) {
  std::string line;
  const int r = fgReadInvLine(path, marker, buf, &line, err);
  if (r != INV_LINE_OK) return r;
  const size_t bar = line.find('|');
  if (bar == std::string::npos) return INV_LINE_NO_TABLE;
  table->assign(line, bar + 1, std::string::npos);
  return INV_LINE_OK;
}

void fgInvLineText(int result, int err, char* out, size_t size) {
  switch (result) {
    case INV_LINE_OPEN_FAILED: std::snprintf(out, size, "fopen failed(%d)", err); break;
    case INV_LINE_EMPTY: std::snprintf(out, size, "inv file size zero"); break;
    case INV_LINE_NO_TABLE: std::snprintf(out, size, "inv not contents"); break;
    default: std::snprintf(out, size, "fgets not contents"); break;
  }
}
