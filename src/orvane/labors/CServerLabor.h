// CServerLabor: labor "2.6", the master's server labor: host name and server items.
#pragma once

#include "unit/CLaborPlaceholder.h"

// Not gathering yet: it has its code and gather type 0, takes the timings and settings the
// inventory gather unit gives it, gathers nothing, serves no identifier and takes no SET.
class CServerLabor : public CLaborPlaceholder {
 public:
  CServerLabor() : CLaborPlaceholder("2.6", 0, 0) {}
  // Changes the host name. Not built yet: changes nothing and answers 0, a refused change.
  // Called on the virtual-agent thread.
  virtual int fHostNameUpdate(char* name) {
    (void)name;
    return 0;
  }
};
