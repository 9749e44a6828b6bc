// COSLabor: labor "2.7", the master's OS labor.
#pragma once

#include "unit/CLaborPlaceholder.h"

// Not gathering yet: it has its code and gather type 0, takes the timings and settings the
// inventory gather unit gives it, gathers nothing, serves no identifier and takes no SET.
class COSLabor : public CLaborPlaceholder {
 public:
  COSLabor() : CLaborPlaceholder("2.7", 0, 0) {}
};
