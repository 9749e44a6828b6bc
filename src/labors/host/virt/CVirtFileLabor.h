// CVirtFileLabor: the design the RHEV and libvirt labors share: four texts about the host's
// virtual machines, virtual disks, virtual network interfaces and virtual drives, taken whole
// from four files that a gather script writes under "../aproc/shell/".
#pragma once

#include <cstddef>
#include <ctime>

#include "unit/CLaborAbstract.h"

// What one labor of this design names: its code, its script, its error file and its four
// output files, in item order (virtual machines .1.0, virtual disks .2.0, virtual network .3.0,
// virtual drives .4.0). Paths are relative to the agent's bin folder.
struct ST_VIRT_FILE_SET {
  const char* m_strCode;       // "4.47"
  const char* m_strScript;     // "./shell/LINUX/vminfo_start.sh", run under the timed runner
  const char* m_strErrorFile;  // "../aproc/shell/RHEV_Gather_err"
  const char* m_strFiles[4];   // "../aproc/shell/vm.dat", ... (the first is also the freshness test)
};

// Items (OCTET_STRING, gather flag 1): <code>.1.0 to <code>.4.0, each the whole text of its file
// while that text is longer than 10 characters at the last inventory gather. No thread, no
// push, no marker files; nothing is settable.
//
// Owns the four cache buffers. Threads: the main thread alone calls every operation and
// touches every field.
class CVirtFileLabor : public CLaborAbstract {
 public:
  // The set must outlive the labor (the labors pass static tables).
  explicit CVirtFileLabor(const ST_VIRT_FILE_SET& set);
  ~CVirtFileLabor() override;
  CVirtFileLabor(const CVirtFileLabor&) = delete;
  CVirtFileLabor& operator=(const CVirtFileLabor&) = delete;

  // Performance gather (every 50 seconds and for requests): runs when the minimum time has
  // passed, when no performance gather ran since the last inventory gather, or for a real-time
  // request; runs the gather and, when it allows, refreshes the caches, then puts each text of
  // more than 10 characters into its item (only an item the last inventory gather added). 1, or
  // 0 when it did not run.
  int fTAVGatherStart(CQapData* msg) override;
  // Inventory gather: rebuilds the table from the caches (refreshed first when the gather
  // allows). 1.
  int fINVGatherStart(CQapData* msg) override;
  // 1 with the record when the table holds exactly oid, else -1 (never 0).
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Nothing is settable: 0.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Refresh one cache from its file (fgVirtCacheRead): 1, or -1 when the file was not readable.
  int fGetVMInfo() { return fRefresh(0); }
  int fGetVDISKInfo() { return fRefresh(1); }
  int fGetVNWTInfo() { return fRefresh(2); }
  int fGetVDRVInfo() { return fRefresh(3); }

  // The four caches: buffer, size and the modification time of the content held.
  char* m_pstrVMInfoList = nullptr;
  int m_nVMInfoListSize = 0;
  time_t m_nVM_mtime = 0;
  char* m_pstrVDISKInfoList = nullptr;
  int m_nVDISKInfoListSize = 0;
  time_t m_nVDISK_mtime = 0;
  char* m_pstrVNWTInfoList = nullptr;
  int m_nVNWTInfoListSize = 0;
  time_t m_nVNWT_mtime = 0;
  char* m_pstrVDRVInfoList = nullptr;
  int m_nVDRVInfoListSize = 0;
  time_t m_nVDRV_mtime = 0;

 protected:
  // The gather: when the virtual machine file is missing or older than 50 seconds, runs the
  // script under the timed runner's 60-second limit and waits for it. Then the error file's
  // verdict: 0 when the files may be read, -1 when the script reported an error.
  int fGatherFiles();

 private:
  struct CacheRef {
    char** buf;
    int* size;
    time_t* mtime;
  };
  CacheRef fCache(int i);
  int fRefresh(int i);
  // The four refreshes in item order with their log lines.
  void fRefreshAll();
  // Echoes a text in print mode.
  void fEcho(int i, const char* text);

  const ST_VIRT_FILE_SET& m_stSet;
  char m_strOid[4][32];
  // 1 while item i holds the cache's current text, so an unchanged text is not copied again.
  int m_nInTable[4] = {0, 0, 0, 0};
};
