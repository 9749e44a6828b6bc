// procrix: settings, command line and the run of the two scans (see Procrix.h).
#include "tools/procrix/Procrix.h"

#include <cerrno>
#include <cstdlib>

#include "common/ProcessFlags.h"
#include "metrics/CDisk_Info.h"
#include "metrics/CMM_CPU_Info.h"
#include "metrics/CMM_FS_Info.h"
#include "metrics/CMM_IO_Info.h"
#include "metrics/CMM_LA_Info.h"
#include "metrics/CMM_MEM_Info.h"
#include "metrics/CMM_NWT_Info.h"
#include "metrics/CMemory_Info.h"
#include "metrics/CNIC_Info.h"
#include "metrics/CPci_Info.h"
#include "metrics/FsReaderSettings.h"
#include "metrics/MetricGlobals.h"
#include "tools/procrix/ProcReader.h"
#include "tools/statrix/Statrix.h"

namespace procrix {

namespace {

char g_strAgentKey[] = "PROCRIXKEY";

bool Decimal(const char* text, long limit, int* out) {
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v < 0 || v > limit) return false;
  *out = static_cast<int>(v);
  return true;
}

// One scan with the header before it.
void print_proc_v2(CMM_PROC_Info* reader, int scan, FILE* err) {
  std::fprintf(err, "////////////////[ %d ]/////////////////// \n", scan);
  std::fflush(err);
  reader->fMGetProc(0);
}

}  // namespace

int fgProcrixSettings() {
  g_nProcExtendFlag = 1;
  g_nExecedFileNameFlag = 0;
  g_nLinuxBandwidthFlag = 1;
  g_nNfsStatusCheckFlag = 0;
  g_nDiskWaitFlag = 0;
  g_nNetworkExtGather = 0;
  g_nVAGENT_type = 0;
  g_nFSTokenCount = 0;
  g_nFsFreeUsedFlag = 0;
  g_nDiskMaxGatherCnt = 50;
  g_ptrAgentKey = g_strAgentKey;
  g_nExcludeFilesystemCnt = statrix::fgSplitTypes(statrix::kExcludeFsTypes, g_strExcludeFilesystem);
  return g_nExcludeFilesystemCnt;
}

int fgParseArgs(int argc, char** argv, int* cycle, int* count) {
  *cycle = 1;
  *count = 0;
  if (argc > 1 && !Decimal(argv[1], 86400, cycle)) return -1;
  if (argc > 3 && !Decimal(argv[3], 1000000000, count)) return -1;
  return 1;
}

int test_lib(const std::string& hostRoot, int cycle, int count, FILE* out, FILE* err, const FSLEEP& sleep) {
  const char* root = hostRoot.c_str();
  // Every reader is built as the tool builds them; only the process reader is asked.
  CMM_CPU_Info cpu;
  CMM_LA_Info la;
  CMM_VM_Info vm;
  CNIC_Info nic;
  CDisk_Info disk;
  CPci_Info pci;
  CMemory_Info memory;
  CMM_MEM_Info mem;
  CMM_FS_Info fs;
  CMM_IO_Info io;
  CMM_NWT_Info nwt(root);
  CMM_PROC_Info proc;
  proc.fSetHostRoot(root);
  proc.fSetOutput(out);
  int scans = 0;
  for (;;) {
    if (count != 0 && scans == count) break;
    print_proc_v2(&proc, scans + 1, err);
    ++scans;
    std::fflush(out);
    if (scans == 2) break;
    if (cycle > 0) sleep(static_cast<long>(cycle) * 1000000L);
  }
  return scans;
}

}  // namespace procrix
