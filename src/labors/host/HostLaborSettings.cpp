// Storage of the host labors' process-wide values (see HostLaborSettings.h).
#include "labors/host/HostLaborSettings.h"

#include "common/BufFile.h"

int g_nPushQueueMaxCnt = 100;
int g_nDataBufferConfig = 0;
std::atomic<int> g_nDataBufferMode{0};
char g_strTAVGatherDir[256] = {};
int g_nRUL6CPURealTimeFlag = 0;
int g_nDskCdromGatherFlag = 0;
int g_nFilesystemStrType = 0;
int g_nNFS_GatherFlag = 0;
int g_nFileSystemThRunMode = 1;
int g_nFileSystemBlockEventSendTime = 600;
int g_nProjectName = 0;
int g_nChronycExeMode = 1;
int g_nHostNameConfigFlag = 0;
int g_nUptimeGatherFlag = 0;
FBUFWRITE g_pfnBufFileWrite = fgBufFileWrite;
FBUFWRITE g_pfnNBufFileWrite = fgNBufFileWrite;

int fgHostBufWrite(const char* tag, const char* oid, const char* value) {
  FBUFWRITE writer = g_nDataBufferMode.load(std::memory_order_acquire) == 1 ? g_pfnBufFileWrite : g_pfnNBufFileWrite;
  return writer != nullptr ? writer(tag, oid, value) : 0;
}
