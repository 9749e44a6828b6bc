// CPageLabor: construction.
#include "labors/host/CPageLabor.h"

CPageLabor::CPageLabor() : CLaborPlaceholder("4.9", 1, 0) {}
