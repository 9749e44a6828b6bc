// The status-file record: whole-record writes through a temporary file and rename.
#include "common/StatusFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "common/FileIo.h"

int BFileWrite(const char* path, int pid, int status, const char* ttyName) {
  if (path == nullptr) return -1;
  unsigned char record[D_STATUS_RECORD_SIZE] = {};
  int32_t p = pid;
  int32_t s = status;
  std::memcpy(record, &p, 4);
  std::memcpy(record + 4, &s, 4);
  if (ttyName != nullptr) {
    // The text is cut at 255 bytes so the field always ends with a zero byte.
    std::memcpy(record + 8, ttyName, strnlen(ttyName, D_STATUS_TTY_SIZE - 1));
  }
  return fgReplaceFile(path, ".tmp", record, sizeof record, 0600, false, false) == 1 ? 1 : -1;
}

int BFileRead(const char* path, int* pid, int* status, char* ttyName) {
  if (path == nullptr || pid == nullptr || status == nullptr || ttyName == nullptr) return -1;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  unsigned char record[D_STATUS_RECORD_SIZE];
  ssize_t got = fgReadFull(fd, record, sizeof record);
  ::close(fd);
  if (got >= 4) {
    int32_t p;
    std::memcpy(&p, record, 4);
    *pid = p;
  }
  if (got >= 8) {
    int32_t s;
    std::memcpy(&s, record + 4, 4);
    *status = s;
  }
  if (got < D_STATUS_RECORD_SIZE) return -1;
  std::memcpy(ttyName, record + 8, D_STATUS_TTY_SIZE);
  return 1;
}
