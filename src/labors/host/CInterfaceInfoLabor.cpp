// CInterfaceInfoLabor: construction.
#include "labors/host/CInterfaceInfoLabor.h"

CInterfaceInfoLabor::CInterfaceInfoLabor() : CLaborPlaceholder("4.6", 1, 1) {}
