// CVMWareLabor: construction.
#include "labors/host/virt/CVMWareLabor.h"

CVMWareLabor::CVMWareLabor() : CLaborPlaceholder("4.30", 1, 0) {}
