// Process-wide values the metric readers read: the table-string setting, the I/O-wait rule,
// the agent key that heads push texts, and the hand-off of background inventory commands.
// The programs' settings loaders assign them at start; the readers only read them.
#pragma once

// "CPU_STR_GATHER": 1 makes the CPU reader build table strings and push fragments. A reader
// takes the value once, when it is built.
extern int g_nCpuStrType;
// "CPU_USED_INCLUSIVE_WIO": 1 (the default) counts I/O wait time as used CPU time.
extern int g_nCpuUsedInWIO;
// The agent key at the head of every push text; null is written as an empty key.
extern char* g_ptrAgentKey;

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
