// Process-wide settings of the QAP message layer, loaded by each agent's settings loader.
#pragma once

#include <atomic>

#include "common/ProcessFlags.h"
#include "messaging/crypt/CPacketKey.h"

// PACKET_ENCRYPTION_MODE: 1 protects every non-empty OCTET_STRING value of new messages
// (and marks them); anything else sends values plain. Default 0. Set at start.
extern int g_nPacketEncMode;
// DEFAULT_LOCALE_INFO: the code page (4 EUC-KR, 79 UTF-8) used when neither "./locale.txt"
// nor "./localechk.sh" selects one. Default 79. Set at start.
extern int g_nDefaultLocale;
// The locale selector or code page that the last message construction decided; read by the
// text-log monitor. Written by every construction, from any thread.
extern std::atomic<int> g_nEnvLocale;
