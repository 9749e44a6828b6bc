// The "Average:" rows of a sar run with -B and -w (paging, task switching), whichever section
// sar prints first.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

struct SarAverages {
  std::vector<double> paging;  // pgpgin/s pgpgout/s fault/s majflt/s pgfree/s ...
  std::vector<double> tasks;   // proc/s cswch/s
  bool complete() const { return paging.size() >= 4 && tasks.size() == 2; }
};

// The rows that follow each section's "Average:" header line.
inline SarAverages ParseSarAverages(const std::string& out) {
  SarAverages result;
  std::vector<double>* section = nullptr;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 8, "Average:") != 0) continue;
    if (line.find("pgpgin/s") != std::string::npos) {
      section = &result.paging;
    } else if (line.find("cswch/s") != std::string::npos) {
      section = &result.tasks;
    } else if (section != nullptr) {
      std::istringstream words(line.substr(8));
      section->clear();
      for (std::string w; words >> w;) section->push_back(std::atof(w.c_str()));
    }
  }
  return result;
}
