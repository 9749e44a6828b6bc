// Defaults of the network labors' process-wide values.
#include "labors/netweb/NetwebSettings.h"

int g_nNetstatGatherApi = 0;
int g_nNetstatGatherWaitFlag = 500;
int g_nConnectLaborWaitTime = 5;
int g_nMaxPingThCount = 100;
