// Helpers of the agent tests: the unit tests' log capture and a count of pieces in a text.
#pragma once

#include <string>

#include "unit/UnitLogCapture.h"

// How often piece occurs in text (overlaps counted).
inline size_t CountOf(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}
