// Process-wide settings of the file-system reader: the type and mount-point filters, the
// types left out of the host totals, the mount-point depth limit, the NFS server check and the
// usage divisor. The monitoring agent's settings loader assigns them at start; the readers
// only read them.
#pragma once

// List settings: up to D_FS_LIST_MAX entries, each cut to D_FS_LIST_LEN - 1 characters.
constexpr int D_FS_LIST_MAX = 100;
constexpr int D_FS_LIST_LEN = 32;

// "EXCLUDE_FILESYSTEM_TYPE": types left out. While it is empty, types containing "proc",
// "usbdevfs" or "devpts" are left out instead.
extern char g_strExcludeFilesystem[D_FS_LIST_MAX][D_FS_LIST_LEN];
extern int g_nExcludeFilesystemCnt;
// "INCLUDE_FILESYSTEM_NAME": when not empty, the table lists only these mount points.
extern char g_strIncludeFilesystem[D_FS_LIST_MAX][D_FS_LIST_LEN];
extern int g_nIncludeFilesystemCnt;
// "TOT_EXCLUDE_FS_TYPE": types left out of the host totals.
extern char g_strTotExcludeFilesystem[D_FS_LIST_MAX][D_FS_LIST_LEN];
extern int g_nTotExcludeFilesystemCnt;
// "INCLUDE_FILESYSTEM_TOK_CNT": above 0, the table leaves out mount points with more '/'.
extern int g_nFSTokenCount;
// "NFS_STATUS_CHECK_FLAG": 1 leaves out NFS mounts whose server does not answer.
extern int g_nNfsStatusCheckFlag;
// "FS_FREE_USED_FLAG": non-zero takes usage as used / (used + free) instead of
// used / (used + available).
extern int g_nFsFreeUsedFlag;
