// PCI device reader: the devices of the 2.4 kernel's /proc/pci by type and name. Current
// kernels have no /proc/pci: the reader then reports no devices.
#pragma once

#include <vector>

#include "metrics/HwInventoryBase.h"

// One device: its type (the text before the description's ':') and its name (after it),
// 127 characters at most each. The slot fields are not filled.
class CPci {
 public:
  CPci() : m_cpSlot{}, m_nSlotNum(0) {}
  char* ModuleType() { return m_cpModuleType.Get(); }
  char* ModuleType(const char* text) { return m_cpModuleType.Set(text); }
  char* ModuleName() { return m_cpModuleName.Get(); }
  char* ModuleName(const char* text) { return m_cpModuleName.Set(text); }

 private:
  CHwText<128> m_cpModuleType;
  CHwText<128> m_cpModuleName;
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-private-field"  // kept for the record's layout
#endif
  char m_cpSlot[10];
  int m_nSlotNum;
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
};

// Owns the array of devices of its last listing. One thread uses one object.
class CPci_Info : public CHwReaderBase {
 public:
  CPci_Info() : m_nPciNum(0) {}

  // Lines of /proc/pci that contain "Bus" (kept as the count; an SMBus controller's lines
  // count too, so the count can exceed the devices); 0 when the file can't be read.
  unsigned int GetPciNum();
  // Lists the devices anew: one item per counted line, filled in order with the devices'
  // types and names (the items past the last device stay empty). Null when the count is 0.
  CPci* GetPciInfo();
  unsigned int PciNum() const { return m_nPciNum; }

 private:
  unsigned int m_nPciNum;
  std::vector<CPci> m_pclCPci;
};
