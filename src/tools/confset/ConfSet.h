// The configuration setter: sets one "variable=value" line in a text file, replacing every
// line of that variable (keeping its indentation) or appending the line when none has it.
#pragma once

#include <string>
#include <vector>

// The new text of a file for setting ("variable=value"): every line whose text after its
// leading blanks and tabs begins with "variable=" becomes those blanks and tabs, setting and
// a newline, its number (counting from 1) added to *rows; every other line stays as it is.
// When no line was replaced, setting and a newline are appended (after a newline when the
// text does not end with one). Returns 1 when lines were replaced, 0 when it was appended.
int fgConfSetRewrite(const std::string& old, const std::string& setting, std::string* out,
                     std::vector<long>* rows);

// The argument fault of a setting: null when it can be set, else the reason (no "=", a line
// feed in it).
const char* fgConfSetFault(const char* setting);

// Sets setting in file under the file's lock "<file>_lock": the new text goes to the private
// copy "<file>_<pid>", which takes the file's mode and owner and is renamed over the file.
// Prints the result line to standard output, errors to standard error. Returns the exit
// status: 0 updated or added, 1 when the file can't be examined, 2 when the lock, the read,
// the copy or the rename failed (the file then stands as it was).
int fgConfSetFile(const char* setting, const char* file, const char* program);
