// CMessageQLabor: the message-queue labor "4.22": one row per queue of the host's listing
// (key, id, owner, permissions, bytes used, messages).
#pragma once

#include "labors/host/CIpcLabor.h"

class CMessageQLabor : public CIpcLabor {
 public:
  CMessageQLabor();
  static const ST_IPC_KIND kKind;
};
