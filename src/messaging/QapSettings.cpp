// Storage of the QAP message layer's process-wide settings.
#include "messaging/QapSettings.h"

int g_nPacketEncMode = 0;
int g_nDefaultLocale = 79;
std::atomic<int> g_nEnvLocale{0};
