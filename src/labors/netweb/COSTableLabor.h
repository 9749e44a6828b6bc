// COSTableLabor: the OS table labor, code "4.53": the use of the kernel's process, inode, file
// and file-lock tables, from the OS table script's result line.
#pragma once

#include "labors/netweb/CKernelTableLabor.h"
#include "labors/netweb/KernelTableText.h"

// Owns the thirteen table values (0 at start, -1 after a line that did not parse). Threads:
// the gather thread writes m_stTable in a cycle, the main thread reads it in the copy.
class COSTableLabor : public CKernelTableLabor {
 public:
  COSTableLabor();
  ~COSTableLabor() override;

  // Gather thread: parses an OS table line into the values. 0 parsed; -1 not (the values are
  // then all -1; "fGetSar_OSTable token error [n]" logged with the fields taken).
  int fGetSar_OSTable(const char* line);

  ST_OS_TABLE m_stTable;

 protected:
  bool fQualifies(const char* line) const override;
  void fTakeLine(const char* line) override;
  void fPublish() override;
};
