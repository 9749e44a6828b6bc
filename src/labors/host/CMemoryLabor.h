// CMemoryLabor: the memory labor, code "4.4". For now a placeholder: besides the labor's code
// and gather type it owns its memory reader, whose free-memory mask the registry sets; it
// gathers and answers nothing yet.
#pragma once

#include "metrics/CMM_MEM_Info.h"
#include "unit/CLaborPlaceholder.h"

// Owns m_pclMemInfo (created with the free-memory mask 7: MemFree, Buffers and Cached).
class CMemoryLabor : public CLaborPlaceholder {
 public:
  CMemoryLabor();
  ~CMemoryLabor() override;

  // Stores the free-memory mask in the reader (1 MemFree, 2 Buffers, 4 Cached, 8
  // SReclaimable); returns 0.
  int fSetMemFreeFlag(int flags) { return m_pclMemInfo->fSetMemFreeFlag(flags); }

  CMM_MEM_Info* m_pclMemInfo;
};
