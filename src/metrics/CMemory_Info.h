// Memory-range reader: the number of "System RAM" ranges in /proc/iomem, counted by a shell
// pipeline.
#pragma once

#include "metrics/HwInventoryBase.h"

// Holds the last count. One thread uses one object.
class CMemory_Info : public CHwReaderBase {
 public:
  CMemory_Info() : m_nMemoryNum(0) {}

  // Runs "cat '<host root>/proc/iomem' | grep 'System RAM' | wc -l" (the path single-quoted)
  // and keeps the number on its first line; 0 when the command can't run or prints nothing.
  // In print mode the command is first written to standard error.
  unsigned int GetMemoryNum();
  unsigned int MemoryNum() const { return m_nMemoryNum; }

 private:
  unsigned int m_nMemoryNum;
};
