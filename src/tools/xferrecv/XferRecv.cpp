// xferrecv: the reception into a private temporary file beside the target, renamed into place.
#include "tools/xferrecv/XferRecv.h"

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

const char* const kLabels[] = {"server ip [%s]\n",   "server port [%s]\n",   "transfer count [%s]\n",
                               "transfer sleep [%s]\n", "transfer id [%s]\n", "transfer size [%s]\n",
                               "total size [%s]\n",  "file full name [%s]\n", "overwrite flag[%s]\n"};
const char kUsageLog[] =
    "used error : %s [server ip][server port][transfer count][transfer sleep][transfer id][transfer size]"
    "[total size][file full name][overwrite flag]\n";
const char kUsageErr[] =
    "used error : %s [server ip][server port][transfer count][transfer sleep][transfer id][transfer size]"
    "[total size][file full name][overwirte flag]\n";

// Creates the temporary file exclusively, never through a link, with the mode a new file of
// fopen would get; a leftover of a killed run under the same name is removed first.
int OpenTemp(const std::string& path) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0 && errno == EEXIST) {
    ::unlink(path.c_str());
    fd = ::open(path.c_str(), flags, 0666);
  }
  return fd;
}

}  // namespace

int fMakeDirectory(CXferSession& session, const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return 0;
  const int e = errno;
  if (e == EPERM) return 0;
  if (e != ENOENT) {
    session.fLog("open failed[%s]\n", std::strerror(e));
    return e;
  }
  // The parent: the path less its last character, cut after its last "/".
  std::string parent = path.substr(0, path.size() > 0 ? path.size() - 1 : 0);
  const size_t slash = parent.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    parent.resize(slash);
    fMakeDirectory(session, parent);
  }
  if (::mkdir(path.c_str(), 0770) != 0 && errno != EEXIST) {
    const int m = errno;
    session.fLog("mkdir failed[%s]\n", std::strerror(m));
    return m;
  }
  return 0;
}

int fgXferRecvRun(const std::string& dir, int argc, char** argv) {
  CXferSession s(dir, "xferrecv");
  XferArgs a;
  const int start = s.fStart(argc, argv, kLabels, 9, kUsageLog, kUsageErr, 8, &a);
  if (start != 1) return start < 0 ? 1 : 0;
  const int count = a.count;
  const int tsid = a.tsid;
  const long packet = a.packet;
  const unsigned long long total = std::strtoull(argv[7], nullptr, 10);
  const std::string full = a.full;
  const int overwrite = std::atoi(argv[9]);
  const std::string check = "RecvChkFile" + std::to_string(tsid);
  // The target's folder and the temporary file in it.
  const size_t slash = full.rfind('/');
  const std::string folder = slash == 0 ? "/" : full.substr(0, slash);
  const std::string temp = full.substr(0, slash + 1) + "." + full.substr(slash + 1) + ".xferrecv." + std::to_string(tsid);

  struct stat st;
  if (overwrite == 1 && ::stat(full.c_str(), &st) == 0) {
    s.fLog("file already exists[%s],Recv normal end..\n", full.c_str());
    s.fCheckFile(check, true);
    return 0;
  }
  s.fLog("fMakeDirectory result = %d\n", fMakeDirectory(s, folder));
  if (s.fConnect(a.ip, a.port) != 1) return 0;
  if (s.fSendHeader(kXferStartRecv, tsid, 0) < 0) return 0;

  const int fd = OpenTemp(temp);
  if (fd < 0) {
    const int e = errno;
    s.fSendHeader(kXferMiddle, tsid, 0);
    s.fClose();
    s.fLog("fopen failed[%s]\n", std::strerror(e));
    return 0;
  }
  s.fLog("fopen success [%s]\n", temp.c_str());

  std::vector<unsigned char> buf(kXferHeaderSize + static_cast<size_t>(packet));
  unsigned long long received = 0;
  bool writeFailed = false;
  int paced = 0;
  if (total == 0) s.fLog("send file total size is zero\n");
  while (total > 0 && received <= total) {
    const size_t got = s.fRcvBytes(buf.data(), kXferHeaderSize);
    if (got != kXferHeaderSize) {
      if (!s.fExpired()) s.fLog("fRcvData header size match failed[%zu]\n", got);
      break;
    }
    int code = 0;
    int id = 0;
    int length = 0;
    fgXferGetHeader(buf.data(), &code, &id, &length);
    if (length == 0) {
      s.fLog("RcvData body size get failed. data size invalid. size:[%d]\n", length);
      break;
    }
    if (length > packet) {
      s.fLog("RcvData failed. body longer than transfer size. header[%d],transfer size:[%ld]\n", length, packet);
      break;
    }
    const size_t body = s.fRcvBytes(buf.data() + kXferHeaderSize, static_cast<size_t>(length));
    if (body != static_cast<size_t>(length)) {
      if (!s.fExpired()) s.fLog("RcvData failed. data size invalid. header[%d],recv size:[%zu]\n", length, body);
      break;
    }
    if (paced == count) {
      paced = 0;
      fgUSleep(a.pauseUs);
    }
    ++paced;
    if (fgWriteFull(fd, buf.data() + kXferHeaderSize, body) != 1) {
      s.fLog("write failed[%s]\n", std::strerror(errno));
      writeFailed = true;
      break;
    }
    received += body;
    if (code == kXferLast) break;
  }
  const bool closed = ::close(fd) == 0;
  if (s.fExpired()) {
    // The time limit ended the exchange: no end message, no file, no check file.
    ::unlink(temp.c_str());
    s.fCheckFile(check, false);
    s.fLog("file recv failed.\n");
    return 0;
  }
  s.fSendHeader(kXferEnd, tsid, 0);
  s.fClose();

  bool ok = false;
  unsigned long long tempSize = 0;
  if (::stat(temp.c_str(), &st) == 0) tempSize = static_cast<unsigned long long>(st.st_size);
  if (closed && !writeFailed && tempSize == total) {
    if (::rename(temp.c_str(), full.c_str()) != 0) {
      s.fLog("rename failed[%s]\n", std::strerror(errno));
    } else if (::stat(full.c_str(), &st) == 0 && static_cast<unsigned long long>(st.st_size) == total) {
      s.fLog("file recv success.\n");
      s.fCheckFile(check, true);
      ok = true;
    }
  } else if (closed && !writeFailed) {
    s.fCheckFile(check, false);
    s.fLog("file recv failed. file size not equal.[%llu/%llu]\n", tempSize, total);
  }
  if (!ok) {
    ::unlink(temp.c_str());
    s.fLog("file recv failed.\n");
    s.fCheckFile(check, false);
  }
  s.fLog("Recv normal end.\n");
  return 1;
}
