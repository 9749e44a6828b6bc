// CXenServerLabor: the XenServer host labor "4.50": one table of the host's virtual machines,
// built from the per-machine lines that the script "xenserver_info_gather.sh" writes to
// "../aproc/shell/vm-perf.dat".
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "labors/host/virt/XenServerTable.h"
#include "unit/CLaborAbstract.h"

// Item 4.50.3.0 (OCTET_STRING, gather flag 1): the table string (fgXenServerTable), while it is
// longer than 10 characters at the last inventory gather. No thread, no push; nothing is
// settable. The script runs in the background through the command scheduler, so the file it
// writes reaches the table at a later gather.
//
// Owns the table buffer and the scratch text of the file. Threads: the main thread alone calls
// every operation and touches every field.
class CXenServerLabor : public CLaborAbstract {
 public:
  CXenServerLabor();
  ~CXenServerLabor() override;
  CXenServerLabor(const CXenServerLabor&) = delete;
  CXenServerLabor& operator=(const CXenServerLabor&) = delete;

  // Performance gather: the gate and steps of the RHEV labor on the one item. 1, or 0 when it
  // did not run.
  int fTAVGatherStart(CQapData* msg) override;
  // Inventory gather: rebuilds the table (the table string first, when the gather allows). 1.
  int fINVGatherStart(CQapData* msg) override;
  // 1 with the record when the table holds exactly oid, else -1 (never 0).
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Nothing is settable: 0.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // When "../aproc/shell/vm-perf.dat" is missing or older than 50 seconds, hands the script to
  // the command scheduler under "<code>_xenserver_info_gather" without waiting. Then the
  // verdict of "../aproc/shell/xe_host-cpu-list.err": 0 when the file may be read, -1 when the
  // script reported an error.
  int fGatherXenServer();
  // Rebuilds the table string when "vm-perf.dat" has a new modification time and is not empty;
  // a missing, unchanged or empty file keeps the table. 1, or -1 when the file could not be
  // opened or read (the table keeps its rows, and the kept time keeps the file from being
  // tried again until it changes).
  int fGetVMInfo();

  // The table: buffer (null until the first build, then at least 1024 bytes, NUL-terminated),
  // its size, and the modification time of the file it was built from.
  char* m_pstrVMInfoList = nullptr;
  int m_nVMInfoListSize = 0;
  time_t m_nVM_MTIME = 0;

 private:
  // Replaces the buffer by a zero-filled one of size bytes. false when no memory was left.
  bool fGrow(size_t size);
  void fEcho();
  // The gather and, when it allows, the table build with its log line; the gather's result.
  int fGatherAndBuild();

  std::vector<char> m_vecFile;  // the file's text (its size only grows)
  std::string m_strTable;       // the table being built
  CXenLocalTime m_clZone;       // what the time fields learnt of the zone, kept across builds
  int m_nInTable = 0;           // 1 while the item holds the current table
};
