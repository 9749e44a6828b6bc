// Pure pieces of the file-system reader: the mount-table parser, the size and usage figures
// of one file system from its statfs64 counts, the entry filters, and the parser of the
// hypervisor volume list. None touches a file or the kernel.
#pragma once

#include <sys/statfs.h>

#include <cstddef>

#include "metrics/FsReaderSettings.h"

// One file system as the reader hands it out. Texts are NUL-terminated and cut to 1024
// characters; sizes are KB, inode figures counts, usages percent.
typedef struct _ST_FS {
  char l_strFSname[1025];   // mount point
  char l_strDEVname[1025];  // mounted device or remote name
  char l_strFSType[1025];   // file-system type
  unsigned long long l_ulTotDskSize;
  unsigned long long l_ulUsdDskSize;
  unsigned long long l_ulFreDskSize;
  unsigned long long l_ulAvaDskSize;
  unsigned long long l_ulTotIndSize;
  unsigned long long l_ulUsdIndSize;
  unsigned long long l_ulFreIndSize;
  unsigned long long l_ulAvaIndSize;
  double l_dDskUsage;
  double l_dIndUsage;
  int l_nIsUpNow;  // 0 from this reader
} ST_FS;

// One mount-table entry: pointers into the parsed text (escapes decoded in place).
struct ST_MNT_ENT {
  const char* m_pFsname;  // device or remote name
  const char* m_pDir;     // mount point
  const char* m_pType;
  const char* m_pOpts;    // "" when the line has no options field
  int m_nLine;            // 1-based line number of the entry
};

// Reads the next entry of a mount-table text (lines of blank-separated fields: device,
// mount point, type, options, ...; blank lines and lines starting with '#' are skipped;
// "\040", "\011", "\012", "\134" and "\\" in a field stand for a blank, a tab, a newline and a
// backslash). *cursor walks a writable, NUL-terminated text, which is changed in place; *line
// counts the lines passed (start it at 0).
// Returns 1 with *out filled, 0 at the end of the text, and -1 for a malformed line (fewer
// than three fields, or a mount point that is not an absolute path), with out->m_nLine set
// and the line passed over.
int fgMntNextEntry(char** cursor, int* line, ST_MNT_ENT* out);

// The size and inode figures of *out from statfs64 counts: sizes are blocks times the
// fragment size (f_frsize, else f_bsize) / 1024 in 64-bit integers; used = total - free
// (0 when free exceeds total); inodes free and available are f_ffree. Usage is
// used / (used + free) with freeUsed non-zero, else used / (used + available), in percent,
// and 0 when that divisor is 0; inode usage is used / total, 0 for no inodes. Returns 1.
int fgFsFigures(const struct statfs64& st, int freeUsed, ST_FS* out);

// 1 when text equals one of the first count entries of a list setting.
int fgFsListHas(const char* text, const char (*list)[D_FS_LIST_LEN], int count);

// The number of '/' characters in a path.
int fgFsSlashCount(const char* path);

// Walks a hypervisor volume list: blank-separated tokens in groups of six, device (a token
// containing "vmfs"), total KB, used KB, available KB, usage percent, volume name. A token
// where a device is expected that does not contain "vmfs" is passed over; an incomplete
// last group is dropped. For each group fills *out (type "ext3", free = total - used or 0,
// inode figures 0) and calls sink(out, ctx). Returns the number of groups.
int fgParseVmwareFs(const char* text, ST_FS* out, void (*sink)(const ST_FS*, void*), void* ctx);
