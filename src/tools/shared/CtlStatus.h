// The status file a control program shares with the program it controls: finding it in a
// folder, and the stop exchange through it (write the stop record, wait for the answer).
#pragma once

#include <functional>
#include <string>

// Finds the status file of a program in dir ("." for the current folder): the first entry, in
// folder order, that does not begin with "." and whose name is prefix followed by one or more
// decimal digits, the program's "<prefix><pid>". The temporary names that a whole-record write
// leaves for a moment ("<prefix><pid>.tmp<n>") and any other name are no status file.
// *path becomes dir + "/" + name ("./tavagent_status_4711"), *pid (when not null) the digits.
// Returns 1 when found, 0 when there is none, -1 when dir can't be read (both left empty).
int fgFindStatusFile(const char* dir, const char* prefix, std::string* path, std::string* pid);

// The same for a program outside the suite whose status file is known only by a shell pattern
// ("pagelog_status*", matched with fnmatch): the first entry not beginning with "." that
// matches. Returns 1, 0 or -1 as above.
int fgFindStatusFileByPattern(const char* dir, const char* pattern, std::string* path);

// Outcome of fgStopThroughStatusFile.
constexpr int D_STOP_NO_ANSWER = 0;  // every try passed without an answer
constexpr int D_STOP_ANSWERED = 1;   // the program wrote a non-zero first integer
constexpr int D_STOP_FILE_GONE = 2;  // the status file went away

// The texts of one program's stop exchange (null: say nothing at that step).
struct ST_STOP_STEPS {
  int m_nTries;                   // tries before giving up
  const char* m_pstrWriteFailed;  // the stop record could not be written
  const char* m_pstrWaiting;      // the record read back is still the stop record
};

// The stop exchange on the status file path: up to m_nTries times, return D_STOP_FILE_GONE
// when the file is gone; write the stop record (0, 0, text) and, when that fails, say
// m_pstrWriteFailed, wait a second and try again; wait a second and read the record (a failed
// read starts the next try); a non-zero first integer returns D_STOP_ANSWERED; otherwise say
// m_pstrWaiting and wait a second. After the last try D_STOP_NO_ANSWER. The waits go through
// the process clock (fgUSleep); say receives each text.
int fgStopThroughStatusFile(const std::string& path, const char* text, const ST_STOP_STEPS& steps,
                            const std::function<void(const char*)>& say);
