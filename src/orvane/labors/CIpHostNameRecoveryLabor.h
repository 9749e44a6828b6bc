// CIpHostNameRecoveryLabor: labor "2.16", the address and host name recovery labor.
#pragma once

#include "unit/CLaborPlaceholder.h"

// Not gathering yet: it has its code and gather type 0, takes the timings and settings the
// inventory gather unit gives it, gathers nothing, serves no identifier and takes no SET.
class CIpHostNameRecoveryLabor : public CLaborPlaceholder {
 public:
  CIpHostNameRecoveryLabor() : CLaborPlaceholder("2.16", 0, 0) {}
};
