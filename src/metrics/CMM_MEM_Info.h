// Memory reader: physical memory and swap figures from /proc/meminfo, /proc/vmstat and
// /proc/stat, free memory by a configurable mask, an available-memory estimate where the
// kernel gives none, memory modules from a script, and the memory push text. Also the list
// of module sizes that the memory labor keeps.
#pragma once

#include <string>
#include <vector>

#include "metrics/CMM_INIT_Info.h"
#include "metrics/CSSUtil.h"

// Marker in the available slot when the kernel reports none and no estimate can be made.
#define MEM_AVAILABLE_UNKNOWN 888888888ULL

// Slots of m_pulMEM (KB) and m_pulSWP.
enum { MEM_TOTAL = 0, MEM_USED, MEM_FREE, MEM_BUFFERS, MEM_CACHED, MEM_RECLAIMABLE, MEM_AVAILABLE, MEM_SLOTS };
enum { SWP_TOTAL = 0, SWP_USED, SWP_FREE, SWP_IN, SWP_OUT, SWP_SLOTS };

// Owns its utility object, the module sizes and the push text. Failures are only null
// results (or -1); callers log. One thread uses one object.
class CMM_MEM_Info : public CMM_INIT_Info {
 public:
  CMM_MEM_Info();
  ~CMM_MEM_Info();

  // Memory figures in KB by the MEM_ slots; null when /proc/meminfo lacks a needed line.
  unsigned long long* fMGetMem();
  // Swap figures by the SWP_ slots; null when a needed file or line is missing.
  unsigned long long* fMGetSwap();
  unsigned long long* fMGetSwap_k2_6();
  // Samples memory and rewrites the push text when the sample is sound; always 1.
  // fGetPushFresh tells whether the last call rewrote it.
  int fPushGatherMem();
  int fGetPushFresh() const { return m_nPushFresh; }
  // Which figures count as free: 1 MemFree, 2 Buffers, 4 Cached, 8 SReclaimable. Returns 0.
  int fSetMemFreeFlag(int flags) {
    m_nMemFreeFlag = flags;
    return 0;
  }
  // Runs the module script and reads its sizes; the sizes, or null when its output file
  // can't be opened (the previous sizes then stay).
  int* fMGetMemCnt();
  int fMGetMemTotCnt() const { return m_nMemCnt; }
  void fFreeMemCnt();
  // 0 and /proc/sys/vm/min_free_kbytes in *out, or -1.
  int fMGetMinFreePara(unsigned long long* out);
  static unsigned long long fMGetMin(unsigned long long a, unsigned long long b) { return a < b ? a : b; }

  unsigned long long fMGetTotMem() const { return m_pulMEM[MEM_TOTAL]; }
  unsigned long long fMGetUsdMem() const { return m_pulMEM[MEM_USED]; }
  unsigned long long fMGetFreMem() const { return m_pulMEM[MEM_FREE]; }
  unsigned long long fMGetTotSwap() const { return m_pulSWP[SWP_TOTAL]; }
  unsigned long long fMGetUsdSwap() const { return m_pulSWP[SWP_USED]; }
  unsigned long long fMGetFreSwap() const { return m_pulSWP[SWP_FREE]; }
  const char* fGetPushMemTAV() const { return m_pStrRealTimeMemTAV; }

 private:
  unsigned long long m_pulMEM[MEM_SLOTS];
  unsigned long long m_pulSWP[SWP_SLOTS];
  CSSUtil* m_pclUtil;
  int m_nMemCnt;
  std::vector<int> m_vMemCnt;  // 128 sizes once read; empty before
  int m_nMemFreeFlag;
  int m_nMemTAVSize;
  char m_pStrRealTimeMemTAV[512];
  int m_nPushFresh;       // 1 when the last fPushGatherMem rewrote the push text
  std::string m_strBuf;   // file texts, capacity kept
  std::string m_strBuf2;
};

// A module size of the memory labor's list.
typedef struct _ST_MEM_CNT_INFO {
  int m_nMemSize;
} ST_MEM_CNT_INFO;

// The memory labor's list of module sizes, kept in a vector. A size equal to one already held
// goes in front of the first such entry; any other size at the end. The maximum of 500 is
// reported, not enforced. Used by one thread.
class CMemoryCntList {
 public:
  CMemoryCntList() : m_nCursor(0), m_nErrorCode(0), m_strErrorMsg{} {}
  // Adds one size: 1.
  int fAddLinkedList(int size);
  // Removes every size; returns how many there were.
  long fClearLinkedList();
  // The first entry of that size, or null.
  ST_MEM_CNT_INFO* fGetNode(int size);
  // Cursor: fMoveFirst is 1 when the list is not empty; fMoveNext returns the cursor's entry,
  // then moves on (null at the end).
  int fMoveFirst();
  ST_MEM_CNT_INFO* fMoveNext();
  long fGetNodeCnt() const { return static_cast<long>(m_vList.size()); }
  long fGetNodeMaxCnt() const { return 500; }
  int fGetErrorCode() const { return m_nErrorCode; }
  const char* fGetErrorMsg() const { return m_strErrorMsg; }

 private:
  std::vector<ST_MEM_CNT_INFO> m_vList;
  size_t m_nCursor;
  int m_nErrorCode;
  char m_strErrorMsg[256];
};
