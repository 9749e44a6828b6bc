// CSemLabor: the semaphore labor "4.23": one row per semaphore array of the host's listing
// (key, id, owner, permissions, number of semaphores).
#pragma once

#include "labors/host/CIpcLabor.h"

class CSemLabor : public CIpcLabor {
 public:
  CSemLabor();
  static const ST_IPC_KIND kKind;
};
