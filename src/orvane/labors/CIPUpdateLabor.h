// CIPUpdateLabor: labor "2.12", the address update labor: address settings of a network interface.
#pragma once

#include "unit/CLaborPlaceholder.h"

// Not gathering yet: it has its code and gather type 0, takes the timings and settings the
// inventory gather unit gives it, gathers nothing, serves no identifier and takes no SET.
class CIPUpdateLabor : public CLaborPlaceholder {
 public:
  CIPUpdateLabor() : CLaborPlaceholder("2.12", 0, 0) {}
};
