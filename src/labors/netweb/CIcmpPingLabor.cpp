// CIcmpPingLabor: construction.
#include "labors/netweb/CIcmpPingLabor.h"

CIcmpPingLabor::CIcmpPingLabor() : CLaborPlaceholder("4.20", 1, 1) {}
