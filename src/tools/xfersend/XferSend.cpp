// xfersend: the file cut into packets of the transfer size, each sent whole after its header.
#include "tools/xfersend/XferSend.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/Clock.h"
#include "common/FileIo.h"
#include "tools/shared/XferSession.h"

namespace {

const char* const kLabels[] = {"server ip [%s]\n",      "server port [%s]\n", "transfer count [%s]\n",
                               "transfer sleep [%s]\n", "transfer id [%s]\n", "transfer size [%s]\n",
                               "file full name [%s]\n"};
const char kUsage[] =
    "used error : %s [server ip][server port][transfer count][transfer sleep][transfer id][transfer size]"
    "[file full name]\n";

}  // namespace

int fgXferSendRun(const std::string& dir, int argc, char** argv) {
  CXferSession s(dir, "xfersend");
  XferArgs a;
  const int start = s.fStart(argc, argv, kLabels, 7, kUsage, kUsage, 7, &a);
  if (start != 1) return start < 0 ? 1 : 0;
  const int tsid = a.tsid;
  const char* full = a.full;
  const std::string check = "SendChkFile" + std::to_string(tsid);
  if (s.fConnect(a.ip, a.port) != 1) return 0;
  s.fLog("send1 try.\n");
  if (s.fSendHeader(kXferStartSend, tsid, 0) < 0) return 0;
  s.fLog("send1 end.\n");

  const int fd = ::open(full, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    s.fSendHeader(kXferMiddle, tsid, 0);
    s.fClose();
    s.fLog("fopen failed[%s]\n", std::strerror(e));
    return 0;
  }
  s.fLog("fopen success [%s]\n", full);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    s.fLog("stat failed[%s]\n", std::strerror(errno));
    s.fSendHeader(kXferMiddle, tsid, 0);
    s.fClose();
    ::close(fd);
    return 0;
  }
  const unsigned long long total = static_cast<unsigned long long>(st.st_size);
  const unsigned long long size = static_cast<unsigned long long>(a.packet);
  bool done = false;
  if (total == 0) {
    s.fLog("send file total size is zero\n");
    done = true;
  }
  std::vector<unsigned char> buf(kXferHeaderSize + size);
  unsigned long long sent = 0;
  int paced = 0;
  while (sent < total) {
    int code = kXferLast;
    unsigned long long length = total - sent;
    if (total > size) {
      if (sent == 0) {
        code = kXferFirst;
        length = size;
      } else if (total - sent > size) {
        code = kXferMiddle;
        length = size;
      }
    }
    const ssize_t got = fgReadFull(fd, buf.data() + kXferHeaderSize, length);
    if (got < 0 || static_cast<unsigned long long>(got) != length) {
      // The file shrank or could not be read: a short packet would corrupt the copy.
      s.fLog("read failed[%s]\n", got < 0 ? std::strerror(errno) : "file shorter than its size");
      break;
    }
    fSetHeader(buf.data(), code, tsid, static_cast<int>(length));
    const int r = s.fSendAll(buf.data(), kXferHeaderSize + length);
    if (r != 1) break;
    if (code == kXferLast) done = true;
    if (paced == a.count) {
      paced = 0;
      fgUSleep(a.pauseUs);
    }
    ++paced;
    sent += length;
  }
  ::close(fd);
  if (s.fExpired()) {
    s.fCheckFile(check, false);
    s.fLog("send faile\n");
    return 0;
  }
  s.fSendHeader(kXferEnd, tsid, 0);
  if (done && !s.fExpired()) {
    s.fLog("send success\n");
    s.fCheckFile(check, true);
  } else {
    s.fLog("send faile\n");
  }
  s.fClose();
  s.fLog("Send normal end.\n");
  return 1;
}
