// Log call sites of the VMware host labor: every line it writes is an error-level line under
// module LAB (the labor has no item bit of its own, so the module mask alone decides).
#pragma once

#include "labors/host/HostLaborLog.h"

#define VM_LOGE(...) HOST_LOGE(LOG_ITEM_NONE, __VA_ARGS__)
