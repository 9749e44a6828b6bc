// CShmLabor: construction.
#include "labors/host/CShmLabor.h"

CShmLabor::CShmLabor() : CLaborPlaceholder("4.21", 0, 0) {}
