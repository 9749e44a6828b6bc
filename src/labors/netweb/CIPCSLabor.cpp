// CIPCSLabor: construction.
#include "labors/netweb/CIPCSLabor.h"

CIPCSLabor::CIPCSLabor() : CLaborPlaceholder("4.54", 1, 1) {}
