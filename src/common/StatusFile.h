// The status-file record an agent and its control program exchange: one 264-byte record of
// pid, status and a 256-byte terminal name, in host byte order, read and written whole.
#pragma once

#include <cstdint>

// Size of the terminal-name field and of the whole record on disk.
constexpr int D_STATUS_TTY_SIZE = 256;
constexpr int D_STATUS_RECORD_SIZE = 4 + 4 + D_STATUS_TTY_SIZE;

// Writes one record to path. The text of ttyName (null for none) up to its terminator or 256
// bytes goes into the field, zero-padded. The record is written to a private temporary file
// (mode 0600) that then replaces path, so a reader never sees half a record.
// Returns 1, or -1 when the file can't be written or replaced (path is then unchanged).
int BFileWrite(const char* path, int pid, int status, const char* ttyName);

// Reads the record of path into pid, status and the caller's 256-byte block ttyName.
// Returns 1, or -1 when the file can't be opened or holds less than a whole record (the
// fields read before the short one are already stored).
int BFileRead(const char* path, int* pid, int* status, char* ttyName);
