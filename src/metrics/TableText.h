// Building blocks of the readers' table strings: numbers written as printf's "%.2f" would
// write them, without printf's format parsing, and whole numbers in decimal.
#pragma once

#include <string>

// Appends value as "%.2f" writes it in the C locale (the same bytes, ties of the exact binary
// value to even, "-0.00" for small negatives, "inf" and "nan" as printf spells them).
void fgAppendFixed2(std::string* out, double value);

// Appends the decimal digits of value (a leading "-" when negative).
void fgAppendInt(std::string* out, long long value);
