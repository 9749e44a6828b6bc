// Storage of the file-system reader's settings, at their defaults (see FsReaderSettings.h).
#include "metrics/FsReaderSettings.h"

char g_strExcludeFilesystem[D_FS_LIST_MAX][D_FS_LIST_LEN];
int g_nExcludeFilesystemCnt = 0;
char g_strIncludeFilesystem[D_FS_LIST_MAX][D_FS_LIST_LEN];
int g_nIncludeFilesystemCnt = 0;
char g_strTotExcludeFilesystem[D_FS_LIST_MAX][D_FS_LIST_LEN];
int g_nTotExcludeFilesystemCnt = 0;
int g_nFSTokenCount = 0;
int g_nNfsStatusCheckFlag = 0;
int g_nFsFreeUsedFlag = 0;
