// Building blocks of the readers' table strings: numbers written as printf's "%.2f" would
// write them, without printf's format parsing, and whole numbers in decimal.
#pragma once

#include <cstddef>
#include <string>

// Room fgFixed2 may need: DBL_MAX has 309 digits before the point.
#define ORV_FIXED2_MAX 320

// Writes value as "%.2f" writes it in the C locale (the same bytes, ties of the exact binary
// value to even, "-0.00" for small negatives, "inf" and "nan" as printf spells them) into out,
// which holds ORV_FIXED2_MAX bytes; no terminating NUL. Returns the length.
size_t fgFixed2(char* out, double value);
// The same, appended.
void fgAppendFixed2(std::string* out, double value);

// Writes the decimal digits of value (a leading "-" when negative) into out, which holds 24
// bytes; no terminating NUL. Returns the length.
size_t fgInt(char* out, long long value);
void fgAppendInt(std::string* out, long long value);
