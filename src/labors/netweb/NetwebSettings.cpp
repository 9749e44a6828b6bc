// Defaults of the network labors' process-wide values.
#include "labors/netweb/NetwebSettings.h"

int g_nNetstatGatherApi = 0;
int g_nNetstatGatherWaitFlag = 500;
