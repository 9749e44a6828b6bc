// The CPU, disk and HBA inventories: scripts, data files, tables and their files.
#include "tools/gathrix/InvScriptInfo.h"

#include <cerrno>
#include <cstdio>

#include "common/FileIo.h"
#include "common/LogCall.h"
#include "tools/gathrix/InvParse.h"

#define INV_LOG(...) ORV_LOGE(LOG_MOD_LAB, LOG_ITEM_NONE, __VA_ARGS__)

namespace gathrix {

namespace {
const char kCpuData[] = "../aproc/shell/cpuprobe.dat";
const char kDiskData[] = "../aproc/shell/DiskInfoGather.dat";
const char kHbaData[] = "../aproc/shell/HBAInfoGather.dat";
const char kPortData[] = "../aproc/shell/all_port_send.out";
}  // namespace

int fgReadDataFile(const char* path, std::string* text) {
  const int rc = fgReadWholeFile(path, text);
  if (rc == 1) return 1;
  if (rc == 0) errno = ENOENT;
  INV_LOG("fopen failed(%d)", errno);
  return -1;
}

CInvCpuInfo::CInvCpuInfo() : m_clFile("../aproc/shell/CpuINVStrInfo.dat") {}

int CInvCpuInfo::fGetINVCpu() {
  fgRunScript(std::string("./shell/LINUX/cpuprobe.sh > ") + kCpuData);
  std::string data;
  if (fgReadDataFile(kCpuData, &data) != 1) return -1;
  std::string table;
  int bad = 0;
  if (fgCpuTable(data, &table, &bad) != 1) {
    INV_LOG("token not match(%d)", bad);
    return 1;
  }
  fWrite(table);
  return 1;
}

int CInvCpuInfo::fGetCpuName() {
  fGetINVCpu();
  return 1;
}

int CInvCpuInfo::fWrite(const std::string& table) {
  if (m_clFile.fWrite("ZARVCPU", table) == 0) return 0;
  INV_LOG("Cpu fopen failed[%d]", errno);
  return -1;
}

CInvDiskInfo::CInvDiskInfo() : m_clFile("../aproc/shell/DiskINVStrInfo.dat") {}

int CInvDiskInfo::fGather(int gatherType) {
  fgRunScript(std::string("./shell/LINUX/DiskInfoGather.sh ") + (gatherType == 2 ? "2" : "1") + " 1> " + kDiskData);
  std::string data;
  if (fgReadDataFile(kDiskData, &data) != 1) return -1;
  std::string table;
  fgDiskTable(data, gatherType, &table);
  fWrite(table);
  return 1;
}

int CInvDiskInfo::fWrite(const std::string& table) {
  if (m_clFile.fWrite("ZARVDISK", table) == 0) return 0;
  INV_LOG("disk fopen failed[%d]", errno);
  return -1;
}

CInvHBAInfo::CInvHBAInfo()
    : m_clCard("../aproc/shell/HBACardINVStrInfo.dat"), m_clPort("../aproc/shell/HBAPortINVStrInfo.dat") {}

int CInvHBAInfo::fGetINVHBA() {
  fgRunScript(std::string("./shell/LINUX/HBAInfoGather.sh 1> ") + kHbaData);
  std::string data;
  if (fgReadDataFile(kHbaData, &data) != 1) return -1;
  std::string card;
  fgHbaCardTable(data, &card);
  std::printf("ZARVCARD|%s\n", card.c_str());
  if (fgReadDataFile(kPortData, &data) != 1) return -1;
  std::string port;
  fgHbaPortTable(data, &port);
  std::printf("ZARVPORT|%s\n", port.c_str());
  fWrite(card, port);
  return 1;
}

int CInvHBAInfo::fWrite(const std::string& card, const std::string& port) {
  return fgWritePair(m_clCard, "ZARVHBACARD", card, m_clPort, "ZARVHBAPORT", port, "disk fopen failed");
}

int CInvHBAInfo::fRename() { return fgRenamePair(m_clCard, m_clPort); }

void CInvHBAInfo::fWWNListtoString(const char* list, std::string* out) { fgWwnList(list, out); }

void CInvHBAInfo::fWWNtoString(const char* wwn, std::string* out) {
  for (int i = 0; wwn[i] != '\0'; ++i) {
    out->push_back(wwn[i]);
    if (i % 2 == 1 && i < 14) out->push_back('-');
  }
}

}  // namespace gathrix
