// Splits a fuzz input into an expression and lines: the bytes up to the first NUL are the
// expression, every further NUL-separated run of bytes is a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PatternFuzzInput {
  std::string expr;
  std::vector<std::string> lines;

  PatternFuzzInput(const uint8_t* data, size_t size) {
    std::string all(reinterpret_cast<const char*>(data), size);
    size_t cut = all.find('\0');
    expr = all.substr(0, cut);
    while (cut != std::string::npos) {
      const size_t next = all.find('\0', cut + 1);
      lines.push_back(all.substr(cut + 1, next == std::string::npos ? std::string::npos : next - cut - 1));
      cut = next;
    }
    // Without lines of its own, the expression is matched against itself and a few lines.
    if (lines.empty()) lines = {expr, "", "a", "error on disk", "abc|def"};
  }
};
