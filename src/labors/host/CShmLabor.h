// CShmLabor: the shared-memory labor "4.21": one row per segment of the host's listing (key,
// id, owner, permissions, attach count, size in bytes).
#pragma once

#include "labors/host/CIpcLabor.h"

class CShmLabor : public CIpcLabor {
 public:
  CShmLabor();
  static const ST_IPC_KIND kKind;
};
