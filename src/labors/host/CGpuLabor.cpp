// CGpuLabor: construction.
#include "labors/host/CGpuLabor.h"

CGpuLabor::CGpuLabor() : CLaborPlaceholder("4.63", 1, 0) {}
