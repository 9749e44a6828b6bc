// CFileSystemLabor: the file-system labor "4.7": one row per mounted file system with its
// block and inode figures, the same as one table text, and host-wide sums; a count that hangs
// on a dead mount is reported once as the user event "TAV-FS" while the last values stay.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "labors/host/CFileSystemWorker.h"
#include "labors/host/CHostLabor.h"
#include "labors/host/HostLaborLists.h"

// Settings, fixed at construction: FILESYSTEM_STR_GATHER non-zero selects the string setting
// (a gather thread makes the reader's table text and sums, the main thread copies them);
// otherwise the per-file-system items, counted through the monitoring thread
// (FILESYSTEM_THREAD_GATHER 1) or in the main thread (0). GTR_NFS_FLAG goes to the reader.
//
// Owns the worker state with it (shared with its one counting thread), the inventory list, the
// work records, the row index and the table text. Threads: the main thread calls every slot
// and alone touches the binding table, the list, the work records and the index; the
// monitoring thread touches only the worker state; the string setting's gather thread also
// reads the labor's timing and hand-over, never while it counts. The labor's end never joins
// a thread that is inside a count: it leaves it, and the state it holds, to end by itself.
class CFileSystemLabor : public CHostLabor {
 public:
  CFileSystemLabor();
  ~CFileSystemLabor() override;

  int fTAVGatherStart(CQapData* msg) override;
  int fINVGatherStart(CQapData* msg) override;
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Points the reader at a host root (for /etc/mtab) and replaces its statfs64 (tests; before
  // the first gather).
  void fSetRoot(const char* root);
  void fSetStatfs(CMM_FS_Info::FSTATFS fn);

  // Starts the monitoring thread unless it runs. 1 when it ran already, 0 when started, else
  // the error number of the failed start.
  int fgFileSystemMonitoringThStart();
  // One record pass of the reader in the calling thread: its file-system count, -1 when it
  // listed none or could not read the mount table.
  int fGetFSCnt();

  int fIsStringSetting() const { return m_nStrSetting; }
  const CFsWorkerState& fWorker() const { return *m_pstWorker; }
  // The worker state, held weakly: it expires once the labor and its thread have let it go.
  std::weak_ptr<CFsWorkerState> fWorkerRef() const { return m_pstWorker; }
  // The string setting's inventory-file rule: counts a copied pass in *counter; 1 when the
  // pass writes the file (the 1st, 11th, 21st ...).
  static int fWriteDue(int* counter);

  // Items that answer 0 without a record (and every leading part of them).
  static const char* const kKnownOids[];
  static const size_t kKnownOidCount;

  int m_nIsLnkList;
  int m_nInvCallTAVGatherFlag;  // 1 while a block is known
  int m_nNFSBlockCnt;           // performance gathers in a row that found the count blocked
  CFileSystemList* m_pclFileSystemList;
  std::vector<FILLSYSTEM_INFO> m_vpstFs;  // work records, at most D_FS_MAX_RECORDS
  int m_nFsCount;                          // work records in use
  int m_nWriteCnt;
  CGatherHandOver m_clGather;  // string setting: gather thread -> main thread

 private:
  int fOldTAVGather(CQapData* msg);
  int fOldINVGather(CQapData* msg);
  int fStrTAVGather();
  // A count: through the monitoring thread (asked for, then waited for at most one second) or
  // in the calling thread. side: "TAV" or "INV" for the log. The count (0 when none), with
  // *busy 1 when the thread is still counting. The rows of a finished count wait in m_vCount.
  int fRequestCount(const char* side, int* busy);
  // The work records from the rows of the last finished count (left as they are when no
  // count has ended since).
  void fFillRecords();
  // Rebuilds the table from the list, with the row index.
  void fBuildTable();
  // The table text, the row updates and the sums from the work records; the rows published.
  int fPublishRecords();
  void fAppendRow(int line, const FILLSYSTEM_INFO& r);
  // Asks the thread to end: joined when it waits, left to end by itself inside a count.
  void fStopWorker();
  static void fFilesystemGatherTh(CFileSystemLabor* self, std::shared_ptr<CFsWorkerState> state);

  int m_nStrSetting;
  int m_nThRunMode;
  std::shared_ptr<CFsWorkerState> m_pstWorker;
  std::thread m_clThread;
  std::vector<FILLSYSTEM_INFO> m_vCount;  // rows of the last finished count, taken from the worker
  unsigned m_nRowsSeen;                   // the worker's serial of those rows
  bool m_bNewCount = false;               // m_vCount holds rows not yet in the work records
  // A file-system row of the table: where its performance items are (total, used, free,
  // available, inode total, used, free, available, usage, inode usage).
  struct ST_FS_ROW {
    ST_ITEM_SLOT m_stSlot[10];
  };
  std::vector<ST_FS_ROW> m_vRows;                    // row n at n - 1
  std::unordered_map<std::string, int> m_mRowIndex;  // mount point -> row index n
  std::string m_strFSList;  // the table text, capacity kept
};
