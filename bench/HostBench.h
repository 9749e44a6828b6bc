// What the host reader and labor benchmarks share: a clock that steps 5 seconds at every read,
// the text of a /proc/net/dev of n interfaces, and an fc_host tree of n ports under a root (port name, the four "0x" statistics counters
// and an online port state for each).
#pragma once

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/Clock.h"

// A clock that moves 5 seconds at every read, so every pass measures a 5-second interval; its
// sleeps return at once.
class StepClock : public CClockSource {
 public:
  void now(struct timeval* tv) override {
    m_us += 5000000;
    tv->tv_sec = static_cast<time_t>(m_us / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(m_us % 1000000);
  }
  void sleepUs(long) override {}

 private:
  long long m_us = 1700000000LL * 1000000LL;
};

// /proc/net/dev listing the loopback and n interfaces bnch0, bnch1, ...; pass p grows every
// counter (interface i by p times a step proportional to i + 1).
inline std::string NetDevText(int n, unsigned long long pass) {
  std::string text =
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
      "carrier compressed\n    lo: 1524360   14522    0    0    0     0          0         0  1524360   14522    0 "
      "   0    0     0       0          0\n";
  char line[512];
  for (int i = 0; i < n; ++i) {
    unsigned long long k = static_cast<unsigned long long>(i) + 1;
    std::snprintf(line, sizeof(line), " bnch%d: %llu %llu %llu 0 0 0 0 %llu %llu %llu %llu 0 0 %llu 0 0\n", i,
                  5000000000ULL + pass * 1250000ULL * k, 80000000ULL + pass * 1000ULL * k, pass % 7, pass * 3 % 11,
                  9000000000ULL + pass * 2500000ULL * k, 90000000ULL + pass * 2000ULL * k, pass % 5, pass % 3);
    text += line;
  }
  return text;
}

// The files of one port the reader's pass reads, relative to its folder.
inline const char* const kHbaFiles[] = {"port_name",
                                        "statistics/fcp_input_megabytes",
                                        "statistics/fcp_output_megabytes",
                                        "statistics/fcp_input_requests",
                                        "statistics/fcp_output_requests",
                                        "port_state"};

// Writes root/sys/class/fc_host/host0 ... host<n-1>; aborts when a file can't be written.
inline void WriteHbaTree(const std::string& root, int n) {
  auto write = [](const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  };
  std::string dir = root + "/sys";
  mkdir(dir.c_str(), 0755);
  mkdir((dir += "/class").c_str(), 0755);
  mkdir((dir += "/fc_host").c_str(), 0755);
  for (int i = 0; i < n; ++i) {
    const std::string port = dir + "/host" + std::to_string(i);
    mkdir(port.c_str(), 0755);
    mkdir((port + "/statistics").c_str(), 0755);
    char wwn[64];
    std::snprintf(wwn, sizeof(wwn), "0x2000%012x\n", i);
    write(port + "/port_name", wwn);
    write(port + "/port_state", "Online\n");
    for (int f = 1; f < 5; ++f) write(port + "/" + kHbaFiles[f], "0x" + std::to_string(1000 + i * f) + "\n");
  }
}
