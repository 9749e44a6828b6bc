// CClusterInfoLabor: construction.
#include "labors/netweb/CClusterInfoLabor.h"

CClusterInfoLabor::CClusterInfoLabor() : CLaborPlaceholder("4.41", 1, 1) {}
