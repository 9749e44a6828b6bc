// Character-set conversion of text-log monitor texts through the C library's iconv.
#pragma once

#include <string>

// Converts text from the character set from to the set to into *out, in a buffer of three times
// the text's length plus 64 bytes. 1 converted (the whole text); 0 when a name is shorter than
// two characters (nothing done); -1 when iconv cannot open the pair, the text holds a sequence
// the source set does not have, or the result does not fit (*out untouched). *status receives
// what iconv answered (-1 on failure), when given.
int fgLogIconv(const char* from, const char* to, const std::string& text, std::string* out, long* status = nullptr);
