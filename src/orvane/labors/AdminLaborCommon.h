// What the master's administration labors "2.12", "2.13" and "2.17" share: the walk over
// the SET bindings of their own items, the serialised run of a script, the reading of the
// result file a script leaves, the checks of the values they hand on and the wiping of
// secrets.
#pragma once

#include <functional>
#include <string>

class CQapData;

// One SET item of a labor: its identifier (matched exactly) and where its value goes.
struct ST_ADMIN_ITEM {
  const char* oid;
  std::string* value;
};

// Walks at most max bindings of request from pos on while each names one of the n items:
// the binding goes back unchanged in reply and its value (as text) replaces the item's
// value. A binding of another type than OCTET STRING goes back too, is handed to
// typeError(index, item number from 0, type) and ends the walk; a binding of another
// identifier ends it untaken. *count: the bindings taken. 1 when no type error ended the
// walk, 0 after one. The value buffers are wiped after use.
int fgWalkAdminSet(CQapData* request, int pos, int max, const ST_ADMIN_ITEM* items, int n, CQapData* reply,
                   int* count, const std::function<void(int, int, char)>& typeError);

// Runs argv (no shell) under the command flag g_nCmdSync: while another step holds it,
// calls waiting() and sleeps a second on the process clock; then announce(), the flag taken
// (test and set in one atomic step), the run, the flag cleared. With input, that text is the
// program's standard input (one line). The exit status, -1 when it could not be started.
int fgRunSerialised(const char* const argv[], const std::function<void()>& waiting,
                    const std::function<void()>& announce, const std::string* input = nullptr);

// The number a script left on the first line of path (at most 254 characters read, the line
// end removed, decimal; 0 and an empty line read as 1). 1 with *number; 0 when the file is
// missing or holds no line.
int fgReadScriptResult(const char* path, long* number);

// Removes path (a result file), so that only what the next run writes is read. 1 when it is
// gone or was not there; 0 when it could not be removed (logged by the caller).
int fgClearScriptResult(const char* path);

// 1 when text is a MAC address: six pairs of hex digits joined by ":" or all by "-".
int fgMacText(const char* text);

// Zeroes the bytes of text (a secret) and empties it.
void fgWipe(std::string* text);
