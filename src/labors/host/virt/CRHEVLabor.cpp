// CRHEVLabor: construction.
#include "labors/host/virt/CRHEVLabor.h"

CRHEVLabor::CRHEVLabor() : CLaborPlaceholder("4.47", 1, 0) {}
