// CXenServerLabor: construction.
#include "labors/host/virt/CXenServerLabor.h"

CXenServerLabor::CXenServerLabor() : CLaborPlaceholder("4.50", 1, 0) {}
