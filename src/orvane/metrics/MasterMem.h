// The master agent's own memory reader and CPU-share helper: a smaller memory reader (total,
// used and free memory by a free mask, swap as the metric library reads it) and per-mille CPU
// shares written as ints. Nothing in the master agent calls them; they live in a namespace of
// their own so they never meet the metric library's classes of the same names.
#pragma once

#include <string>

#include "metrics/CMM_INIT_Info.h"
#include "metrics/CSSUtil.h"

class CMM_MEM_Info;

namespace orvmaster {

// The metric library's utility object with one more overload of the CPU shares.
class CSSUtil : public ::CSSUtil {
 public:
  using ::CSSUtil::fGetCpuPct;
  // Per-mille shares of n counters: delta = now[i] - old[i] (unsigned, 64-bit), old[i] takes
  // now[i], total = the sum of the deltas (1 when 0), out[i] = (delta * 1000 + total / 2) /
  // total as an int. Returns the total as an int (1 for n below 1, nothing touched then).
  int fGetCpuPct(int n, int* out, unsigned long* now, unsigned long* old);
};

// Slots of m_pulMEM.
enum { MMEM_TOTAL = 0, MMEM_USED, MMEM_FREE, MMEM_SLOTS };

// Owns its utility object and the library reader it takes swap figures from. One thread uses
// one object. Paths under /proc go through the host root.
class CMM_MEM_Info : public CMM_INIT_Info {
 public:
  CMM_MEM_Info();
  ~CMM_MEM_Info();

  // Total, used and free memory in KB (MMEM_ slots) from /proc/meminfo; null when MemTotal,
  // MemFree, Buffers or Cached is missing or the file can't be read. Free is the sum of the
  // counters m_nMemFreeFlag selects (1 MemFree, 2 Buffers, 4 Cached); used is total - free,
  // 0 when free exceeds the total.
  unsigned long* fMGetMem();
  // Swap total, used, free (KB), pages in and out, read as the metric library reads them; null
  // when a needed file or line is missing.
  unsigned long* fMGetSwap();
  // Which counters count as free (bits as above). Returns 0.
  int fSetMemFreeFlag(int flags) {
    m_nMemFreeFlag = flags;
    return 0;
  }
  int fGetMemFreeFlag() const { return m_nMemFreeFlag; }
  int fMGetMemTotCnt() const { return m_nMemCnt; }

 private:
  unsigned long m_pulMEM[MMEM_SLOTS];
  unsigned long m_pulSWP[5];
  CSSUtil* m_pclUtil;
  int m_nMemCnt;
  int* m_pnMemCnt;  // module sizes: none are read by this reader
  char m_strCurrentPath[256];
  int m_nMemFreeFlag;
  ::CMM_MEM_Info* m_pclSwap;  // the library reader the swap figures come from
  std::string m_strBuf;       // /proc/meminfo text, capacity kept
};

}  // namespace orvmaster
