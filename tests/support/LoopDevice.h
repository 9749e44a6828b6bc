// Test helpers for live disk checks: loop16 over a sparse scratch file, direct 4 KiB reads and
// writes on it at a steady pace, and iostat's report rows.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace livedisk {

using Clock = std::chrono::steady_clock;

// loop16 over a sparse scratch file of size bytes for the life of the object: made through
// /dev/loop-control when it is missing, left alone (the check skips) when it is bound already,
// detached and removed again at the end.
class Loop16 {
 public:
  explicit Loop16(const std::string& backing, off_t size = 64 << 20) {
    m_nCtl = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (m_nCtl < 0) {
      m_strWhy = "cannot open /dev/loop-control: " + std::string(std::strerror(errno));
      return;
    }
    if (ioctl(m_nCtl, LOOP_CTL_ADD, 16) == 16) {
      m_bMade = true;
    } else if (errno != EEXIST) {
      m_strWhy = "loop16 cannot be made: " + std::string(std::strerror(errno));
      return;
    }
    // devtmpfs makes the node soon after the device exists.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(3);
    while ((m_nDev = open("/dev/loop16", O_RDWR | O_CLOEXEC)) < 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (m_nDev < 0) {
      m_strWhy = "/dev/loop16 cannot be opened: " + std::string(std::strerror(errno));
      return;
    }
    struct loop_info64 info;
    std::memset(&info, 0, sizeof(info));
    if (ioctl(m_nDev, LOOP_GET_STATUS64, &info) == 0) {
      m_strWhy = "loop16 is bound already (to " + std::string(reinterpret_cast<char*>(info.lo_file_name)) +
                 "); it is left alone";
      return;
    }
    int file = open(backing.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0 || ftruncate(file, size) != 0) {
      m_strWhy = "cannot make the backing file " + backing;
      if (file >= 0) close(file);
      return;
    }
    if (ioctl(m_nDev, LOOP_SET_FD, file) != 0) {
      m_strWhy = "cannot bind loop16: " + std::string(std::strerror(errno));
      close(file);
      return;
    }
    close(file);
    m_bBound = true;
    std::memset(&info, 0, sizeof(info));
    info.lo_flags = LO_FLAGS_AUTOCLEAR;  // detached by the kernel even if the test dies
    if (ioctl(m_nDev, LOOP_SET_STATUS64, &info) != 0) {
      m_strWhy = "cannot set loop16's flags: " + std::string(std::strerror(errno));
      return;
    }
    m_bReady = true;
  }
  ~Loop16() {
    if (m_bBound) ioctl(m_nDev, LOOP_CLR_FD, 0);
    if (m_nDev >= 0) close(m_nDev);
    if (m_bMade) {
      // The detach finishes in the kernel after the last close.
      const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
      while (ioctl(m_nCtl, LOOP_CTL_REMOVE, 16) != 0 && errno == EBUSY && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (m_nCtl >= 0) close(m_nCtl);
  }
  bool ready() const { return m_bReady; }
  const std::string& why() const { return m_strWhy; }

 private:
  int m_nCtl = -1;
  int m_nDev = -1;
  bool m_bMade = false;
  bool m_bBound = false;
  bool m_bReady = false;
  std::string m_strWhy;
};

// Direct 4 KiB reads and writes on loop16, each at its own steady pace, until stopped.
class PacedIo {
 public:
  PacedIo(int readsPerSecond, int writesPerSecond) {
    m_vThreads.emplace_back([this, readsPerSecond] { Run(readsPerSecond, false); });
    m_vThreads.emplace_back([this, writesPerSecond] { Run(writesPerSecond, true); });
  }
  ~PacedIo() { Stop(); }
  void Stop() {
    m_bStop = true;
    for (auto& t : m_vThreads) {
      if (t.joinable()) t.join();
    }
  }
  long failures() const { return m_nFailures.load(); }

 private:
  void Run(int perSecond, bool write) {
    int fd = open("/dev/loop16", O_RDWR | O_DIRECT | O_CLOEXEC);
    if (fd < 0) {
      ++m_nFailures;
      return;
    }
    void* buf = nullptr;
    if (posix_memalign(&buf, 4096, 4096) != 0) {
      close(fd);
      ++m_nFailures;
      return;
    }
    std::memset(buf, write ? 0x5a : 0, 4096);
    const auto step = std::chrono::microseconds(1000000 / perSecond);
    Clock::time_point next = Clock::now();
    off_t off = write ? 0 : (32 << 20);
    while (!m_bStop.load()) {
      const ssize_t n = write ? pwrite(fd, buf, 4096, off) : pread(fd, buf, 4096, off);
      if (n != 4096) ++m_nFailures;
      off = (off + 4096 * 17) % (32 << 20) + (write ? 0 : (32 << 20));
      next += step;
      std::this_thread::sleep_until(next);
    }
    std::free(buf);
    close(fd);
  }

  std::atomic<bool> m_bStop{false};
  std::atomic<long> m_nFailures{0};
  std::vector<std::thread> m_vThreads;
};

// Reads iostat's output line by line until a line of the device; its figures by column name.
inline bool NextDeviceRow(FILE* p, std::vector<std::string>* header, std::vector<double>* values,
                          const std::string& device = "loop16") {
  char line[2048];
  while (std::fgets(line, sizeof(line), p) != nullptr) {
    std::istringstream in(line);
    std::string first;
    in >> first;
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    if (first == "Device" || first == "Device:") {
      *header = words;
    } else if (first == device) {
      values->clear();
      for (const std::string& v : words) values->push_back(std::atof(v.c_str()));
      return values->size() == header->size();
    }
  }
  return false;
}

inline double Column(const std::vector<std::string>& header, const std::vector<double>& values, const char* name) {
  for (size_t i = 0; i < header.size(); ++i) {
    if (header[i] == name) return values[i];
  }
  ADD_FAILURE() << "iostat has no column " << name;
  return -1;
}

}  // namespace livedisk
