// Network-card reader: the cards of the hardware list /etc/sysconfig/hwconf, by model name.
// Current distributions have no such list: the reader then reports no cards.
#pragma once

#include <vector>

#include "metrics/HwInventoryBase.h"

// One card: its model name (511 characters at most).
class CNIC : public CHwModel<512> {};

// Owns the array of cards of its last listing. One thread uses one object.
class CNIC_Info : public CHwReaderBase {
 public:
  CNIC_Info() : m_nNICNum(0) {}

  // Lines of the hardware list that contain "class: NETWORK" (kept as the count); 0 when the
  // list can't be read.
  unsigned int GetNICNum() { return m_nNICNum = fCountHwconf("NETWORK"); }
  // Lists the cards anew: one item per counted line, filled in order with the "desc" names
  // of the NETWORK sections. Null when there are none or the list can't be read.
  CNIC* GetNICInfos() { return fListHwconf("NETWORK", &m_nNICNum, &m_pclCNIC); }
  unsigned int NICNum() const { return m_nNICNum; }

 private:
  unsigned int m_nNICNum;
  std::vector<CNIC> m_pclCNIC;
};
