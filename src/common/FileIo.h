// Whole-file reads, whole writes and file replacement by rename: the low-level file steps the
// configuration files, status records and file helpers share.
#pragma once

#include <sys/types.h>

#include <string>

// Reads up to n bytes, going on after short reads and EINTR until n bytes or end of file.
// Returns the number of bytes read, or -1 on a read error.
ssize_t fgReadFull(int fd, void* buf, size_t n);

// Writes all n bytes. Returns 1, or -1 when they could not all be written.
int fgWriteFull(int fd, const void* buf, size_t n);

// Reads the whole file into *out (never trusting the size the file system reports).
// Returns 1, 0 when the file does not exist, -1 on any other error.
int fgReadWholeFile(const char* path, std::string* out);

// Creates the private temporary file "<path><tag><pid>" for a replacement of path: exclusively,
// never through a symbolic link, with the mode and owner of path (keepMode, when path exists)
// or else newMode. A leftover of a dead writer with the same pid is replaced. Returns the
// descriptor (close-on-exec) and sets *tmpName, or -1 (errno set).
int fgOpenPrivateTemp(const char* path, const char* tag, mode_t newMode, bool keepMode, std::string* tmpName);

// Replaces path whole with len bytes of data: they are written to the private temporary file
// "<path><tag><pid>" (created exclusively, never through a symbolic link), flushed to disk
// when sync is set, and renamed over path. With keepMode the temporary file takes the mode
// and owner of the file it replaces and newMode only when path does not exist yet; without
// keepMode it always gets newMode. Returns 1, or -1 (errno set) with path unchanged and the
// temporary file removed.
int fgReplaceFile(const char* path, const char* tag, const void* data, size_t len, mode_t newMode,
                  bool keepMode, bool sync);

// Copies from in's position to its end of file into out. Returns 1, or -1 (errno set).
int fgCopyFd(int in, int out);

// Copies src to dst (created or emptied, never through a symbolic link) up to src's end of
// file; dst takes src's mode and, when it can, its owner. Returns 1, or -1 (errno set).
int fgCopyFile(const char* src, const char* dst);
