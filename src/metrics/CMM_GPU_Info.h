// GPU reader: the texts of a GPU version inventory, a card inventory, a performance table and
// a per-process table, the per-process GPU use, and two probes (an NVIDIA device on the PCI
// bus, a process's short name). This system has no GPU access: the start, stop and gather
// operations do nothing, so the texts stay unset and the map stays empty.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "metrics/CMM_INIT_Info.h"

// GPU use of one process.
typedef struct _ST_GPU_ALL_PROC_LIST {
  int m_nPid;
  unsigned m_nGpuIdx;
  unsigned m_nSmUtil;   // processor utilisation, percent
  unsigned m_nMemUtil;  // memory utilisation, percent
  unsigned long long m_ullMemMB;
  char l_strPName[80];
} ST_GPU_ALL_PROC_LIST;

// Owns the per-process map and the four result texts. One thread uses one object. Messages
// go to the log (module LAB, error level).
class CMM_GPU_Info : public CMM_INIT_Info {
 public:
  CMM_GPU_Info();
  ~CMM_GPU_Info();

  // Start and stop of the GPU access, card inventory and performance gathers: do nothing
  // (0).
  int fInitGpu() { return 0; }
  int fShutdownGpu() { return 0; }
  int fGatherGPUCardInv() { return 0; }
  int fGatherGPUTav() { return 0; }
  // 1 when lspci lists an NVIDIA device (or the check can't be started), -1 otherwise.
  int fCheckPCIInfo();
  // The text between the first "(" and the last ")" of the process's stat file, at most 79
  // characters, into name (80 bytes). 1; -1 when the file can't be read or holds no name.
  int fGetProcName(int pid, char* name);
  // Rebuilds the process table: a header, then one row per entry in process id order. 0.
  int fProcPrintAll();
  // Frees every entry of the map: 0.
  int fProcErase();

  // The four results as handed out: null until a gather sets them.
  const char* fGetGpuInvVerInfo() const { return m_const_pstrGpuInvVerInfo; }
  const char* fGetGpuInvCardInfo() const { return m_const_pstrGpuInvCardInfo; }
  const char* fGetGpuTavInfo() const { return m_const_pstrGpuTavInfo; }
  const char* fGetGpuProcInfo() const { return m_const_pstrGpuProcInfo; }
  // The per-process GPU use that a GPU access fills, by process id.
  std::map<int, std::unique_ptr<ST_GPU_ALL_PROC_LIST>>& fGetProcMap() { return m_GpuProcMap; }

 private:
  char m_strSplit[2][4];  // row and field separators
  std::map<int, std::unique_ptr<ST_GPU_ALL_PROC_LIST>> m_GpuProcMap;
  std::string m_stringGpuVerInv, m_stringGpuCardInv, m_stringGpuTav, m_stringGpuProcess;
  const char* m_const_pstrGpuInvVerInfo;
  const char* m_const_pstrGpuInvCardInfo;
  const char* m_const_pstrGpuTavInfo;
  const char* m_const_pstrGpuProcInfo;
};
