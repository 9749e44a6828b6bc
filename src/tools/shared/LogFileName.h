// Log-file name patterns of the column logger and the FTP sender: a path whose bracketed parts
// hold date and time tokens, turned into the path of one moment or into a wildcard pattern.
#pragma once

#include <ctime>
#include <string>

// Turns the name pattern into *out. Text outside brackets is copied; inside a pair of brackets
// only tokens may stand, one after the other: "YYYY" (year), "YY" (its last two digits), "MM"
// (month), "M" (month as one hexadecimal digit, 1 to C), "DD", "hh", "mm", "ss", taken from
// the local time of `when`. With checkType 0 every token gives as many '?' as it has letters,
// so the result is a wildcard pattern. 1 with *out set (an empty pattern gives an empty path);
// -1 with *error "[-3] log file name is invalid pattern : <pattern>" for a "[" without a
// later "]", "[-4] ..." for any other text inside brackets (or a time that has no local form).
int fLogFileNameConvert(const char* pattern, int checkType, time_t when, std::string* out, std::string* error);
