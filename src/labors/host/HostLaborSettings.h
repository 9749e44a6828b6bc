// Process-wide values the host labors read: push queue limit, data-buffer switches, the
// directory of the marker files, the CPU labor's real-time setting, the switches of the OS
// and server labors and the disk and file-system labors' settings. The monitoring agent's
// settings loader assigns them at start; the labors only read them.
#pragma once

#include <atomic>

// "PUSH_MAX_QUEUE_CNT": a push thread drops its record while more than this many wait.
extern int g_nPushQueueMaxCnt;
// "DATABUFFER_CONFIG": 1 also writes each copied value to the data buffer.
extern int g_nDataBufferConfig;
// Data-buffer mode set by the data-buffer labor in the main thread: 1 while buffering is on.
// Gather threads read it for every record (acquire).
extern std::atomic<int> g_nDataBufferMode;
// "TAV_AGENT_HOME_PATH" followed by "aproc/shell/": where the marker files go.
extern char g_strTAVGatherDir[256];
// "RUL6_CPU_REALTIME_FLAG": 1 (with CPU_STR_GATHER 0) selects the CPU labor's real-time
// setting.
extern int g_nRUL6CPURealTimeFlag;
// "DSK_CDROM_GATHER_FLAG": 1 makes the disk I/O labor keep its CD-ROM table too.
extern int g_nDskCdromGatherFlag;
// "FILESYSTEM_STR_GATHER": non-zero selects the file-system labor's string setting.
extern int g_nFilesystemStrType;
// "GTR_NFS_FLAG": 1 (the value "ON") keeps network file systems in the file-system labor.
extern int g_nNFS_GatherFlag;
// "FILESYSTEM_THREAD_GATHER": 1 (anything but "FALSE") counts file systems on the labor's
// monitoring thread, 0 on the main thread.
extern int g_nFileSystemThRunMode;
// "FILESYSTEM_BLOCK_TIMEOUT" (at least 600): seconds a file-system count may hang before the
// labor reports it once.
extern int g_nFileSystemBlockEventSendTime;
// "PROJECT_NAME" (0 or 1): 1 adds the distribution's point release to the OS version.
extern int g_nProjectName;
// "LINUX_CHRONYC_EXE" (default 1): 2 makes the OS labor put ntpq_chronyc_exe.sh in place of
// ntpq_chronyc.sh once, at its first inventory gather.
extern int g_nChronycExeMode;
// "HOSTNAME_CONFIG": 1 takes the server's host name from the hostname command.
extern int g_nHostNameConfigFlag;
// "UPTIME_GTR_FLAG": non-zero reads the uptime from /proc/uptime instead of the uptime script.
extern int g_nUptimeGatherFlag;

// Appends one data-buffer record (tag, identifier, value text): the data-buffer files of the
// common library, replaced by recording stand-ins in tests; a null writer writes nothing.
typedef int (*FBUFWRITE)(const char* tag, const char* oid, const char* value);
// Used while g_nDataBufferMode is 1.
extern FBUFWRITE g_pfnBufFileWrite;
// Used otherwise.
extern FBUFWRITE g_pfnNBufFileWrite;

// Writes one record through the writer g_nDataBufferMode selects. Returns what the writer
// returned, 0 without one.
int fgHostBufWrite(const char* tag, const char* oid, const char* value);
