// The FTP client's transfers: one file or listing through a data connection, the single
// commands, and the upload and download of folder trees.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/FileIo.h"
#include "tools/shared/FtpClient.h"

namespace {

ssize_t fReadSome(int fd, char* p, size_t n) {
  for (;;) {
    const ssize_t r = ::read(fd, p, n);
    if (r >= 0 || errno != EINTR) return r;
  }
}

// The transfer behind FtpXfer and FtpXfer2. bytes, timeoutFlag and count may be null. count:
// the lines (ASCII) or blocks (image) received.
int fTransfer(const char* localfile, const char* path, NetBuf* nControl, int kind, char type, unsigned long long* bytes,
              int* timeoutFlag, int* count) {
  if (bytes != nullptr) *bytes = 0;
  if (count != nullptr) *count = 0;
  if (nControl == nullptr) return 0;
  const bool storing = kind == FTPLIB_FILE_WRITE;
  int local = storing ? 0 : 1;
  if (localfile != nullptr) {
    // A file written from what a server sends is never reached through a symbolic link.
    local = storing ? ::open(localfile, O_RDONLY | O_CLOEXEC)
                    : ::open(localfile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (local < 0) {
      std::snprintf(nControl->response, sizeof(nControl->response), "%s\n", std::strerror(errno));
      std::fprintf(stderr, "FtpXfer: fopen fail()!!...%s\n", std::strerror(errno));
      return 0;
    }
  }
  NetBuf* data = nullptr;
  if (FtpAccess(path, kind, type, nControl, &data) != 1) {
    std::fprintf(stderr, "FtpXfer: FtpAccess() fail!!...%s", nControl->response);
    if (localfile != nullptr) ::close(local);
    return 0;
  }
  char block[D_FTP_BUFSIZ];
  bool failed = false;
  bool lineOpen = false;  // ASCII listing: the last piece read did not end its line
  for (;;) {
    // The deadline holds for a transfer that never has to wait, too.
    if (data->deadlineUs > 0 && fgClockMonoUs() >= data->deadlineUs) data->timedOut = nControl->timedOut = 1;
    if (data->timedOut && timeoutFlag != nullptr) *timeoutFlag = 1;
    if (data->timedOut || (timeoutFlag != nullptr && *timeoutFlag == 1)) {
      std::fputs(storing ? "ftp put timed out...!!\n" : "ftp timed out...!!\n", stderr);
      failed = true;
      break;
    }
    if (storing) {
      const ssize_t l = fReadSome(local, block, sizeof(block));
      if (l == 0) break;
      if (l < 0) {
        std::perror("localfile read");
        failed = true;
        break;
      }
      const int c = FtpWrite(block, static_cast<int>(l), data);
      if (c > 0 && bytes != nullptr) *bytes += static_cast<unsigned long long>(c);
      if (c != l) {
        std::printf("short write: passed %d, wrote %d\n", static_cast<int>(l), c);
        if (data->timedOut && timeoutFlag != nullptr) *timeoutFlag = 1;
        failed = true;
        break;
      }
    } else {
      const int l = FtpRead(block, static_cast<int>(sizeof(block)), data);
      if (l == 0) break;
      if (l < 0) {
        if (data->timedOut && timeoutFlag != nullptr) *timeoutFlag = 1;
        failed = true;
        break;
      }
      if (fgWriteFull(local, block, static_cast<size_t>(l)) != 1) {
        std::perror("localfile write");
        failed = true;
        break;
      }
      if (bytes != nullptr) *bytes += static_cast<unsigned long long>(l);
      if (count != nullptr) {
        if (type == FTPLIB_IMAGE || !lineOpen) ++*count;
        lineOpen = type == FTPLIB_ASCII && block[l - 1] != '\n';
      }
    }
  }
  if (localfile != nullptr && ::close(local) != 0 && !storing) {
    std::perror("localfile write");
    failed = true;
  }
  FtpClose(data);
  if (failed) {
    // The server's answer to the cut transfer keeps the replies in step; it does not count.
    if (!nControl->timedOut) readresp('2', nControl);
    return 0;
  }
  return readresp('2', nControl);
}

}  // namespace

int FtpXfer(const char* localfile, const char* path, NetBuf* nControl, int kind, char type, unsigned long long* bytes,
            int* timeoutFlag) {
  return fTransfer(localfile, path, nControl, kind, type, bytes, timeoutFlag, nullptr);
}

int FtpPut(const char* localfile, const char* path, char type, NetBuf* nControl, unsigned long long* bytes,
           int* timeoutFlag) {
  return FtpXfer(localfile, path, nControl, FTPLIB_FILE_WRITE, type, bytes, timeoutFlag);
}

int FtpGet(const char* localfile, const char* path, char type, NetBuf* nControl, unsigned long long* bytes,
           int* timeoutFlag) {
  return FtpXfer(localfile, path, nControl, FTPLIB_FILE_READ, type, bytes, timeoutFlag);
}

int FtpXfer2(void* /*list*/, const char* localfile, const char* path, NetBuf* nControl, int kind, char type,
             int* count) {
  return fTransfer(localfile, path, nControl, kind, type, nullptr, nullptr, count);
}

int FtpNlst(const char* outputfile, const char* path, NetBuf* nControl) {
  return FtpXfer(outputfile, path, nControl, FTPLIB_DIR, FTPLIB_ASCII, &g_ulTransSize, &g_nTimeoutFlag);
}

int FtpDir(const char* outputfile, const char* path, NetBuf* nControl) {
  return FtpXfer(outputfile, path, nControl, FTPLIB_DIR_VERBOSE, FTPLIB_ASCII, &g_ulTransSize, &g_nTimeoutFlag);
}

int FtpNlst2(void* list, int* count, const char* outputfile, const char* path, NetBuf* nControl) {
  return FtpXfer2(list, outputfile, path, nControl, FTPLIB_DIR, FTPLIB_ASCII, count);
}

int FtpDir2(void* list, int* count, const char* outputfile, const char* path, NetBuf* nControl) {
  return FtpXfer2(list, outputfile, path, nControl, FTPLIB_DIR_VERBOSE, FTPLIB_ASCII, count);
}

int FtpSite(const char* cmd, NetBuf* nControl) {
  return cmd != nullptr ? FtpSendCmd(std::string("SITE ") + cmd, '2', nControl) : 0;
}

int FtpMkdir(const char* path, NetBuf* nControl) {
  return path != nullptr ? FtpSendCmd(std::string("MKD ") + path, '2', nControl) : 0;
}

int FtpChdir(const char* path, NetBuf* nControl) {
  return path != nullptr ? FtpSendCmd(std::string("CWD ") + path, '2', nControl) : 0;
}

int FtpRmdir(const char* path, NetBuf* nControl) {
  return path != nullptr ? FtpSendCmd(std::string("RMD ") + path, '2', nControl) : 0;
}

int FtpRename(const char* src, const char* dst, NetBuf* nControl) {
  if (src == nullptr || dst == nullptr || nControl == nullptr) return 0;
  // Both names are looked at before the first command goes out.
  if (std::strpbrk(dst, "\r\n") != nullptr) {
    std::snprintf(nControl->response, sizeof(nControl->response), "Argument refused: it holds a line break\n");
    return 0;
  }
  if (FtpSendCmd(std::string("RNFR ") + src, '3', nControl) != 1) return 0;
  return FtpSendCmd(std::string("RNTO ") + dst, '2', nControl);
}

int FtpDelete(const char* fnm, NetBuf* nControl) {
  return fnm != nullptr ? FtpSendCmd(std::string("DELE ") + fnm, '2', nControl) : 0;
}

int FtpPassive(NetBuf* nControl) { return FtpSendCmd("PASSIVE", '2', nControl); }

int FtpQuit(NetBuf* nControl) {
  if (nControl == nullptr || nControl->dir != FTPLIB_CONTROL) return 0;
  const int ok = FtpSendCmd("QUIT", '2', nControl);
  FtpRelease(nControl);
  return ok;
}

int FtpPutDir(const char* localDir, const char* remoteDir, NetBuf* nControl, unsigned long long* total,
              int* timeoutFlag) {
  if (localDir == nullptr || remoteDir == nullptr || nControl == nullptr) return 0;
  DIR* dir = ::opendir(localDir);
  if (dir == nullptr) {
    std::perror("opendir");
    return 0;
  }
  int result = 1;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (timeoutFlag != nullptr && *timeoutFlag == 1) {
      std::printf("ftp put dir timed out ...\n");
      result = 0;
      break;
    }
    const std::string local = std::string(localDir) + "/" + e->d_name;
    const std::string remote = std::string(remoteDir) + "/" + e->d_name;
    // lstat: a symbolic link is neither followed into another tree nor sent.
    struct stat st;
    if (::lstat(local.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (FtpMkdir(remote.c_str(), nControl) != 1) {
        std::printf("FTP Mkdir Fail ...[%s]\n", remote.c_str());
        result = 0;
        break;
      }
      if (FtpPutDir(local.c_str(), remote.c_str(), nControl, total, timeoutFlag) != 1) {
        result = 0;
        break;
      }
    } else if (S_ISREG(st.st_mode)) {
      unsigned long long bytes = 0;
      const int ok = FtpPut(local.c_str(), remote.c_str(), FTPLIB_IMAGE, nControl, &bytes, timeoutFlag);
      if (total != nullptr) *total += bytes;
      if (ok != 1) {
        std::printf("ftp put fail...%s\n", local.c_str());
        result = 0;
        break;
      }
    }
  }
  ::closedir(dir);
  return result;
}

int FtpGetDir(const char* remoteDir, const char* localDir, NetBuf* nControl, unsigned long long* total,
              int* timeoutFlag) {
  if (remoteDir == nullptr || localDir == nullptr || nControl == nullptr) return 0;
  const std::string listFile = std::string(localDir) + "/.dir_list";
  int lines = 0;
  if (FtpDir2(nullptr, &lines, listFile.c_str(), remoteDir, nControl) != 1) {
    ::unlink(listFile.c_str());
    return 0;
  }
  // The listing is read whole and its file removed before anything is retrieved, so a remote
  // file of the same name cannot overwrite it while it is read.
  std::string listing;
  const int fd = ::open(listFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    char block[D_FTP_BUFSIZ];
    ssize_t n = 0;
    while ((n = fReadSome(fd, block, sizeof(block))) > 0) listing.append(block, static_cast<size_t>(n));
    ::close(fd);
  }
  ::unlink(listFile.c_str());
  size_t at = 0;
  while (at < listing.size()) {
    size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    std::string line = listing.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.empty() || line[0] == '.') continue;
    const size_t blank = line.find_last_of(" \t");
    const std::string name = blank == std::string::npos ? line : line.substr(blank + 1);
    // A name is one entry of the folder: "." and ".." and anything with a "/" would lead the
    // download out of the local folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) continue;
    const std::string local = std::string(localDir) + "/" + name;
    const std::string remote = std::string(remoteDir) + "/" + name;
    if (line[0] == 'd') {
      if (::mkdir(local.c_str(), 0700) != 0) {
        if (errno != EEXIST) {
          std::printf("mkdir fail...[%s]:%s\n", local.c_str(), std::strerror(errno));
          continue;
        }
        std::printf("already exist ... [%s]\n", local.c_str());
        // Only a real folder is entered, never a symbolic link to somewhere else.
        struct stat st;
        if (::lstat(local.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      }
      if (FtpGetDir(remote.c_str(), local.c_str(), nControl, total, timeoutFlag) != 1) return 0;
    } else {
      unsigned long long bytes = 0;
      const int ok = FtpGet(local.c_str(), remote.c_str(), FTPLIB_IMAGE, nControl, &bytes, timeoutFlag);
      if (total != nullptr) *total += bytes;
      if (ok != 1) {
        std::printf("ftp get fail...%s\n", remote.c_str());
        return 0;
      }
    }
  }
  return 1;
}
