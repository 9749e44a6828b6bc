// Data-buffer files: while the data buffer is on, gatherers append every value to daily,
// numbered files under "../buffer" (relative to the agent's bin directory), so that values
// gathered while no manager is reachable can be sent later.
//
// Names: "../buffer/YYYYMMDD-<tag>_<n>.buf", n from 1 to 99 (after 99 the day's file 1 takes
// the records again). Two families, told apart by the tag in the name: "BUF" (limits from
// g_nDataBufferSaveMaxSize) and "BUNF" (fixed limits). Each record is
//   <time>\x03\x1f^<oid>\x03\x1f^<value>\x03\x1f^\x03\x1f]\n
// with the time in decimal seconds; texts are written as given, never escaped.
//
// The directory is the only state: each call scans it for its family, picks the newest file
// (or today's first), moves on to the next number when that file is full and then deletes
// the family's oldest file when the family as a whole is at its limit.
#pragma once

// DATABUFFER_SAVE_MAX_SIZE: the "BUF" family's total in megabytes (default 1); one file is
// full above a fifth of it. Set once by the settings loader.
extern int g_nDataBufferSaveMaxSize;

// Append one record to the "BUF" family (fgBufFileWrite) or the "BUNF" family
// (fgNBufFileWrite). category names the caller ("CPU", "LOG"); it is not used.
// Returns 1 when written, 0 when "../buffer" can't be opened, -1 when the file can't be opened
// or the record can't be written whole. Errors are logged.
//
// Threads: any thread may call; one lock per family is held across the whole call, so records
// of concurrent writers never interleave (each goes out in one write on an append descriptor)
// and two writers that roll over at once delete one oldest file, not two.
int fgBufFileWrite(const char* category, const char* oid, const char* value);
int fgNBufFileWrite(const char* category, const char* oid, const char* value);
