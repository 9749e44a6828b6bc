// Process-wide values the metric readers read: the table-string settings, the I/O-wait rule,
// the disk limits, the agent key that heads push texts, and the hand-off of background
// inventory commands.
// The programs' settings loaders assign them at start; the readers only read them.
#pragma once

// "CPU_STR_GATHER": 1 makes the CPU reader build table strings and push fragments. A reader
// takes the value once, when it is built.
extern int g_nCpuStrType;
// "CPU_USED_INCLUSIVE_WIO": 1 (the default) counts I/O wait time as used CPU time.
extern int g_nCpuUsedInWIO;
// The agent key at the head of every push text; null is written as an empty key.
extern char* g_ptrAgentKey;

// The process reader's settings ("LINUX_PROCESS_TYPE", "LINUX_PROCESS_JAVA_TYPE",
// "ADD_PROCESS_EXECED_NAME", "PROC_EXTEND_FLAG", "PROCESS_WAIT_COUNT"): 1 takes the process list
// from the ps script on 2.4 kernels; 1 asks a script for the CPU share of Java processes on
// 2.4 kernels; 1 adds the short name column to the poll table; 1 selects the extended poll
// table; above 99, a poll walk pauses 0.5 s after every that many directory entries.
extern int g_nGetProcessType;
extern int g_nGetProcessJAVA;
extern int g_nExecedFileNameFlag;
extern int g_nProcExtendFlag;
extern int g_nProcSleepCnt;
// "DISK_STR_GATHER": 1 makes the disk I/O reader build table strings and push texts; any
// other value gives result lists. A reader takes it at the start of each pass.
extern int g_nDiskStrType;
// "GTR_DISK_MAX_FLAG" (default 20): with DISK_STR_GATHER 0 the disk I/O reader handles at
// most this many disks plus one; below 1 there is no limit.
extern int g_nDiskMaxGatherCnt;
// "DISK_GATHER_WAIT_FLAG" (default 0): 100 or more makes the disk table build pause 0.5 s
// on the clock seam after every that many disks.
extern int g_nDiskWaitFlag;

// The network interface reader's settings: "INTERFACE_STR_GATHER" (1: table strings, taken
// when a reader is built), "LINUX_BANDWIDTH_FLAG" (default 1: the bandwidth-and-duplex script;
// any other value the per-interface bandwidth script, taken when a reader is built) and
// "NETWORK_EXT_GATHER" (1: rows for the inventory's extension interfaces, taken at each pass).
extern int g_nInterfaceStrType;
extern int g_nLinuxBandwidthFlag;
extern int g_nNetworkExtGather;

// Hands a shell command to the process's command scheduler under a job key, without waiting.
// Returns what the scheduler returns.
typedef int (*FCMDSAVE)(const char* key, const char* command);
// The scheduler hand-off used for background inventory runs; null runs nothing (and the
// caller is told -1). The program installs it when its scheduler exists.
extern FCMDSAVE g_pfnCmdSave;

// Field and record separators of table strings and push texts.
#define ORV_TAB_ROW "\x03\x1f|"
#define ORV_TAB_FIELD "\x03\x1f~"
#define ORV_PUSH_ITEM "\x03\x1f]"
#define ORV_PUSH_FIELD "\x03\x1f^"
