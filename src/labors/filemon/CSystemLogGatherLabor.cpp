// CSystemLogGatherLabor: construction.
#include "labors/filemon/CSystemLogGatherLabor.h"

CSystemLogGatherLabor::CSystemLogGatherLabor() : CLaborPlaceholder("4.52", 1, 0) {}
