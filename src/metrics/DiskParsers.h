// Pure parsers and rules of the disk I/O reader: lines of /proc/diskstats (2.6 and later) and
// of the extended /proc/partitions (2.4), which disks a line reports, lines of the partition
// table that the device scan reads, the disk_ lines of a 2.2 /proc/stat, and the rates between
// two samples of a disk's counters. None touches a file; a line is never read past its length.
#pragma once

#include <cstddef>
#include <vector>

// Layouts of a disk counter line.
enum { DISK_LAYOUT_24 = 1, DISK_LAYOUT_26 = 2 };

// Values a complete counter line gives: major, minor, name and ten counters.
#define DISK_LINE_VALUES 13

// One counter line. The name points into the parsed text (not terminated there).
struct ST_DISK_LINE {
  int m_nMajor;
  int m_nMinor;
  const char* m_pName;
  size_t m_nNameLen;
  unsigned long long m_ulReads;          // reads completed
  unsigned long long m_ulReadsMerged;
  unsigned long long m_ulReadSectors;    // 512-byte sectors read
  unsigned long long m_ulReadTicks;      // milliseconds spent reading
  unsigned long long m_ulWrites;         // writes completed
  unsigned long long m_ulWritesMerged;
  unsigned long long m_ulWriteSectors;
  unsigned long long m_ulWriteTicks;
  unsigned long long m_ulIoTicks;        // milliseconds with I/O in flight
  unsigned long long m_ulTimeInQueue;    // weighted milliseconds
};

// Parses one line (len bytes, no newline needed) of the given layout: 2.6 "major minor name"
// then reads, reads merged, sectors read, read time, writes, writes merged, sectors written,
// write time, I/O in flight (not kept), I/O time and weighted time, each counter a 64-bit
// number; 2.4 has the block count between minor and name (not kept). Returns how many of the
// 13 values were read before the first missing or malformed field (a number too large for
// 64 bits is malformed); 0 for a blank line. Fields past the 13 values are ignored.
int fgParseDiskLine(const char* line, size_t len, int layout, ST_DISK_LINE* out);

// 1 when the name is a whole NVMe namespace: "nvme", digits, "n", digits, nothing more.
int fgIsWholeNvme(const char* name, size_t len);

// The whole-disk rule of the counter lines and the device scan: a name beginning with "nvme"
// counts only as a whole namespace, whatever its minor number (partitions and controller
// paths such as nvme0c0n1 never count); any other name counts on minor 0 or a multiple of 16.
int fgDiskMinorTaken(const char* name, size_t len, int minor);

// 1 when a counter line reports its disk: a complete line's name must not contain "dm-" or
// "sddlma" (on 2.6 nor begin with "sr" or "md"), and the whole-disk rule must hold. Lines that read
// fewer than 13 values are judged by the whole-disk rule alone (the caller does not report
// them either way).
int fgDiskLineTaken(const ST_DISK_LINE& line, int values, int layout);

// One line of the partition table as the device scan reads it. A line holding "rio" is read
// as "major minor blocks name" followed by five columns and a tenth; any other line as
// "major minor blocks name".
struct ST_DEV_SCAN_LINE {
  int m_nRio;                    // 1 for the "rio" form
  int m_nMajor;                  // not read in the "rio" form
  int m_nMinor;
  unsigned long long m_ulBlocks; // 1-KB blocks
  char m_strName[64];
  unsigned long long m_ulTenth;  // the tenth column of the "rio" form
};

// Parses a device-scan line: returns the values read as the scan counts them (plain form:
// major, minor, blocks, name; "rio" form: minor, blocks, name, tenth column), stopping at the
// first missing or malformed one. A name of 64 characters or more is malformed.
int fgParseDevScanLine(const char* line, size_t len, ST_DEV_SCAN_LINE* out);

// 1 when the device scan takes the line: it read a name (plain form: all 4 values; "rio" form:
// 3 or 4), the size is at least 1,000,000 blocks (block count / 1000 >= 1000), the whole-disk
// rule holds, and a complete "rio" line's tenth column is not 0.
int fgDevScanTaken(const ST_DEV_SCAN_LINE& line, int values);

// The four per-disk counter lines of a 2.2 /proc/stat ("disk_rio", "disk_wio", "disk_rblk",
// "disk_wblk" at the start of a line), each as its numbers left to right.
struct ST_STAT_DISK22 {
  std::vector<unsigned long long> m_vRio;
  std::vector<unsigned long long> m_vWio;
  std::vector<unsigned long long> m_vRblk;
  std::vector<unsigned long long> m_vWblk;
};

// Parses the disk_ lines of /proc/stat text. Returns 1 when all four were found, else 0.
int fgParseStatDisk22(const char* text, ST_STAT_DISK22* out);

// A 2.2 /proc/partitions line "major minor blocks name": 1 with the block count and the name
// (pointing into the line), 0 for any other line.
int fgParsePartitions22Line(const char* line, size_t len, unsigned long long* blocks, const char** name,
                            size_t* nameLen);

// A disk's counters of one sample: sectors (or 2.2 blocks) read and written, reads and writes
// completed, milliseconds doing I/O.
struct ST_DISK_COUNTERS {
  unsigned long long l_ulRead_B;
  unsigned long long l_ulWrite_B;
  unsigned long long l_ulRead_N;
  unsigned long long l_ulWrite_N;
  unsigned long long l_lTick;
};

// Slots of a disk's rates.
enum { DISK_READCNT = 0, DISK_WRITECNT, DISK_READKB, DISK_WRITEKB, DISK_BUSY, DISK_RATES };

// Rates between two samples over elapsed seconds (above 0): reads and writes per second,
// kilobytes read and written per second (the block counts times kbPerBlock: 0.5 for sectors,
// 1 for the 2.2 blocks) and, with busy set, the percent of the interval with I/O in flight,
// at most 100. A counter that went down (or stood still) gives 0 for its rate, the busy
// figure 0 when the I/O time went down.
void fgDiskRates(const ST_DISK_COUNTERS& now, const ST_DISK_COUNTERS& old, double elapsed, double kbPerBlock,
                 int busy, double out[DISK_RATES]);
