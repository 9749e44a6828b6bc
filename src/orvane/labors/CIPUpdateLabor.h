// CIPUpdateLabor: labor "2.12", the address update labor: address settings of a network interface.
#pragma once

#include "unit/CLaborPlaceholder.h"

// Not gathering yet: it has its code and gather type 0, takes the timings and settings the
// inventory gather unit gives it, gathers nothing, serves no identifier and takes no SET.
class CIPUpdateLabor : public CLaborPlaceholder {
 public:
  CIPUpdateLabor() : CLaborPlaceholder("2.12", 0, 0) {}
  // Changes the address settings of the interface with that MAC. Not built yet: changes
  // nothing and answers 0, a refused change. Called on the virtual-agent thread.
  virtual int fIPUpdate(char* mac, char* proto, char* ip, char* netmask, char* gateway, char* dns1, char* dns2) {
    (void)mac, (void)proto, (void)ip, (void)netmask, (void)gateway, (void)dns1, (void)dns2;
    return 0;
  }
};
