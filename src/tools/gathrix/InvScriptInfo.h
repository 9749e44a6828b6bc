// The CPU, disk and HBA inventories of gathrix: each runs its script from the agent's bin
// folder, reads the data file the script leaves, builds its table(s) and writes the "_" twin;
// fRename publishes the twin. One object per run, used by the one thread of the program.
#pragma once

#include <string>

#include "tools/gathrix/InvTable.h"

namespace gathrix {

// The CPU table "../aproc/shell/CpuINVStrInfo.dat" from "./shell/LINUX/cpuprobe.sh".
class CInvCpuInfo {
 public:
  CInvCpuInfo();
  // 1 when the script's data was read (also when its last line did not fit: then nothing is
  // written and "token not match(%d)" logged), -1 when the data file cannot be opened.
  int fGetINVCpu();
  // Runs fGetINVCpu; 1.
  int fGetCpuName();
  // 0 written, -1 when the twin cannot be created ("Cpu fopen failed[%d]" logged).
  int fWrite(const std::string& table);
  // The rename's result (0, -1).
  int fRename() { return m_clFile.fRename(); }

 private:
  CInvTableFile m_clFile;
};

// The disk table "../aproc/shell/DiskINVStrInfo.dat" from "./shell/LINUX/DiskInfoGather.sh".
class CInvDiskInfo {
 public:
  CInvDiskInfo();
  // Gather types 1 (names), 2 (all) and 3 (name check): 1 when the script's data was read,
  // -1 when the data file cannot be opened ("fopen failed(%d)", nothing written).
  int fGetINVDiskName() { return fGather(1); }
  int fGetINVDisk() { return fGather(2); }
  int fGetDiskName() { return fGather(3); }
  // 0 written, -1 when the twin cannot be created ("disk fopen failed[%d]" logged).
  int fWrite(const std::string& table);
  int fRename() { return m_clFile.fRename(); }

 private:
  int fGather(int gatherType);
  CInvTableFile m_clFile;
};

// The HBA card and port tables "../aproc/shell/HBACardINVStrInfo.dat" and
// "../aproc/shell/HBAPortINVStrInfo.dat" from "./shell/LINUX/HBAInfoGather.sh" and the port
// list "../aproc/shell/all_port_send.out" it leaves.
class CInvHBAInfo {
 public:
  CInvHBAInfo();
  // 1 when both data files were read and the tables written (each table is also printed on
  // standard output, "ZARVCARD|..." and "ZARVPORT|..."); -1 when either data file cannot be
  // opened (nothing written).
  int fGetINVHBA();
  // Card file first; when it cannot be created the port file is not written either. 0, or -1
  // ("disk fopen failed[%d]" logged).
  int fWrite(const std::string& card, const std::string& port);
  // Renames the card twin, then the port twin: the second rename's result.
  int fRename();
  // Appends list to out with the list separator in place of each ",".
  static void fWWNListtoString(const char* list, std::string* out);
  // Appends a WWN with "-" after its 2nd, 4th, ... 14th character.
  static void fWWNtoString(const char* wwn, std::string* out);

 private:
  CInvTableFile m_clCard;
  CInvTableFile m_clPort;
};

// Reads a script's data file into *text: 1, or -1 with "fopen failed(%d)" logged.
int fgReadDataFile(const char* path, std::string* text);

}  // namespace gathrix
