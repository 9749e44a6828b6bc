// CSwdLabor: labor "2.5", the software distribution labor.
#pragma once

#include "unit/CLaborLinks.h"
#include "unit/CLaborPlaceholder.h"

// Not gathering yet: it has its code and gather type 0, takes the timings and settings the
// inventory gather unit gives it, gathers nothing, serves no identifier and takes no SET. It holds
// the configuration registry (fSetPropManager), neither owned.
class CSwdLabor : public CLaborPlaceholder, public CLaborPropLink {
 public:
  CSwdLabor() : CLaborPlaceholder("2.5", 0, 0) {}
};
