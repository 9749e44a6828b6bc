// What the hypervisor labors share: the run of a gather script, the freshness and error-file
// tests on a script's output, and the file cache that follows one output file by its
// modification time. Paths are relative to the agent's bin folder, its working directory.
#pragma once

#include <ctime>

#include "messaging/CVBList.h"

// The age in seconds after which a script's output counts as stale and the script runs again.
constexpr int D_VIRT_FRESH_SECONDS = 50;
// The largest file a cache reads (a text the binding table could never hold anyway); a larger
// one counts as unreadable.
constexpr long long D_VIRT_CACHE_MAX = 64LL * 1024 * 1024;

// 1 when the file is missing or was last modified more than maxAge seconds before now (the
// clock seam's now), else 0.
int fgVirtFileStale(const char* path, int maxAge);

// The verdict of a script's error file: 0 when the file is missing or empty (the output may be
// read), -1 when it holds anything (the script reported an error).
int fgVirtErrorFile(const char* path);

// Runs the command of argv (argv[0] a path, no shell in between, the agent's environment) and
// waits for it to end. Its exit status, 128 plus the signal that ended it, or -1 when it could
// not be started.
int fgVirtRunWait(const char* const* argv);

// Brings a file cache up to date with its file. The cache is a buffer the caller owns (*buf;
// null until the first call, then at least 1024 bytes and always holding a NUL-terminated
// text), its size (*size) and the modification time in whole seconds of the file whose content
// it holds (*mtime, 0 while it holds none). Steps:
//   - the file is missing: the cache is emptied (and holds no file's content: *mtime 0);
//   - its modification time equals *mtime: nothing changes (a rewrite within the same second
//     is not seen);
//   - else the new time is kept and the cache emptied; an empty file ends there; a file of at
//     least *size bytes gets a new buffer of its size plus 1024 bytes; the file is read whole
//     into the buffer, never more than its size as the opened file reports it.
// *changed (when given) is 1 when the text in the buffer changed, else 0. Returns 1, or -1 when
// the file could not be opened or read whole or is larger than D_VIRT_CACHE_MAX: the cache is
// then empty, and the kept time keeps the file from being tried again until it changes.
int fgVirtCacheRead(const char* path, char** buf, int* size, time_t* mtime, int* changed);

// The identifier check of these labors: 1 with the record in *rec when the table holds exactly
// oid; else -1 with *rec null (they know no item without its record).
int fgVirtCheckOID(CVBList* table, const char* oid, ST_VB_LNKLST_** rec);
