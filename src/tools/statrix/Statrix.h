// statrix: the metric dump tool. Sets the metric library's settings to fixed test values,
// builds every metric reader once and prints the figures of one domain pass after pass.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "metrics/FsReaderSettings.h"

class CMM_CPU_Info;
class CMM_LA_Info;
class CMM_VM_Info;
class CNIC_Info;
class CDisk_Info;
class CPci_Info;
class CMemory_Info;
class CMM_MEM_Info;
class CMM_FS_Info;
class CMM_IO_Info;
class CMM_NWT_Info;
class CMM_PROC_Info;
class CMM_HBA_Info;
class CMM_GPU_Info;

namespace statrix {

// The file-system types the dump tools leave out, comma-separated.
extern const char kExcludeFsTypes[];

// Splits a comma-separated type list into the library's 32-byte slots (cleared first), each
// name cut to 31 characters; a hundred-and-first name ends the list with a message on standard
// error. Returns the count stored.
int fgSplitTypes(const char* list, char table[D_FS_LIST_MAX][D_FS_LIST_LEN]);

// Sets the metric library's process-wide settings to the tool's fixed values and creates the
// process's command scheduler (its commands go to the monitoring agent's job folder, as seen
// from the agent's bin folder). Call once, before any reader is built.
void fgStatrixSettings();

// The usage text, on err.
void fgUsage(FILE* err);

// Reads the command line (option, cycle, count; cycle 1 and count 0 by default) into the
// outputs. 1 when it holds at least the option; 0 without arguments; -1 when an argument is
// not a decimal number in range (or the cycle or count is negative).
int fgParseArgs(int argc, char** argv, int* option, int* cycle, int* count);

// Owns one reader of each kind, built in the order the tool lists them under one host root
// (empty: the real host), and prints to the two streams it is given. Used by one thread.
class CStatrix {
 public:
  // Pauses of the pass loop, in microseconds (fgUSleep unless a test gives its own).
  typedef std::function<void(long us)> FSLEEP;

  CStatrix(const std::string& hostRoot, FILE* out, FILE* err);
  ~CStatrix();
  CStatrix(const CStatrix&) = delete;
  CStatrix& operator=(const CStatrix&) = delete;

  void fSetSleep(FSLEEP fn) { m_fnSleep = std::move(fn); }

  // The pass loop: count passes (0: without end) of the option's sections, a pause of the
  // cycle after each. A pass that a failing reader ends early is followed by the next pass at
  // once when the pass before it ran whole, else by the pause. Returns the passes run.
  int test_lib(int option, int cycle, int count);
  // One pass of the option's sections (option 9: sections 1 to 8). 1 when it ran whole, 0
  // when a failing reader ended it.
  int fPass(int option, int cycle);

 private:
  // Sections 1 to 12; those that can end a pass return 0 then, all others 1.
  int fSection(int section, int cycle);
  void print_cpu(int cycle);
  int print_la();
  int print_mem();
  void print_fs();
  void print_disk(int cycle);
  void print_net(int cycle);
  void print_proc();
  int print_vm(int cycle);
  void print_other();
  void print_hba();
  void print_gpu();

  FILE* m_pOut;
  FILE* m_pErr;
  FSLEEP m_fnSleep;
  CMM_CPU_Info* m_pclCpu;
  CMM_LA_Info* m_pclLa;
  CMM_VM_Info* m_pclVm;
  CNIC_Info* m_pclNic;
  CDisk_Info* m_pclDisk;
  CPci_Info* m_pclPci;
  CMemory_Info* m_pclMemory;
  CMM_MEM_Info* m_pclMem;
  CMM_FS_Info* m_pclFs;
  CMM_IO_Info* m_pclIo;
  CMM_NWT_Info* m_pclNwt;
  CMM_PROC_Info* m_pclProc;
  CMM_HBA_Info* m_pclHba;
  CMM_GPU_Info* m_pclGpu;
};

}  // namespace statrix
