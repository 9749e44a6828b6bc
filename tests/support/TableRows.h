// A table string (rows after the row mark 0x03 0x1F '|', each field ended by the field mark
// 0x03 0x1F '~') split into rows of fields, for tests that read tables back.
#pragma once

#include <string>
#include <vector>

// The rows of text, each its fields without their marks; the first entry is what precedes the
// first row mark (the header). Text after a row's last field mark is not a field.
inline std::vector<std::vector<std::string>> TableRows(const std::string& text) {
  const std::string row = "\x03\x1f|";
  const std::string field = "\x03\x1f~";
  std::vector<std::vector<std::string>> out;
  for (size_t pos = 0;;) {
    const size_t next = text.find(row, pos);
    const std::string part = text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    std::vector<std::string> f;
    for (size_t p = 0, q; (q = part.find(field, p)) != std::string::npos; p = q + field.size()) {
      f.push_back(part.substr(p, q - p));
    }
    out.push_back(f);
    if (next == std::string::npos) break;
    pos = next + row.size();
  }
  return out;
}
