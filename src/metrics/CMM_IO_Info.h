// Disk I/O reader: reads and writes per second, kilobytes per second and the busy percentage of
// every whole disk between two passes over the kernel's cumulative counters (/proc/diskstats
// from 2.6 on, the extended /proc/partitions on 2.4, the disk_ lines of /proc/stat on 2.2), as
// a result list or as a table string and a push text; the disk list of the partition table for
// the inventory; and the disk inventory file that the inventory tool writes.
#pragma once

#include <sys/time.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "metrics/CMM_INIT_Info.h"
#include "metrics/CSSList.h"
#include "metrics/CSSUtil.h"
#include "metrics/DiskParsers.h"

// One disk's result (list mode) or inventory entry.
typedef struct _ST_DISKIO {
  char l_strDEVname[1025];           // "/dev/" and the kernel's disk name
  unsigned int l_uiRead_ios;         // left 0
  unsigned int l_uiRead_ticks;       // left 0
  unsigned int l_uiWrite_ios;        // left 0
  unsigned int l_uiWrite_ticks;      // left 0
  double l_dAwait;                   // 0 from every reader
  double l_dRead_B;                  // READKB: kilobytes read per second (2.2: blocks)
  double l_dWrite_B;                 // WRITEKB
  double l_dRead_N;                  // READCNT: reads per second
  double l_dWrite_N;                 // WRITECNT
  double l_dXfer_B;                  // left 0
  double l_dXfer_N;                  // left 0
  unsigned long long l_nTotSize;     // 1-KB blocks / 1000 (inventory entries and 2.2 results)
  double l_dBusy;                    // BUSY: percent of the interval with I/O in flight
} ST_DISKIO_T;

// A disk's counters kept from the previous pass (the name is the key they are kept under).
typedef struct _ST_DISK_OLD_LIST {
  unsigned long long l_ulRead_B;
  unsigned long long l_ulWrite_B;
  unsigned long long l_ulRead_N;
  unsigned long long l_ulWrite_N;
  unsigned long long l_lTick;
} ST_DISK_OLD_LIST;

// A disk's previous counters and the name they belong to.
typedef struct _ST_DISK_SLOT {
  std::string l_strName;
  ST_DISK_OLD_LIST l_stOld;
} ST_DISK_SLOT;

// One entry of the 2.2 device-name table.
typedef struct _ST_DEV_NAME {
  char m_pstrName[1025];             // "/dev/" and the name
  char m_chIndex;                    // not used
  unsigned long long m_lTotalSize;   // 1-KB blocks
} ST_DEV_NAME_T;

// One disk of a push pass: its name (in the pass's counter text) and its five rates.
typedef struct _ST_DISKALL_LIST {
  const char* l_pName;
  size_t l_nNameLen;
  double l_dRate[DISK_RATES];
} ST_DISKALL_LIST;

// Owns its lists, its previous counters (found by device name), its texts and its utility
// object. One thread (a labor's gather or push thread, or a tool) uses one object; the poll
// and push texts stay valid until its next pass. The kernel version (CMM_INIT_Info) picks the
// reader; DISK_STR_GATHER, GTR_DISK_MAX_FLAG and DISK_GATHER_WAIT_FLAG are taken at the start
// of each pass. The interval and the pauses run on the clock seam.
//
// Failures: a pass that fails returns null, a file operation -1; the reader logs its texts
// (error level, module LAB) and keeps the last one in its error text, so callers need not log
// them again. A malformed counter line is skipped with such a text and the pass goes on.
class CMM_IO_Info : public CMM_INIT_Info {
 public:
  CMM_IO_Info();
  ~CMM_IO_Info();

  // One pass. l_dElapsedTime is not used: the interval is the time since the previous pass
  // (fSetElapsedTime). l_nFlag 0 outside string mode asks for the inventory list (the device
  // scan); otherwise the pass measures. l_nQuorixRealMode above 0 builds the push text instead
  // of the poll table (string mode only). Returns the result list (the inventory list for an
  // inventory request), or null when the pass failed, when the kernel version has no reader,
  // or in string mode when the pass only laid down counters (the first string-mode pass, and
  // a pass whose interval is not above 0 seconds).
  CSSList* fMGetIoStat(double l_dElapsedTime, int l_nFlag, int l_nQuorixRealMode);
  // The next record of the last pass's list (the first after a pass), null at the end.
  ST_DISKIO_T* fMGetIoStatNext();
  ST_DISKIO_T* fMGetIoStatNextINV();
  // Sets the interval to the seconds since the previous call (since construction at first)
  // and stores the time. Returns 1.
  int fSetElapsedTime();
  // Device scan: runs the partition-table script into "../aproc/shell/partitions.dat" and reads
  // the disks from it. l_nFlag 0 fills the inventory list (name and size; in list mode with
  // GTR_DISK_MAX_FLAG at least 1, at most that many plus one); any other value adds new names
  // to the 2.2 device-name table. Returns the disks counted (m_nNDevINV or the table's size),
  // 0 when the output can't be read.
  int fMGetDevNames(int l_nFlag);

  // Reads the inventory file's table into the inventory text: 1, or -1.
  int fGetDiskINV();
  // Compares the inventory file's line with the one kept: 1 when it changed (the new one is
  // kept), 0 when equal or on the first look (which keeps it), -1 when it can't be read.
  int fDiskChangeCheck();
  // Hands the disk inventory script to the command scheduler under "disk_inv_1" with type as
  // its last argument. Returns the hand-off's result, -1 without a scheduler.
  int fCommandINV(int l_nType);
  // Removes the inventory file; the result of remove().
  int fINVFileRemove();

  // What the last pass left: disks handled, inventory disks, poll rows and text, push rows
  // (the totals row included) and text, the inventory table, the interval it measured.
  int fGetNDev() const { return m_nNDev; }
  int fGetNDevINV() const { return m_nNDevINV; }
  int fGetDiskTAVCnt() const { return m_nDiskTAVCnt; }
  const char* fGetPollDiskInfo() const { return m_pstrPollDiskInfo; }
  int fGetDiskPushCnt() const { return m_nDiskPushCnt; }
  const char* fGetPushDiskInfo() const { return m_pstrPushDiskInfo; }
  int fGetDiskINVCnt() const { return m_nDiskINVCnt; }
  const char* fGetStrDiskINV() const { return m_pStrDiskINV.c_str(); }
  double fGetElapsedTime() const { return m_dElapsedTime; }

 private:
  CSSList* fInventoryPass();
  CSSList* fRead22(int strType, int limit, int realMode);
  CSSList* fRead2426(int layout, int strType, int limit, int realMode);
  // The first-pass rule of string mode: 1 (and the counts cleared) when this pass is the first.
  int fFirstStringPass();
  // The previous counters of a disk, created zeroed when new (*isNew set then).
  ST_DISK_OLD_LIST* fOldCounters(const char* name, size_t len, int* isNew);
  // Appends one table row: row separator, index, name and the five rates.
  static void fAppendRow(std::string* out, int index, const char* prefix, const char* name, size_t len,
                         const double rates[DISK_RATES]);
  void fBuildPush(double totals[DISK_RATES]);
  // Empties the poll table and puts its header row in.
  void fStartPoll();
  int fReadInvLine(std::string* line);

  CSSList* m_pclList;               // results of the last list-mode pass
  CSSUtil* m_pclUtil;
  CSSList* m_pclINVList;            // inventory entries (name and size)
  ST_SSNODE_T* m_pstNextNode;       // cursor of fMGetIoStatNext
  ST_SSNODE_T* m_pstNextNodeINV;    // cursor of fMGetIoStatNextINV
  ST_DISKIO_T* m_pstIO;             // work record: the disk computed last
  int m_nNDev;
  int m_nNDevINV;
  std::vector<ST_DEV_NAME_T> m_pstDevName;       // 2.2 device-name table
  std::unordered_set<std::string> m_stDevNameSet;  // its names, for the duplicate check
  int m_nDiskTAVCnt;
  int m_nDiskINVCnt;
  std::string m_pStrDiskINV;        // inventory table from the file
  std::string m_pstrDiskName;       // inventory line kept by the change check ("1" at start)
  std::string m_strDataPath;        // "../aproc/shell/DiskINVStrInfo.dat"
  int m_nTAVSkipChk;                // 0 until the first string-mode pass ran
  int m_nInsertFirst;               // 0 until the first 2.6 string-mode pass ran
  std::string g_stringPollDisk;     // the poll table
  const char* m_pstrPollDiskInfo;
  std::string g_stringPushDisk;     // the push text
  const char* m_pstrPushDiskInfo;
  int m_nDiskPushCnt;
  std::vector<ST_DISKALL_LIST> m_stAllDiskList;  // the push collection of one pass
  struct timeval m_stOldIoTime;
  double m_dElapsedTime;
  std::vector<ST_DISK_SLOT> m_vDiskOld;                  // previous counters, in the order first seen
  std::unordered_map<std::string, size_t> m_DiskMap;    // their slots by name
  size_t m_nOldHint;                // the slot the next disk of a pass is likely to have
  std::string m_strKey;             // lookup key, capacity kept
  std::string m_strBuf;             // counter text of the pass, capacity kept
  std::string m_strBuf2;            // second file of the 2.2 reader / the inventory file
  ST_STAT_DISK22 m_stStat22;
};
