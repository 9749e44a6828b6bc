// CFileManagementLabor: labor "2.10", the file management labor.
#pragma once

#include "unit/CLaborPlaceholder.h"

// Not gathering yet: it has its code and gather type 0, takes the timings and settings the
// inventory gather unit gives it, gathers nothing, serves no identifier and takes no SET.
class CFileManagementLabor : public CLaborPlaceholder {
 public:
  CFileManagementLabor() : CLaborPlaceholder("2.10", 0, 0) {}
};
