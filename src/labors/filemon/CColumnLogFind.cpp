// CColumnLogServiceLabor: the log find's file search and pattern check. The search that
// opens the log, matches its lines and splits them into columns comes with the result
// collection; until then a find reports that its file could not be opened.
#include <cstdio>

#include "labors/filemon/CColumnLogServiceLabor.h"

int CColumnLogServiceLabor::fFindLogPatternNum(const char*, long) { return -1; }

int CColumnLogServiceLabor::fPatternCheck(const char*, char* result, size_t size) {
  if (result != nullptr && size > 0) result[0] = '\0';
  return 0;
}
