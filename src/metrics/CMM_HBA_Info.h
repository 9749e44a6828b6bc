// HBA reader: request and megabyte rates of every Fibre Channel port under /sys/class/fc_host
// between two passes, as one table string, and the HBA card and port inventory files that the
// inventory tool writes.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "metrics/CMM_INIT_Info.h"

// A port's readings of the previous pass.
typedef struct _ST_HBA_OLD_LIST {
  char l_strDevName[128];             // directory name under fc_host (host3)
  char l_strState[128];               // port_state
  char l_strPWWN[128];                // port name in display form
  unsigned long long l_ulInputMB;     // FCP megabytes and requests since the port came up
  unsigned long long l_ulOutputMB;
  unsigned long long l_ulInputCnt;
  unsigned long long l_ulOutputCnt;
} ST_HBA_OLD_LIST;

// A port's result: megabytes and requests per second, their sums.
typedef struct _ST_HBA_IO {
  char l_strDevName[128];
  char l_strState[128];
  char l_strPWWN[128];
  double l_fInputMB;
  double l_fOutputMB;
  double l_fInputCnt;
  double l_fOutputCnt;
  double l_fIOMega;                   // input + output megabytes per second
  double l_fIOPS;                     // input + output requests per second
} ST_HBA_IO;

// Owns its table text, its previous readings (found by the port's directory name), the work
// record and the inventory texts. The statistics side (fGatherHBATav, its count and text) and the
// inventory side (the inventory files, texts, counts and error text) share no field, so one
// thread may run passes while another reads the inventory; otherwise one thread uses one object; the
// table text stays valid until its next pass. The interval runs on the clock seam, the paths
// under the host root (the inventory files are the agent's own, relative to its bin).
//
// Failures: the reader logs its texts (error level, module LAB) and keeps the last one in its
// error text. A port whose files can't all be read is skipped so, and the pass goes on.
class CMM_HBA_Info : public CMM_INIT_Info {
 public:
  CMM_HBA_Info();
  ~CMM_HBA_Info();

  // One pass: the header row, then a row for each port (in the order of their host numbers)
  // that has readings from an earlier pass. The first pass, and a pass whose interval is not
  // above 0 seconds, only lay readings down. Without /sys/class/fc_host the count stays 0 and
  // the text pointer is left as it was. Returns -1 in every case: callers read
  // fGetHBACount() and fGetHBATavInfo().
  int fGatherHBATav();
  // Sets the interval to the seconds since the previous call (since construction at first).
  // Returns 1.
  int fSetElapsedTime();
  // The file's first line without its newline, cut to size - 1 characters, into out: 1; -1
  // when the file can't be opened or read (logged) or is empty.
  int fGetFileInfoChar(const char* path, char* out, size_t size);
  // The file's first line read as a hexadecimal number ("0x" in front allowed): 1; -1 when
  // the file can't be read, is empty or holds no such number (one too large for 64 bits, or
  // followed on its line by anything but blanks).
  int fGetFileInfoLong(const char* path, unsigned long long* out);
  // Appends the display form of a port name to out (size bytes, terminated, never overrun):
  // after "0x" the digits in upper case with a "-" after every second up to the fourteenth
  // (0x20000025b5aa000e gives 20-00-00-25-B5-AA-00-0E); a text without "0x" is copied as it is.
  static void fWWNtoString(const char* wwn, char* out, size_t size);

  // Read the card and port inventory files into their texts: 1, or -1 (logged, the text in
  // fGetInvErrorMsg, not in the statistics side's error text).
  int fGatherHBACardInv();
  int fGatherHBAPortInv();
  // Type 1 runs the HBA inventory gather and waits for it (1 when it ended well, else -1);
  // any other type hands it to the command scheduler under "hba_inv_1" (its result, -1
  // without a scheduler). The type goes into no command line.
  int fCommandINV(int l_nType);
  // Removes both inventory files; the result of the second removal.
  int fINVFileRemove();

  int fGetHBACount() const { return m_nHBACount; }
  const char* fGetHBATavInfo() const { return m_const_pstrHBATavInfo; }
  const ST_HBA_IO* fGetLastPort() const { return m_pstIO; }
  double fGetElapsedTime() const { return m_dElapsedTime; }
  const char* fGetInvErrorMsg() const { return m_strInvErrorMsg; }
  int fGetHBAINVCardCnt() const { return m_nHBAINVCardCnt; }
  const char* fGetStrHBACardINV() const { return m_pStrHBACardINV.c_str(); }
  int fGetHBAINVPortCnt() const { return m_nHBAINVPortCnt; }
  const char* fGetStrHBAPortINV() const { return m_pStrHBAPortINV.c_str(); }

 private:
  // Reads the six files of one port into rec and the counters: 1, or -1 (logged).
  int fReadPort(const std::string& dir, const char* name, ST_HBA_OLD_LIST* rec);
  int fReadInvTable(const char* path, const char* marker, std::string* table, int* count);

  std::string m_stringHBATav;                 // the table
  const char* m_const_pstrHBATavInfo;
  std::unordered_map<std::string, ST_HBA_OLD_LIST> m_HBA_Map;  // previous readings by name
  int m_nInsertFirst;                         // 0 until the first pass ran
  struct timeval m_stOldIoTime;
  double m_dElapsedTime;
  ST_HBA_IO* m_pstIO;                         // work record: the port computed last
  int m_nHBACount;
  std::string m_strCardDataPath;              // "../aproc/shell/HBACardINVStrInfo.dat"
  std::string m_strPortDataPath;              // "../aproc/shell/HBAPortINVStrInfo.dat"
  std::string m_pStrHBACardINV;
  int m_nHBAINVCardCnt;
  std::string m_pStrHBAPortINV;
  int m_nHBAINVPortCnt;
  std::vector<std::string> m_vPorts;          // directory names of a pass, capacity kept
  std::string m_strPath;                      // path being built, capacity kept
  std::string m_strBuf;                       // inventory file text, capacity kept
  char m_strInvErrorMsg[64] = {};             // last failure of an inventory read
};
