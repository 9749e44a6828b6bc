// CPasswdChangeLabor: labor "2.13", the password change labor.
#pragma once

#include "unit/CLaborPlaceholder.h"

// Not gathering yet: it has its code and gather type 0, takes the timings and settings the
// inventory gather unit gives it, gathers nothing, serves no identifier and takes no SET.
class CPasswdChangeLabor : public CLaborPlaceholder {
 public:
  CPasswdChangeLabor() : CLaborPlaceholder("2.13", 0, 0) {}
};
