// Drive reader: the CD-ROM drives of the hardware list /etc/sysconfig/hwconf, by model name.
// Disks and tape drives are not listed. Current distributions have no such list: the reader
// then reports no drives.
#pragma once

#include <vector>

#include "metrics/HwInventoryBase.h"

// One drive: its model name (127 characters at most).
class CDisk : public CHwModel<128> {};
class CCdrom : public CDisk {};
class CDat : public CDisk {};

// Owns the arrays of its last listings (the disk and tape arrays stay empty). One thread
// uses one object.
class CDisk_Info : public CHwReaderBase {
 public:
  CDisk_Info() : m_nDiskNum(0), m_nCdromNum(0), m_nDatNum(0) {}

  // Lines of the hardware list that contain "class: CDROM" (kept as the count); 0 when the
  // list can't be read.
  unsigned int GetCdromNum() { return m_nCdromNum = fCountHwconf("CDROM"); }
  // Lists the drives anew, like CNIC_Info::GetNICInfos for the CDROM sections. Null when
  // there are none or the list can't be read.
  CCdrom* GetCdromInfo() { return fListHwconf("CDROM", &m_nCdromNum, &m_pclCCdrom); }
  unsigned int GetDatNum() const { return 0; }
  unsigned int GetDiskNum() const { return 0; }
  unsigned int DiskNum() const { return m_nDiskNum; }
  unsigned int CdromNum() const { return m_nCdromNum; }
  unsigned int DatNum() const { return m_nDatNum; }

 private:
  unsigned int m_nDiskNum;
  unsigned int m_nCdromNum;
  unsigned int m_nDatNum;
  std::vector<CDisk> m_pclCDisk;
  std::vector<CCdrom> m_pclCCdrom;
  std::vector<CDisk> m_pclCDat;
};
