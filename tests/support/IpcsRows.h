// The data lines of an ipcs listing in the form the IPC labor tests compare: "key id owner
// perms" followed by the numeric columns the labors keep, in listing order.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// Lines without a digit (titles, headings) and lines with fewer than 4 + numbers columns are
// left out; a number beyond UNSIGNED32 shows as its largest value, as the labors store it.
inline std::vector<std::string> IpcsRows(const std::string& listing, int numbers) {
  std::vector<std::string> rows;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_of("0123456789") == std::string::npos) continue;
    std::istringstream w(line);
    std::vector<std::string> c;
    for (std::string x; w >> x;) c.push_back(x);
    if (c.size() < 4u + static_cast<size_t>(numbers)) continue;
    std::string row = c[0] + " " + c[1] + " " + c[2] + " " + c[3];
    for (int i = 0; i < numbers; ++i) {
      const unsigned long long v = std::strtoull(c[4 + i].c_str(), nullptr, 10);
      row += " " + std::to_string(v > 4294967295ULL ? 4294967295ULL : v);
    }
    rows.push_back(row);
  }
  return rows;
}
