// CHostsUpdateLabor: labor "2.17", the hosts file update labor.
#pragma once

#include "unit/CLaborPlaceholder.h"

// Not gathering yet: it has its code and gather type 0, takes the timings and settings the
// inventory gather unit gives it, gathers nothing, serves no identifier and takes no SET.
class CHostsUpdateLabor : public CLaborPlaceholder {
 public:
  CHostsUpdateLabor() : CLaborPlaceholder("2.17", 0, 0) {}
};
