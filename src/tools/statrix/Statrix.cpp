// statrix: settings, command line and the pass loop over the metric readers (see Statrix.h).
#include "tools/statrix/Statrix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/CCmdScheduler.h"
#include "common/Clock.h"
#include "common/NStringLib.h"
#include "common/ProcessFlags.h"
#include "metrics/CDisk_Info.h"
#include "metrics/CMM_CPU_Info.h"
#include "metrics/CMM_FS_Info.h"
#include "metrics/CMM_GPU_Info.h"
#include "metrics/CMM_HBA_Info.h"
#include "metrics/CMM_IO_Info.h"
#include "metrics/CMM_LA_Info.h"
#include "metrics/CMM_MEM_Info.h"
#include "metrics/CMM_NWT_Info.h"
#include "metrics/CMM_PROC_Info.h"
#include "metrics/CMemory_Info.h"
#include "metrics/CNIC_Info.h"
#include "metrics/CPci_Info.h"
#include "metrics/FsReaderSettings.h"
#include "metrics/MetricGlobals.h"

namespace statrix {

namespace {

const char kTotExcludeTypes[] = "binfmt_misc";
char g_strAgentKey[] = "STATRIXKEY";

// A decimal argument within [0, limit]; false otherwise.
bool Decimal(const char* text, long limit, int* out) {
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v < 0 || v > limit) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

const char kExcludeFsTypes[] =
    "cdrfs,vxodm,procfs,cdfs,ignore,odm,usbdevfs,proc,devpts,none,sysfs,tmpfs,autofs,rpc_piperfs,iso9660,"
    "lustre_lite,subfs,lofs,devfs,mntfs,ctfs,objfs,fd";

int fgSplitTypes(const char* list, char table[D_FS_LIST_MAX][D_FS_LIST_LEN]) {
  std::memset(table, 0, sizeof(char) * D_FS_LIST_MAX * D_FS_LIST_LEN);
  std::string text(list);
  char* pos = nullptr;
  int n = 0;
  for (char* tok = Nstrtok(&text[0], ",", &pos); tok != nullptr; tok = Nstrtok(nullptr, ",", &pos)) {
    if (n == D_FS_LIST_MAX) {
      std::fprintf(stderr, "filesystem type list count > 100\n");
      break;
    }
    std::snprintf(table[n++], D_FS_LIST_LEN, "%s", tok);
  }
  return n;
}

void fgStatrixSettings() {
  g_nNfsStatusCheckFlag = 0;
  g_nDiskMaxGatherCnt = 50;
  g_nInterfaceStrType = 1;
  g_nTotExcludeFilesystemCnt = 0;
  g_nDiskWaitFlag = 0;
  g_nNetworkExtGather = 0;
  g_nProcSleepCnt = 1000;
  g_nVAGENT_type = 0;
  g_nIncludeFilesystemCnt = 0;
  g_nFSTokenCount = 0;
  g_ptrAgentKey = g_strAgentKey;
  // Run from the monitoring agent's bin folder, the library's inventory commands go to the
  // agent's job folder, which the scheduler daemon runs; without it they are refused.
  if (g_pclCCmdScheduler == nullptr) {
    g_pclCCmdScheduler = new CCmdScheduler();
    g_pclCCmdScheduler->fSetCmdSchedulerHomePath("../../utils/ETC/jobsched_job/4/");
  }
  g_pfnCmdSave = fgCmdSchedulerSave;
  g_nExcludeFilesystemCnt = fgSplitTypes(kExcludeFsTypes, g_strExcludeFilesystem);
  g_nTotExcludeFilesystemCnt = fgSplitTypes(kTotExcludeTypes, g_strTotExcludeFilesystem);
  g_nExecedFileNameFlag = 0;
  g_nFsFreeUsedFlag = 0;
  g_nLinuxBandwidthFlag = 1;
  g_nProcExtendFlag = 1;
  g_nDiskStrType = 0;
  g_nCpuStrType = 1;
  g_nCpuUsedInWIO = 1;
}

void fgUsage(FILE* err) {
  std::fprintf(err,
               "Usage: ./statrix [option select][execute cycle time(sec)]\n"
               "option: 1-[cpu performance]\n"
               "      : 2-[Loadaverage performance]\n"
               "      : 3-[Memory performance]\n"
               "      : 4-[Filesystem performance]\n"
               "      : 5-[DiskIO performance]\n"
               "      : 6-[Network traffic performance]\n"
               "      : 7-[Process performance]\n"
               "      : 8-[VM performance]\n"
               "      : 9-[All performance]\n"
               "      : 10-[other performance]\n"
               "      : 11-[hba]\n"
               "      : 12-[gpu]\n");
}

int fgParseArgs(int argc, char** argv, int* option, int* cycle, int* count) {
  *option = 0;
  *cycle = 1;
  *count = 0;
  if (argc < 2) return 0;
  // A cycle of more than a day is taken for a typing error rather than slept through.
  if (!Decimal(argv[1], 1000000, option)) return -1;
  if (argc > 2 && !Decimal(argv[2], 86400, cycle)) return -1;
  if (argc > 3 && !Decimal(argv[3], 1000000000, count)) return -1;
  return 1;
}

CStatrix::CStatrix(const std::string& hostRoot, FILE* out, FILE* err)
    : m_pOut(out), m_pErr(err), m_fnSleep([](long us) { fgUSleep(us); }) {
  const char* root = hostRoot.c_str();
  m_pclCpu = new CMM_CPU_Info();
  m_pclCpu->fSetHostRoot(root);
  m_pclLa = new CMM_LA_Info();
  m_pclLa->fSetHostRoot(root);
  m_pclVm = new CMM_VM_Info();
  m_pclVm->fSetHostRoot(root);
  m_pclNic = new CNIC_Info();
  m_pclNic->fSetHostRoot(root);
  m_pclDisk = new CDisk_Info();
  m_pclDisk->fSetHostRoot(root);
  m_pclPci = new CPci_Info();
  m_pclPci->fSetHostRoot(root);
  m_pclMemory = new CMemory_Info();
  m_pclMemory->fSetHostRoot(root);
  m_pclMem = new CMM_MEM_Info();
  m_pclMem->fSetHostRoot(root);
  m_pclFs = new CMM_FS_Info();
  m_pclFs->fSetHostRoot(root);
  m_pclIo = new CMM_IO_Info();
  m_pclIo->fSetHostRoot(root);
  // The network reader gives its rows as result records only outside the table-string
  // setting, so this one reader is built with that setting off; the others keep it.
  const int strType = g_nInterfaceStrType;
  g_nInterfaceStrType = 0;
  m_pclNwt = new CMM_NWT_Info(root);
  g_nInterfaceStrType = strType;
  m_pclProc = new CMM_PROC_Info();
  m_pclProc->fSetHostRoot(root);
  m_pclHba = new CMM_HBA_Info();
  m_pclHba->fSetHostRoot(root);
  m_pclGpu = new CMM_GPU_Info();
  m_pclGpu->fSetHostRoot(root);
}

CStatrix::~CStatrix() {
  delete m_pclGpu;
  delete m_pclHba;
  delete m_pclProc;
  delete m_pclNwt;
  delete m_pclIo;
  delete m_pclFs;
  delete m_pclMem;
  delete m_pclMemory;
  delete m_pclPci;
  delete m_pclDisk;
  delete m_pclNic;
  delete m_pclVm;
  delete m_pclLa;
  delete m_pclCpu;
}

int CStatrix::test_lib(int option, int cycle, int count) {
  int pass = 0;
  // The state before the first pass counts as whole, so a reader that needs a previous sample
  // (VM) fails its first pass and the second follows at once.
  int beforeWhole = 1;
  while (count == 0 || pass < count) {
    ++pass;
    std::fprintf(m_pErr, "////////////////[ %d ]/////////////////// \n", pass);
    const int whole = fPass(option, cycle);
    std::fflush(m_pOut);
    std::fflush(m_pErr);
    // A reader that keeps failing ends every pass early: pausing then keeps the loop at one
    // pass per cycle instead of spinning.
    if ((whole == 1 || beforeWhole == 0) && cycle > 0) m_fnSleep(static_cast<long>(cycle) * 1000000L);
    beforeWhole = whole;
  }
  return pass;
}

int CStatrix::fPass(int option, int cycle) {
  if (option == 9) {
    for (int s = 1; s <= 8; ++s) {
      if (fSection(s, cycle) == 0) return 0;
    }
    return 1;
  }
  return fSection(option, cycle);
}

int CStatrix::fSection(int section, int cycle) {
  switch (section) {
    case 1:
      print_cpu(cycle);
      return 1;
    case 2:
      return print_la();
    case 3:
      return print_mem();
    case 4:
      print_fs();
      return 1;
    case 5:
      print_disk(cycle);
      return 1;
    case 6:
      print_net(cycle);
      return 1;
    case 7:
      print_proc();
      return 1;
    case 8:
      return print_vm(cycle);
    case 10:
      print_other();
      return 1;
    case 11:
      print_hba();
      return 1;
    case 12:
      print_gpu();
      return 1;
    default:
      return 1;
  }
}

void CStatrix::print_cpu(int cycle) {
  m_pclCpu->fMGetCpu();
  const char* text = m_pclCpu->fGetStrCpuTAV();
  if (m_pclCpu->fGetCpuTAVCnt() != 0 && text != nullptr) {
    std::fprintf(m_pErr, "CPU string[%s]\n", text);
  } else {
    std::fprintf(m_pErr, "CPU string is NULL\n");
  }
  const double* intr = m_pclCpu->fMGetCpuInterrupt(static_cast<double>(cycle));
  if (intr != nullptr) std::fprintf(m_pOut, " cpu interrupt : %d\n", static_cast<int>(*intr));
}

int CStatrix::print_la() {
  if (m_pclLa->fMGetLoadAvg() == nullptr) {
    std::fprintf(m_pErr, "Load Average Gather failed\n");
    return 0;
  }
  std::fprintf(m_pErr, " 1Min: %5.2f, 5Min: %5.2f, 15Min: %5.2f\n", m_pclLa->fMGetLoadAvg_1Min(),
               m_pclLa->fMGetLoadAvg_5Min(), m_pclLa->fMGetLoadAvg_15Min());
  return 1;
}

int CStatrix::print_mem() {
  const unsigned long long* mem = m_pclMem->fMGetMem();
  if (mem == nullptr) {
    std::fprintf(m_pErr, "Memory Gather failed\n");
    return 0;
  }
  std::fprintf(m_pOut, " mem : %7u (T)KB %7u (U)KB %7u (F)KB  %7u (Buf)KB, %7u (Cache)KB\n",
               static_cast<unsigned>(mem[MEM_TOTAL]), static_cast<unsigned>(mem[MEM_USED]),
               static_cast<unsigned>(mem[MEM_FREE]), static_cast<unsigned>(mem[MEM_BUFFERS]),
               static_cast<unsigned>(mem[MEM_CACHED]));
  const unsigned long long* swp = m_pclMem->fMGetSwap();
  if (swp == nullptr) {
    std::fprintf(m_pErr, "Swap Gather failed\n");
    return 0;
  }
  std::fprintf(m_pOut, " swp : %7u (T)KB %7u (U)KB %7u (F)KB, %7u(in), %7u(out)\n",
               static_cast<unsigned>(swp[SWP_TOTAL]), static_cast<unsigned>(swp[SWP_USED]),
               static_cast<unsigned>(swp[SWP_FREE]), static_cast<unsigned>(swp[SWP_IN]),
               static_cast<unsigned>(swp[SWP_OUT]));
  return 1;
}

void CStatrix::print_fs() {
  if (m_pclFs->fMGetFileSys() == nullptr) return;
  int i = 0;
  for (const ST_FS* fs = m_pclFs->fMGetFileSysNext(); fs != nullptr; fs = m_pclFs->fMGetFileSysNext(), ++i) {
    std::fprintf(m_pOut,
                 " Fs  %03d: %7llu(T) %7llu(U) %7llu(F) %5.2f | %llu(T) %llu(U) %llu(F) %llu(A)%5.2f | %s %s %s\n", i,
                 fs->l_ulTotDskSize, fs->l_ulUsdDskSize, fs->l_ulFreDskSize, fs->l_dDskUsage, fs->l_ulTotIndSize,
                 fs->l_ulUsdIndSize, fs->l_ulFreIndSize, fs->l_ulAvaIndSize, fs->l_dIndUsage, fs->l_strFSname,
                 fs->l_strFSType, fs->l_strDEVname);
  }
}

void CStatrix::print_disk(int cycle) {
  if (m_pclIo->fMGetIoStat(static_cast<double>(cycle), 1, -1) == nullptr) return;
  int i = 0;
  for (const ST_DISKIO_T* io = m_pclIo->fMGetIoStatNext(); io != nullptr; io = m_pclIo->fMGetIoStatNext(), ++i) {
    std::fprintf(m_pOut, " Io  %03d: %5.2f([R]cnt/s) %5.2f([W]cnt/s) %5.2f([R]kb/s) %5.2f([W]kb/s) %5.2f(Busy) %-15s\n",
                 i, io->l_dRead_N, io->l_dWrite_N, io->l_dRead_B, io->l_dWrite_B, io->l_dBusy, io->l_strDEVname);
  }
}

void CStatrix::print_net(int cycle) {
  if (m_pclNwt->fMGetNetworkStat(static_cast<double>(cycle), -1) == nullptr) return;
  std::fprintf(m_pErr,
               "InterfaceName|LinkAlive|InPkt|OutPkt|InByte|OutByte|InErr|OutErr|InErrRate|OutErrRate|Collisions|"
               "CollisionRate|PortRate\n");
  int i = 1;
  for (const ST_NETTRAFF* n = m_pclNwt->fMGetNetworkStatNext(); n != nullptr; n = m_pclNwt->fMGetNetworkStatNext(), ++i) {
    std::fprintf(m_pErr, "%d|%s|%s|%3.2f|%3.2f|%3.2f|%3.2f|%3.2f|%3.2f|%3.2f|%3.2f|%3.2f|%3.2f|%3.6f|%3.6f|%3.6f\n", i,
                 n->l_strIfName, n->l_strLinkAlive, n->l_dInPkt, n->l_dOutPkt, n->l_dInByte, n->l_dOutByte, n->l_dInErr,
                 n->l_dOutErr, n->l_dInErrRate, n->l_dOutErrRate, n->l_dCollisions, n->l_dCollisionRate,
                 n->l_dPortRate, n->l_dPortRxRate, n->l_dPortTxRate);
  }
}

void CStatrix::print_proc() {
  const char* text = m_pclProc->fMGetProc(0);
  if (text != nullptr) std::fprintf(m_pOut, "%s\n", text);
}

int CStatrix::print_vm(int cycle) {
  const double* vm = m_pclVm->fMGetVmStat(static_cast<double>(cycle));
  if (vm == nullptr) {
    std::fprintf(m_pErr, "VM Gather failed\n");
    return 0;
  }
  std::fprintf(m_pOut,
               "vm stat : %4.1f(rq) %4.1f(pi) %4.1f(po) %4.1f(si) %4.1f(so) %4.1f(pf) %4.1f(cs) %4.1f(picnt) "
               "%4.1f(pocnt)\n",
               vm[0], vm[2], vm[3], vm[4], vm[5], vm[7], vm[9], vm[12], vm[13]);
  return 1;
}

void CStatrix::print_other() {
  std::fprintf(m_pErr, " nic number = [%d]\n", static_cast<int>(m_pclNic->GetNICNum()));
  CNIC* nics = m_pclNic->GetNICInfos();
  for (unsigned i = 0; nics != nullptr && i < m_pclNic->NICNum(); ++i) {
    std::fprintf(m_pErr, " nic model name[%u]=[%s]\n", i, nics[i].ModelName());
  }
  CCdrom* cdroms = m_pclDisk->GetCdromInfo();
  for (unsigned i = 0; cdroms != nullptr && i < m_pclDisk->CdromNum(); ++i) {
    std::fprintf(m_pErr, " cdrom model name[%u]=[%s]\n", i, cdroms[i].ModelName());
  }
  CPci* pcis = m_pclPci->GetPciInfo();
  for (unsigned i = 0; pcis != nullptr && i < m_pclPci->PciNum(); ++i) {
    std::fprintf(m_pErr, " pci module type [%u]=[%s]\n", i, pcis[i].ModuleType());
    std::fprintf(m_pErr, " pci module name [%u]=[%s]\n", i, pcis[i].ModuleName());
  }
}

void CStatrix::print_hba() {
  m_pclHba->fGatherHBATav();
  const char* text = m_pclHba->fGetHBATavInfo();
  if (m_pclHba->fGetHBACount() > 0 && text != nullptr) std::fprintf(m_pErr, "HBATAV= %s\n", text);
}

void CStatrix::print_gpu() {
  m_pclGpu->fInitGpu();
  m_pclGpu->fGatherGPUCardInv();
  m_pclGpu->fGatherGPUTav();
  m_pclGpu->fShutdownGpu();
  const char* texts[4] = {m_pclGpu->fGetGpuInvVerInfo(), m_pclGpu->fGetGpuInvCardInfo(), m_pclGpu->fGetGpuTavInfo(),
                          m_pclGpu->fGetGpuProcInfo()};
  const char* heads[4] = {"INV", "INV", "TAV", "PRO"};
  for (int i = 0; i < 4; ++i) std::fprintf(m_pErr, "%s= %s\n", heads[i], texts[i] != nullptr ? texts[i] : "");
}

}  // namespace statrix
