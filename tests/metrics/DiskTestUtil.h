// Helpers of the disk and HBA reader tests: the disk settings for one test, table rows, and
// generated counter files.
#pragma once

#include <string>
#include <vector>

#include "metrics/CMM_IO_Info.h"
#include "metrics/MetricGlobals.h"
#include "support/ManualClock.h"

namespace disktest {

const std::string F = "\x03\x1f~";
const std::string R = "\x03\x1f|";
const std::string kHeader =
    "INDEX" + F + "DISKNAME" + F + "READCNT" + F + "WRITECNT" + F + "READKB" + F + "WRITEKB" + F + "BUSY" + F;

// One table row: index, name and the five figures as the table writes them.
inline std::string Row(int index, const std::string& name, const char* readCnt, const char* writeCnt,
                       const char* readKb, const char* writeKb, const char* busy) {
  return R + std::to_string(index) + F + name + F + readCnt + F + writeCnt + F + readKb + F + writeKb + F + busy + F;
}

// Sets DISK_STR_GATHER, GTR_DISK_MAX_FLAG and DISK_GATHER_WAIT_FLAG for one test.
struct ScopedDiskFlags {
  ScopedDiskFlags(int strType, int maxCount = 20, int wait = 0) {
    g_nDiskStrType = strType;
    g_nDiskMaxGatherCnt = maxCount;
    g_nDiskWaitFlag = wait;
  }
  ~ScopedDiskFlags() {
    g_nDiskStrType = 0;
    g_nDiskMaxGatherCnt = 20;
    g_nDiskWaitFlag = 0;
  }
};

// A 6.x diskstats line.
inline std::string StatLine(int major, int minor, const std::string& name, unsigned long long reads,
                            unsigned long long readSectors, unsigned long long writes,
                            unsigned long long writeSectors, unsigned long long ioTicks) {
  return std::to_string(major) + " " + std::to_string(minor) + " " + name + " " + std::to_string(reads) + " 0 " +
         std::to_string(readSectors) + " 0 " + std::to_string(writes) + " 0 " + std::to_string(writeSectors) +
         " 0 0 " + std::to_string(ioTicks) + " 0 0 0 0 0 0 0\n";
}

// Diskstats of n whole disks (sd-style names, minors 0, 16, 32, ...) whose counters are the
// pass number times their own step, so that each disk gets its own rates and busy figure.
inline std::string ManyDisks(int n, int pass) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    const unsigned long long k = static_cast<unsigned long long>(pass);
    const unsigned long long step = static_cast<unsigned long long>(i + 1);
    text += StatLine(8 + i / 16, (i % 16) * 16, "disk" + std::to_string(i), k * step, k * step * 8, k * 2 * step,
                     k * step * 16, k * ((i * 37) % 1000));
  }
  return text;
}

// A command-scheduler hand-off that records the last job for the scope of a test.
struct ScopedCmdRecorder {
  ScopedCmdRecorder() {
    Key().clear();
    Command().clear();
    g_pfnCmdSave = &Save;
  }
  ~ScopedCmdRecorder() { g_pfnCmdSave = nullptr; }
  static std::string& Key() {
    static std::string key;
    return key;
  }
  static std::string& Command() {
    static std::string command;
    return command;
  }
  static int Save(const char* key, const char* command) {
    Key() = key;
    Command() = command;
    return 1;
  }
};

// The records of the last list-mode pass.
inline std::vector<ST_DISKIO_T> Records(CMM_IO_Info* io) {
  std::vector<ST_DISKIO_T> out;
  while (ST_DISKIO_T* r = io->fMGetIoStatNext()) out.push_back(*r);
  return out;
}

}  // namespace disktest
