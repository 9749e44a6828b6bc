// CVMWareLabor: the full-mode inventory gather: the inventory scripts and the NIC probe run one
// after the other in the main thread, their files are read, and the whole table is rebuilt:
// host items, CPU rows, virtual machine rows, datastore rows and NIC rows, with every
// performance item empty for the performance gather to fill.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/Clock.h"
#include "common/FileIo.h"
#include "labors/host/virt/CVMWareLabor.h"
#include "labors/host/virt/VMWareLog.h"
#include "messaging/QapTypes.h"

extern char** environ;

namespace {

const char kProductCmd[] = "../../utils/ETC/Runto %d ./shell/LINUX/EsxInfoLIN.sh";
const char kProductFile[] = "../aproc/shell/EsxInfo.dat";
const char kHostCmd[] = "../../utils/ETC/Runto 30 ./shell/LINUX/EsxInfoInvLIN1.sh";
const char kHostFile[] = "../aproc/shell/EsxInfoInv1.dat";
const char kMachinesCmd[] = "../../utils/ETC/Runto 30 ./shell/LINUX/EsxInfoInvLIN3.sh";
const char kMachinesFile[] = "../aproc/shell/EsxInfoInv3.dat";
const char kStorageCmd[] = "../../utils/ETC/Runto 30 ./shell/LINUX/EsxInfoInvLIN4.sh";
const char kStorageFile[] = "../aproc/shell/EsxInfoInv4.dat";
const char kMacScript[] = "./shell/LINUX/EsxInfoInvLIN5.sh";
const char kMacFile[] = "../aproc/shell/EsxInfoInv5.dat";
const char kVolumesCmd[] = "../../utils/ETC/Runto 30 ./shell/LINUX/EsxInfoInvLIN2.sh";
const char kVolumesFile[] = "../aproc/shell/EsxInfoInv2.dat";
const char kNicCmd[] = "../../utils/ETC/Runto 10 ./shell/LINUX/vmnicinfo > \"../aproc/shell/vmnicinfo.dat\"";
const char kNicFile[] = "../aproc/shell/vmnicinfo.dat";
const char kRunto[] = "../../utils/ETC/Runto";

// More CPU rows than any ESX host has: a count beyond it in the hardware file is cut to it,
// so a broken file cannot make the table grow without bound.
constexpr int kMaxCpuRows = 4096;

// The .vmx path as the script's argument: a backslash before each '(' and ')'; nothing else
// changes, and no shell reads it.
std::string EscapeParens(const char* path) {
  std::string out;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '(' || *p == ')') out += '\\';
    out += *p;
  }
  return out;
}

}  // namespace

void CVMWareLabor::fRun(const char* cmd) {
  if (std::system(cmd) == -1) VM_LOGE("system failed(%s)[%d]", cmd, errno);
}

int CVMWareLabor::fSince(time_t start) { return static_cast<int>(fgClockNow() - start); }

void CVMWareLabor::fRunLogged(const char* call, const char* cmd, const char* end) {
  VM_LOGE("%s", call);
  const time_t start = fgClockNow();
  fRun(cmd);
  VM_LOGE(end, fSince(start));
}

bool CVMWareLabor::fReadOrLog(const char* file, const char* missing, std::string* text) {
  if (fgReadWholeFile(file, text) == 1) return true;
  VM_LOGE(missing, file);
  return false;
}

int CVMWareLabor::fRunArgs(const char* const* argv) {
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ);
  if (rc != 0) {
    VM_LOGE("spawn failed(%s)[%d]", argv[0], rc);
    return -1;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void CVMWareLabor::fAddInvText(const char* oid, std::string_view text) {
  if (text == "UNKNOWN") {
    fAddEmpty(oid, 0);
  } else {
    fAddTo(m_pclVBList, const_cast<char*>(oid), D_VB_OCTETSTRING, static_cast<int>(text.size()),
           const_cast<char*>(text.data()), 1);
  }
}

void CVMWareLabor::fAddInvCount(const char* oid, long long value) {
  if (value < 1) {
    fAddEmpty(oid, 0);
  } else {
    fAddU32(oid, static_cast<unsigned int>(value), 1);
  }
}

void CVMWareLabor::fAddBool(const char* oid, int value, int flag) {
  char byte = static_cast<char>(value);
  fAddTo(m_pclVBList, const_cast<char*>(oid), D_VB_BOOLEAN, 1, &byte, flag);
}

void CVMWareLabor::fBuildTable() {
  m_mapIDCnt.clear();
  for (auto& rows : m_mapRows) rows.clear();
  char version[32];
  fGatherProduct(version, sizeof(version));
  ST_VM_HOST host;
  fGatherHost(&host);
  fAddHostItems(host, version);

  fRunLogged("./hvinfo 3 system call", kMachinesCmd, "./hvinfo 3 system end(GtrTime : %d)");
  char storage[64] = "";
  fGatherStorageName(storage, sizeof(storage));
  fGatherMachines(storage, sizeof(storage));
  fGatherVolumes();
  VM_LOGE("VMWARE NIC Gathering 1");
  fGatherNics();
  m_pclVBList->fQSort();
}

void CVMWareLabor::fGatherProduct(char* version, size_t size) {
  char cmd[128];
  std::snprintf(cmd, sizeof(cmd), kProductCmd, m_nRuntoTimeOut);
  fRun(cmd);
  std::string text;
  std::string_view line;
  size_t pos = 0;
  if (fgReadWholeFile(kProductFile, &text) == 1 && fgVmNextLine(text, &pos, &line) && !line.empty()) {
    fgVmCopy(version, size, line);
  } else {
    fgVmCopy(version, size, "UNKNOWN");
  }
  VM_LOGE("ProcName [%s] ProcVer [%s]", "VMware ESX Server", version);
}

void CVMWareLabor::fGatherHost(ST_VM_HOST* host) {
  fRunLogged("./hvinfo 1 system call", kHostCmd, "./hvinfo 1 system end(GtrTime : %d)");
  std::string text;
  if (fReadOrLog(kHostFile, "VMWare CPU Gtr %s file not found", &text)) fgVmParseHost(text, host);
  int rows = host->m_nLogiCpu > 0 ? host->m_nLogiCpu : 0;
  if (rows > kMaxCpuRows) {
    VM_LOGE("LOGICPU %d above %d: %d CPU rows", rows, kMaxCpuRows, kMaxCpuRows);
    rows = kMaxCpuRows;
  }
  m_nLogiCpuCnt = rows;
  m_nCpuClock = host->m_nClock;
  const long long mb = fgVmMemMB(host->m_llMemBytes);
  // The divisor of the machines' memory shares: never below 1.
  m_nTotalMem = mb >= 1 ? static_cast<int>(mb) : 1;
}

void CVMWareLabor::fAddHostItems(const ST_VM_HOST& host, const char* version) {
  m_pclVBList->fClearLinkedList();
  char oid[32];
  fAddText("4.30.1.0", "VMware ESX Server", 1);
  fAddInvText("4.30.2.0", version);
  fAddInvText("4.30.3.0", host.m_strVendor);
  fAddInvText("4.30.4.0", host.m_strModel);
  fAddInvCount("4.30.5.0", host.m_nPhyCpu);
  fAddInvCount("4.30.6.0", host.m_nLogiCpu);
  for (int item = 7; item <= 17; ++item) {
    std::snprintf(oid, sizeof(oid), "4.30.%d.0", item);
    fAddEmpty(oid, 2);
  }
  const int rows = m_nLogiCpuCnt.load();
  char name[32];
  for (int i = 1; i <= rows; ++i) {
    std::snprintf(oid, sizeof(oid), "4.30.18.1.%d", i);
    fAddU32(oid, static_cast<unsigned int>(i), 1);
    std::snprintf(oid, sizeof(oid), "4.30.18.2.%d", i);
    std::snprintf(name, sizeof(name), "CPU%d", i);
    fAddText(oid, name, 1);
    const char* texts[3] = {host.m_strCpuType, host.m_strCpuModel, host.m_strVendorId};
    for (int c = 0; c < 3; ++c) {
      std::snprintf(oid, sizeof(oid), "4.30.18.%d.%d", c + 3, i);
      fAddInvText(oid, texts[c]);
    }
    std::snprintf(oid, sizeof(oid), "4.30.18.6.%d", i);
    fAddInvCount(oid, host.m_nClock);
    std::snprintf(oid, sizeof(oid), "4.30.18.7.%d", i);
    fAddEmpty(oid, 2);
  }
  m_pclMem->fMGetMemCnt();
  const int modules = m_pclMem->fMGetMemTotCnt();
  m_pclMem->fFreeMemCnt();
  fAddInvCount("4.30.19.0", modules);
  const long long mb = fgVmMemMB(host.m_llMemBytes);
  if (mb < 0) {
    fAddEmpty("4.30.20.0", 0);
  } else {
    fAddU32("4.30.20.0", static_cast<unsigned int>(mb), 1);
  }
  for (int item = 21; item <= 49; ++item) {
    std::snprintf(oid, sizeof(oid), "4.30.%d.0", item);
    fAddEmpty(oid, 2);
  }
}

void CVMWareLabor::fGatherStorageName(char* storage, size_t size) {
  fRunLogged("./EsxInfoInvLIN4.sh system call", kStorageCmd,
             "EsxInfoInvLIN4.sh(StorageName) system end(GtrTime : %d)");
  std::string text;
  if (fReadOrLog(kStorageFile, "StorageNameGtr %s file not found", &text)) {
    fgVmQuotedLine(text, "path", "", storage, size);
  }
  VM_LOGE("StorageNameGtr : %s", storage);
}

void CVMWareLabor::fGatherMachines(char* storage, size_t size) {
  m_nVMEntry = 0;
  std::string text;
  if (!fReadOrLog(kMachinesFile, "VMWare Entry Gtr %s file not found", &text)) return;
  // The lines of one machine come in this order; each step sets a bit of the state, and a
  // line out of order waits for its turn. The texts carry over from the previous machine.
  ST_VM_ROW row;
  int state = 0;
  int rows = 0;
  size_t pos = 0;
  std::string_view line;
  while (fgVmNextLine(text, &pos, &line)) {
    std::string_view value;
    const bool colon = fgVmValueAfter(line, ':', &value);
    if (fgVmHas(line, "VMID")) {
      if (colon) row.m_nId = fgVmInt(value);
      state |= 1;
    } else if (fgVmHas(line, "POWER") && state == 1) {
      if (colon) row.m_nPower = fgVmHas(value, "poweredOn") ? 1 : fgVmHas(value, "poweredOff") ? 0 : 1;
      state = 3;
    } else if (fgVmHas(line, "BOOTTIME") && state == 3) {
      if (colon) fgVmCopy(row.m_strBootTime, sizeof(row.m_strBootTime), value);
      state = 7;
    } else if (fgVmHas(line, "VMNAME") && state == 7) {
      if (colon) fgVmCopy(row.m_strName, sizeof(row.m_strName), value);
      state = 15;
    } else if (fgVmHas(line, "PATH") && state == 15) {
      if (colon) {
        const std::string whole(line);
        VM_LOGE("PATH [%s]", whole.c_str());
        fgVmCopy(row.m_strPath, sizeof(row.m_strPath), value);
        storage[0] = '\0';
        const size_t open = line.find('[');
        const size_t close = open == std::string_view::npos ? open : line.find(']', open + 1);
        if (close != std::string_view::npos) {
          fgVmCopy(storage, size, line.substr(open + 1, close - open - 1));
          VM_LOGE("GetStorageName [Q/%s]", storage);
        }
      }
      state = 31;
    } else if (fgVmHas(line, "MEMALLOC") && state == 31) {
      if (colon) row.m_nMemAlloc = fgVmInt(value);
      state = 63;
    } else if (fgVmHas(line, "CPUALLOC") && state == 63) {
      if (colon) row.m_nCpuAlloc = fgVmInt(value);
      row.m_nClock = m_nCpuClock;
      state = 127;
    } else if (fgVmHas(line, "GUESTNAME") && state >= 127) {
      ++rows;
      if (colon) fgVmCopy(row.m_strGuest, sizeof(row.m_strGuest), value);
      char mac[64] = "";
      fGatherMacAddress(row, storage, mac, sizeof(mac));
      fAddMachineRow(rows, row, mac);
      // Every row keeps its vCPU count, however many rows there are.
      m_mapIDCnt.emplace(row.m_nId, row.m_nCpuAlloc);
      state = 0;
      row.m_nPower = 1;
    }
  }
  m_nVMEntry = rows;
}

void CVMWareLabor::fGatherMacAddress(const ST_VM_ROW& row, const char* storage, char* mac, size_t size) {
  char vmx[256];
  const std::string path = std::string("/vmfs/volumes/") + storage + "/" + row.m_strName + "/" + row.m_strName + ".vmx";
  fgVmCopy(vmx, sizeof(vmx), path);
  struct stat st;
  if (::lstat(fHostPath(vmx).c_str(), &st) != 0) {
    VM_LOGE("VMMacGtr %s file not found", vmx);
    fgVmCopy(mac, size, "UNKNOWN");
  } else {
    const std::string arg = EscapeParens(vmx);
    const char* argv[] = {kRunto, "30", kMacScript, arg.c_str(), nullptr};
    // A run that fails must not leave the previous machine's address to be read.
    std::remove(kMacFile);
    VM_LOGE("./EsxInfoInvLIN5.sh system call(%s 30 %s %s)", kRunto, kMacScript, arg.c_str());
    const time_t start = fgClockNow();
    fRunArgs(argv);
    VM_LOGE("EsxInfoInvLIN5.sh system end(GtrTime : %d)", fSince(start));
    std::string text;
    if (fReadOrLog(kMacFile, "VMMac %s file not found", &text)) {
      fgVmQuotedLine(text, "ethernet0.generatedAddress", ",", mac, size);
    }
  }
  VM_LOGE("VMName:%s,VMMac:%s", row.m_strName, mac);
}

void CVMWareLabor::fAddMachineRow(int i, const ST_VM_ROW& row, const char* mac) {
  char oid[32];
  auto at = [&](int column) {
    std::snprintf(oid, sizeof(oid), "4.30.52.%d.%d", column, i);
    return oid;
  };
  fAddU32(at(1), static_cast<unsigned int>(i), 1);
  fAddInvText(at(2), row.m_strName);
  fAddInvText(at(3), row.m_strGuest);
  fAddU32(at(4), static_cast<unsigned int>(row.m_nId), 1);
  fAddInvText(at(5), row.m_strPath);
  fAddU32(at(6), static_cast<unsigned int>(row.m_nCpuAlloc), 1);
  fAddU32(at(7), static_cast<unsigned int>(row.m_nClock), 1);
  fAddU32(at(8), static_cast<unsigned int>(row.m_nMemAlloc), 1);
  fAddInvText(at(9), mac);
  fAddBool(at(10), row.m_nPower, 1);
  fAddInvText(at(11), row.m_strBootTime);
  for (int column = 12; column <= 19; ++column) fAddEmpty(at(column), 2);
  if (std::strcmp(row.m_strName, "UNKNOWN") != 0) m_mapRows[kMachines].emplace(row.m_strName, i);
}

void CVMWareLabor::fGatherVolumes() {
  fRunLogged("EsxInfoInvLIN2.sh system call", kVolumesCmd, "EsxInfoInvLIN2.sh system end(GtrTime : %d)");
  std::string text;
  if (!fReadOrLog(kVolumesFile, "VMWare FS Gtr %s file not found", &text)) return;
  // Six tokens a volume, counted over the whole file: device, total, used, available, usage,
  // name. Only the device (when it looks like a volume path), the total and the name are kept.
  char path[128] = "";
  char oid[32];
  unsigned long long total = 0;
  int position = 1;
  int rows = 0;
  size_t pos = 0;
  std::string_view token;
  while (fgVmNextToken(text, &pos, &token)) {
    if (position == 1) {
      if (token.size() > 20 && fgVmHas(token, "vmfs")) fgVmCopy(path, sizeof(path), token);
    } else if (position == 2) {
      total = fgVmULong(token);
    } else if (position == 6) {
      char name[128];
      fgVmCopy(name, sizeof(name), token);
      ++rows;
      std::snprintf(oid, sizeof(oid), "4.30.50.1.%d", rows);
      fAddU32(oid, static_cast<unsigned int>(rows), 1);
      std::snprintf(oid, sizeof(oid), "4.30.50.2.%d", rows);
      fAddInvText(oid, name);
      std::snprintf(oid, sizeof(oid), "4.30.50.3.%d", rows);
      fAddInvText(oid, path);
      std::snprintf(oid, sizeof(oid), "4.30.50.4.%d", rows);
      fAddText(oid, "vmfs", 1);
      std::snprintf(oid, sizeof(oid), "4.30.50.5.%d", rows);
      fAddU64(oid, total, 1);
      for (int column = 6; column <= 9; ++column) {
        std::snprintf(oid, sizeof(oid), "4.30.50.%d.%d", column, rows);
        fAddEmpty(oid, 2);
      }
      if (std::strcmp(name, "UNKNOWN") != 0) m_mapRows[kVolumes].emplace(name, rows);
      position = 0;
    }
    ++position;
  }
}

void CVMWareLabor::fGatherNics() {
  fRunLogged("vmnicinfo system call", kNicCmd, "vmnicinfo system end(GtrTime : %d)");
  std::string text;
  if (!fReadOrLog(kNicFile, "VMWARE NIC File not found(%s)", &text)) return;
  char oid[32];
  int rows = 0;
  size_t pos = 0;
  std::string_view line;
  while (fgVmNextLine(text, &pos, &line)) {
    // The probe's own message for missing interface data, and empty lines, name no NIC.
    if (line.empty() || line == "file not found") {
      VM_LOGE("VMWARE NIC line skipped(%.*s)", static_cast<int>(line.size()), line.data());
      continue;
    }
    ST_VM_NIC nic;
    fgVmNicLine(line, &nic);
    VM_LOGE("VMWARE NIC Add(%s,%d,%d,%s)", nic.m_strName, nic.m_nMtu, nic.m_nSpeed, nic.m_strMac);
    ++rows;
    std::snprintf(oid, sizeof(oid), "4.30.51.1.%d", rows);
    fAddU32(oid, static_cast<unsigned int>(rows), 1);
    std::snprintf(oid, sizeof(oid), "4.30.51.2.%d", rows);
    fAddInvText(oid, nic.m_strName);
    std::snprintf(oid, sizeof(oid), "4.30.51.3.%d", rows);
    fAddBool(oid, 1, 1);
    std::snprintf(oid, sizeof(oid), "4.30.51.4.%d", rows);
    fAddInvText(oid, nic.m_strMac);
    const int numbers[2] = {nic.m_nSpeed, nic.m_nMtu};
    for (int c = 0; c < 2; ++c) {
      std::snprintf(oid, sizeof(oid), "4.30.51.%d.%d", c + 5, rows);
      if (numbers[c] < 0) {
        fAddEmpty(oid, 0);
      } else {
        fAddU32(oid, static_cast<unsigned int>(numbers[c]), 1);
      }
    }
    for (int column = 7; column <= 20; ++column) {
      std::snprintf(oid, sizeof(oid), "4.30.51.%d.%d", column, rows);
      fAddEmpty(oid, 2);
    }
    if (std::strcmp(nic.m_strName, "UNKNOWN") != 0) m_mapRows[kNics].emplace(nic.m_strName, rows);
  }
}
