// CDiskIOLabor: the disk I/O labor "4.5": a table of the host's disks (index, name, vendor,
// type, size) with their read and write rates, average wait and busy share, an optional table
// of CD-ROM drives, and in the string setting the inventory tool's disk table, the disk I/O
// table text and its push text.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "labors/host/CHostLabor.h"
#include "labors/host/HostLaborLists.h"
#include "metrics/CDisk_Info.h"
#include "metrics/CMM_IO_Info.h"
#include "metrics/CSSUtil.h"

// Settings, fixed at construction from DISK_STR_GATHER:
//   per-disk (0): an inventory thread lists the disks (and with DSK_CDROM_GATHER_FLAG 1 the
//     CD-ROM drives) every 12 hours and hands its lists over; the main thread turns them into
//     the table and updates the disks' rates itself on the minimum-time rule.
//   string (any other value): the inventory tool writes the disk table ("4.5.10.0") in a cycle
//     of three runs; a gather thread fills the disk I/O table text ("4.5.11.0"), which the main
//     thread copies; a push thread queues the push text.
//
// Owns its readers (one per path: m_pclIOstat for the direct gather or the string gather thread,
// m_pclPushIOstat for the push thread, m_pclInvIOstat for the inventory thread or, in the
// string setting, the main thread's inventory tool cycle), its lists, m_pclDiskInfo (inventory
// thread only) and m_pclUtil (main thread only). Threads: the main thread calls every slot and
// alone changes the binding table, the lists and the row index; the inventory thread builds new
// lists of its own and hands them over under m_clInvLock; the string setting's gather thread
// and the main thread hand over through m_clGather; the push thread uses only its reader.
class CDiskIOLabor : public CHostLabor {
 public:
  CDiskIOLabor();
  ~CDiskIOLabor() override;

  int fTAVGatherStart(CQapData* msg) override;
  int fINVGatherStart(CQapData* msg) override;
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Points the labor and its readers at a host root (tests; empty for the real host).
  void fSetRoot(const char* root);
  // The kernel release the labor and its readers go by (tests; uname's by default).
  void fSetOsVersion(int major, int minor, int extra);
  // 1 when the kernel has the average-wait column: 2.6 and every later kernel, compared as
  // (major, minor).
  int fHasAwait() const;
  int fIsStringSetting() const { return m_nStrSetting; }

  // Disks counted by one pass of reader: mode 0 its inventory pass (the inventory disk count),
  // mode 1 a performance pass (its disk count). -1 when the pass returned nothing.
  static int fGetDiskIOCnt(CMM_IO_Info* reader, double elapsed, int mode);

  // Items that answer 0 without a record (and every leading part of them); the await column
  // only where fHasAwait says so.
  static const char* const kKnownOids[];
  static const size_t kKnownOidCount;

  CMM_IO_Info* m_pclIOstat;
  CMM_IO_Info* m_pclPushIOstat;
  CMM_IO_Info* m_pclInvIOstat;
  CDiskIOList* m_pclDiskIOList;
  CDiskIOList* m_pclCdromList;
  CDisk_Info* m_pclDiskInfo;
  CSSUtil* m_pclUtil;
  int m_nIsLnkList;
  int m_nFirstFlag;
  int m_nVersion;  // the kernel's minor number, as uname gives it
  int m_nINVThreadStart;
  int m_nINVExecuteCheck;
  int m_nINVShellExecute;
  int m_nFirstDiskNameChk;
  int m_nOldGatherType;
  CGatherHandOver m_clGather;  // string setting: gather thread -> main thread

 private:
  // Per-disk setting (CDiskIOLabor.cpp).
  int fOldINVGather();
  int fOldTAVGather();
  // Takes a finished inventory pass, when one waits, and rebuilds the table from it. 1 when it
  // did.
  int fTakeInventory();
  // The table from the lists: CD-ROM rows, disk rows up to GTR_DISK_MAX_FLAG, sorted; the row
  // index rebuilt.
  void fGtrInfoToVBList();
  static void fDiskINVGatherTh(CHostLabor* labor);
  // One inventory pass into new lists: the disks of the inventory reader with their vendor and
  // type, and the CD-ROM drives when asked. The disk count (-1 when the pass failed).
  int fInventoryPass(std::unique_ptr<CDiskIOList>* disks, std::unique_ptr<CDiskIOList>* cdroms);
  // Waits until the clock seam reaches deadline or the labor stops (the stop notifies
  // m_clInvWake); false when stopping.
  bool fWaitUntil(time_t deadline);

  // String setting (CDiskIOLaborStr.cpp).
  int fStrINVGather();
  int fStrTAVGather();
  int fStrPublish(const char* table);
  void fInvToolEmpty() override;
  int fInvToolPublish(int stage) override;
  void fInvToolRemove() override;
  void fInvToolRun(int type) override;
  int fInvToolNamesChanged() override;
  static void fDiskGatherTh(CHostLabor* labor);
  static void fDiskPushGatherTh(CHostLabor* labor);
  void fPushIntervalChanged(int oldInterval, int newInterval) override;
  int fPushTakeText(int primed, std::string* text, time_t* when) override;

  int m_nStrSetting;
  int m_nAwait;  // 1: the kernel has the await column
  const char* m_pInvTable = nullptr;  // the inventory tool's table between its two stages
  // A disk row of the table: its device name and where its performance items are.
  struct ST_DISK_ROW {
    std::string m_strName;
    ST_ITEM_SLOT m_stSlot[6];  // reads/s, writes/s, KB read/s, KB written/s, busy, await
    unsigned m_nPass = 0;      // the last gather that read the row's disk
    double m_dValue[6] = {};   // what that gather read, in slot order
  };
  unsigned m_nPass = 0;  // counts the direct gathers
  std::vector<ST_DISK_ROW> m_vRows;  // row n at n - 1
  // Device name -> the index of its row in m_vRows (the first row of a name); the names are
  // those of m_vRows, which does not change until the next rebuild.
  std::unordered_map<std::string_view, size_t> m_mRowIndex;
  // Inventory hand-over: lists of a finished pass wait here until the main thread takes them.
  std::mutex m_clInvLock;
  std::condition_variable m_clInvWake;  // wakes the inventory thread's wait on a stop
  bool m_bInvStop = false;
  std::unique_ptr<CDiskIOList> m_pstInvDisks;
  std::unique_ptr<CDiskIOList> m_pstInvCdroms;
  bool m_bInvReady = false;
  // String setting: the poll text of the gather thread's last cycle (null when it had none).
  const char* m_pstrPollDiskReturn = nullptr;
};
