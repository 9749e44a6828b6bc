// PCI device reader over /proc/pci (see CPci_Info.h).
#include "metrics/CPci_Info.h"

#include <utility>

unsigned int CPci_Info::GetPciNum() {
  std::string text;
  m_nPciNum = fgReadWholeFile(fHostPath("/proc/pci").c_str(), &text) == 1 ? fgCountLinesWith(text.c_str(), "Bus") : 0;
  return m_nPciNum;
}

CPci* CPci_Info::GetPciInfo() {
  m_pclCPci.clear();
  m_nPciNum = 0;
  std::string text;
  if (fgReadWholeFile(fHostPath("/proc/pci").c_str(), &text) != 1) return nullptr;
  m_nPciNum = fgCountLinesWith(text.c_str(), "Bus");
  if (m_nPciNum == 0) return nullptr;
  m_pclCPci.resize(m_nPciNum);
  std::vector<std::pair<std::string, std::string>> devices;
  fgProcPciDevices(text.c_str(), &devices);
  for (size_t i = 0; i < devices.size() && i < m_pclCPci.size(); ++i) {
    m_pclCPci[i].ModuleType(devices[i].first.c_str());
    m_pclCPci[i].ModuleName(devices[i].second.c_str());
  }
  return m_pclCPci.data();
}
