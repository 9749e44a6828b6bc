// File-system reader: the mounted file systems of the host from the mount table, filtered by
// the file-system settings, with their size, use and inode figures, as records or as a table
// string with host totals; it also keeps the list of NFS mounts in a file for the scripts.
#pragma once

#include <sys/statfs.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/CObjectBuffer.h"
#include "metrics/CMM_INIT_Info.h"
#include "metrics/FsParsers.h"

// Owns its records (reused from pass to pass), the object buffer that maps mount points to
// them, and the table text. One thread uses one object; two objects may pass at the same time
// (each replaces the NFS list file through a temporary file of its own).
//
// A pass reads /etc/mtab under the host root whole, then for each entry in order: drops it by
// type (EXCLUDE_FILESYSTEM_TYPE, or proc/usbdevfs/devpts while that is empty); in the table
// form by mount point (INCLUDE_FILESYSTEM_NAME, INCLUDE_FILESYSTEM_TOK_CNT); notes an NFS mount
// in the NFS list and drops it unless NFS mounts are reported (and, with
// NFS_STATUS_CHECK_FLAG 1, its server answers); asks statfs64 on the mount point (the call
// goes through fSetStatfs's seam) and drops it when that fails; drops CD-ROM and sunrpc
// entries; keeps it when its total is above 1000000 KB. Failures are logged at error level
// (module LAB) and kept as the object's error text.
class CMM_FS_Info : public CMM_INIT_Info {
 public:
  // statfs64 on a mount point: 0 with *out filled, -1 with errno set.
  typedef std::function<int(const char* path, struct statfs64* out)> FSTATFS;
  // NFS server check of a device text ("server:path"): 1 when the server answers.
  typedef std::function<int(const char* device)> FNFSCHECK;

  CMM_FS_Info();
  ~CMM_FS_Info();

  // 1: NFS mounts are reported (GTR_NFS_FLAG "ON").
  void fSetNFSFlag(int l_nNFSFlag) { m_nNFSFlag = l_nNFSFlag; }
  // Both 1: the hypervisor's volumes are added to both forms.
  void fSetVMFlag(int l_nVMFlag, int l_nVMFlag2) {
    m_nVMFlag = l_nVMFlag;
    m_nIsVMWare = l_nVMFlag2;
  }

  // One record-form pass. The object buffer (records under their mount points) when at least
  // one file system was kept; null when none was, or when the mount table can't be read
  // (then the previous records stay).
  CObjectBuffer* fMGetFileSys();
  // Records (record form) or rows (table form) of the last pass.
  int fMGetNFileSys() const { return m_nNFs; }
  // The records of the last record-form pass in order, then null. A pass restarts it.
  ST_FS* fMGetFileSysNext();

  // One table-form pass: the table text with one row per kept file system, then the end row,
  // and the host totals. Returns the row count; -1 when the mount table can't be read (the
  // previous text stays) or no row was written (the text holds the header only).
  int fGetFileSystem();
  // The table text of the last table pass.
  char* fGetFSInfo() { return m_strResultData.data(); }
  // The number of '/' in a mount point.
  int fGetFSTokCount(const char* l_pstrFSName) const;

  // Test seams: the statfs64 call and the NFS server check (null restores the system's).
  void fSetStatfs(FSTATFS fn);
  void fSetNfsCheck(FNFSCHECK fn);

  // Host totals of the last table pass (only with VAGENT_TYPE above 0; types listed in
  // TOT_EXCLUDE_FS_TYPE are not summed): KB and inode counts.
  unsigned long long m_uFSTotalSizeTotal;
  unsigned long long m_uFSUseTotal;
  unsigned long long m_uFSFreeTotal;
  unsigned long long m_uFSAvailTotal;
  unsigned long long m_uINTotalSizeTotal;
  unsigned long long m_uINUseTotal;
  unsigned long long m_uINFreeTotal;
  unsigned long long m_uINAvailTotal;

 private:
  // Reads the mount table and runs the filter over every entry, calling fKeepRecord or
  // fKeepRow for each kept one, then adds the hypervisor volumes and replaces the NFS list.
  // The number kept, or -1 when the mount table can't be read.
  int fPass(bool table);
  // The filter and the figures of one entry into *fs; 1 to keep it.
  int fFilter(const ST_MNT_ENT& e, bool table, ST_FS* fs);
  void fKeepRecord(const ST_MNT_ENT* e, const ST_FS& fs);
  void fKeepRow(const char* name, const char* dev, const char* type, const ST_FS& fs);
  // Runs the volume script once per object, then adds its volumes.
  void fAddVmwareVolumes(bool table);
  // Replaces the NFS list file with this pass's lines, unless it holds them already.
  void fWriteNfsList();

  CObjectBuffer* m_pclObjectBuffer;
  std::vector<std::unique_ptr<ST_FS>> m_vRecords;  // the first m_nNFs are the last pass's
  int m_nNFs;
  int m_nCurIndex;  // 1-based cursor of fMGetFileSysNext
  int m_nNFSFlag;
  std::string m_strResultData;  // table text, capacity kept
  int m_nVMFlag;
  int m_nIsVMWare;
  int m_nFirstFlag;  // 1 once the volume script ran
  int m_nRows;       // rows of the table pass in progress
  unsigned m_nSerial;  // names this object's temporary NFS list file
  std::string m_strMtab;     // mount-table text, capacity kept
  std::string m_strNfsList;  // NFS lines of the pass in progress
  std::string m_strNfsOld;   // the list file as found, capacity kept
  FSTATFS m_fnStatfs;
  FNFSCHECK m_fnNfsCheck;
};
