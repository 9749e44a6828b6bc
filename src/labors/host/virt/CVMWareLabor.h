// CVMWareLabor: the VMware host labor "4.30": the ESX host's product, hardware, CPU, memory and
// console figures and its tables of CPUs, datastores, physical NICs and virtual machines, read
// from the files that the hypervisor scripts under ./shell/LINUX leave in ../aproc/shell.
#pragma once

#include <atomic>
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "labors/host/CHostLabor.h"
#include "labors/host/virt/VMWareText.h"
#include "metrics/CMM_MEM_Info.h"

class CVmLineReader;

// Three modes, fixed by the settings the agent loaded:
// - full (VMWARE_GTR_FLAG 2 on an ESX host): each inventory gather rebuilds the whole table
//   from the inventory scripts' files, each performance gather fills its performance items
//   from the three performance files, which the full-mode thread (slot 1) refreshes every
//   VMWARE_GTR_INTERVAL seconds;
// - light (VMWARE_GTR_FLAG 1 on an ESX host): the table stays empty; the light-mode thread
//   (slot 0) refreshes the console's process and file-system files that the process and
//   file-system readers take;
// - off (any other case): both gathers only log.
// A thread copies a script's output "X_" over "X" (a temporary file renamed over it) while it
// holds its sync flag; the performance gather reads the three performance files while it holds
// m_nVmThSyncF. Each flag is claimed by one atomic exchange.
//
// Owns its memory reader (for the module count), its binding table and its two threads.
// Threads: the main thread calls every slot and alone touches the table, the row indexes,
// m_mapIDCnt, m_nCpuClock, m_nVMEntry and m_nTotalMem; the threads read the settings and
// m_nLogiCpuCnt (atomics) and share with the main thread only the status and sync flags.
class CVMWareLabor : public CHostLabor {
 public:
  CVMWareLabor();
  ~CVMWareLabor() override;

  // The settings the agent loaded: VMWARE_GTR_FLAG, whether its ESX check found esxtop (1),
  // VMWARE_GTR_INTERVAL (seconds between the threads' passes) and INV_GTR_TIMEOUT (the time
  // limit of the product and virtual machine list scripts). Set before the first gather.
  void fSetVMWareSettings(int gatherFlag, int isEsx, int interval, int runtoTimeOut);

  // Stores 0 as the last performance gather, so that the performance gather after it runs at
  // once; full mode rebuilds the table and starts the full-mode thread, light mode starts the
  // light-mode thread, off only logs. 1 in every mode.
  int fINVGatherStart(CQapData* msg) override;
  // Full mode: runs the virtual machine list script and writes the performance items from the
  // three performance files, at most once per performance minimum time (at once after an
  // inventory gather or for a real-time request). 1 in every case.
  int fTAVGatherStart(CQapData* msg) override;
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Nothing settable: 0.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // The vCPU count of the virtual machine row with that identifier (the first such row);
  // 1 when no row holds it.
  int fGetCpuCnt(int id) const;
  // The row of a named volume, NIC or virtual machine in its table (the first row whose name
  // item holds exactly that name as an inventory text); 0 when none does.
  enum RowTable { kVolumes = 0, kNics = 1, kMachines = 2 };
  int fGetIndex(RowTable table, std::string_view name) const;

  // Items that answer 0 without a record (and every leading part of them).
  static const char* const* fKnownOids(size_t* count);

  CMM_MEM_Info* m_pclMem;
  int m_nCpuClock;  // CPU clock of the last inventory, copied into each virtual machine row
  int m_nVMEntry;   // virtual machine rows of the last inventory
  int m_nTotalMem;  // host memory in MB of the last inventory, at least 1
  // Logical CPUs of the last inventory: the CPU rows, the performance gather's per-CPU work and
  // the argument of EsxInfoPerf.sh (taken once when the full-mode thread starts).
  std::atomic<int> m_nLogiCpuCnt;
  // 1 while the light-mode (full-mode) thread has been started and has not ended.
  std::atomic<int> m_nVmThStatus;
  std::atomic<int> m_nVmThStatusF;
  // 1 while the light-mode thread copies its files; while the full-mode thread copies the
  // performance files or the performance gather reads them.
  std::atomic<int> m_nVmThSync;
  std::atomic<int> m_nVmThSyncF;

 protected:
  // Starts a mode thread in its slot (a seam: tests make it fail). 1, or 0 with errno in *err.
  virtual int fStartModeThread(int slot, void (*fn)(CHostLabor*), int* err);

 private:
  enum Mode { kOff, kLight, kFull };
  Mode fMode() const;

  // The full-mode table build: every inventory step in turn, then the sort.
  void fBuildTable();
  // The steps of the build; each runs its script and reads its file.
  void fGatherProduct(char* version, size_t size);
  void fGatherHost(ST_VM_HOST* host);
  void fAddHostItems(const ST_VM_HOST& host, const char* version);
  void fGatherStorageName(char* storage, size_t size);
  void fGatherMachines(char* storage, size_t size);
  void fGatherMacAddress(const ST_VM_ROW& row, const char* storage, char* mac, size_t size);
  void fAddMachineRow(int i, const ST_VM_ROW& row, const char* mac);
  void fGatherVolumes();
  void fGatherNics();
  // Inventory items: a text ("UNKNOWN" as the empty item with flag 0), a count (below 1 the
  // empty item with flag 0), a BOOLEAN.
  void fAddInvText(const char* oid, std::string_view text);
  void fAddInvCount(const char* oid, long long value);
  void fAddBool(const char* oid, int value, int flag);
  // Runs a command line through the shell and waits for it (a failed start is logged).
  static void fRun(const char* cmd);
  // fRun between two log lines: call, then end with the seconds the run took (end holds one %d).
  static void fRunLogged(const char* call, const char* cmd, const char* end);
  // Reads a script's whole output file into *text: true; false when it is missing or cannot be
  // read, logged as missing with the path (missing holds one %s).
  static bool fReadOrLog(const char* file, const char* missing, std::string* text);
  // Opens a performance file for reading line by line: true; false when it cannot be opened,
  // logged as missing with the path (missing holds one %s).
  static bool fOpenOrLog(CVmLineReader* reader, const char* file, const char* missing);
  // Seconds since start, for the log lines that time a step.
  static int fSince(time_t start);
  // Runs argv without a shell and waits for it: its exit status, -1 when it could not run.
  static int fRunArgs(const char* const* argv);

  // The performance gather's steps once the sync flag is held.
  void fPerfHostAndMachines(const std::vector<ST_VM_ENTRY>& entries);
  void fPerfVolumes();
  void fPerfNics();
  // Performance items: a value of 0 or more with gather flag 3, a negative one as the empty
  // item (a count above 2^32-1 is stored as 2^32-1).
  void fPutPerfFloat(const char* oid, double value);
  void fPutPerfCount(const char* oid, long long value);

  // Starts a mode thread unless its status flag says it runs; a thread that cannot be created
  // is logged and its flag cleared, so the next inventory gather tries again.
  void fCallModeThread(std::atomic<int>& status, int slot, void (*fn)(CHostLabor*), const char* name);
  static void fgVMWareGatherTh(CHostLabor* labor);
  static void fgVMWareGatherThF(CHostLabor* labor);
  // Sleeps the pass interval on the clock seam in short naps; false when the labor stops.
  bool fSleepInterval();
  // Claims a sync flag by exchange, napping us microseconds between tries; false when the
  // labor stops first.
  bool fClaim(std::atomic<int>& flag, long us);
  // Replaces ../aproc/shell/<name> by a copy of <name>_ (a temporary file renamed over it);
  // the "_" file stays. A missing "_" file leaves the target as it is.
  void fCopyOver(const char* name);

  std::atomic<int> m_nGtrFlag;
  std::atomic<int> m_nIsEsx;
  std::atomic<int> m_nInterval;
  int m_nRuntoTimeOut;
  // {identifier -> vCPU count} of the virtual machine rows (the first row of an identifier).
  std::unordered_map<int, int> m_mapIDCnt;
  // Rows by their name items (inventory texts), one index per table.
  std::unordered_map<std::string, int> m_mapRows[3];
  // The listed machines' names of the current performance pass (kept for its memory).
  CVmNameIndex m_clNameIndex;
};
