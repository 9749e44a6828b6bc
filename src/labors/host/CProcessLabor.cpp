// CProcessLabor: construction.
#include "labors/host/CProcessLabor.h"

CProcessLabor::CProcessLabor() : CLaborPlaceholder("4.14", 1, 1) {}
