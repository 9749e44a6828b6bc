// hvperf: one performance sample of the hypervisor console, its known counters printed as
// name and value lines.
#pragma once

#include <string>

// Appends the counter lines for the column names and values of a sample to *out: "%s:%.2f\n"
// for the named counters (each at most once; "Physical Cpu(n)" for n below cpuCount, in a run
// of consecutive columns), "%s|%.2f\n" with the whole column name for the passed-through ones.
// Other columns are skipped.
void fgHvPerfLines(const std::string& header, const std::string& data, int cpuCount, std::string* out);

// The program: takes the sample (esxtop from PATH, its output into the sample file), reads it
// and prints the counters on standard output. Returns the exit status: 0, or -1 after the
// usage or a file message.
int fgHvPerfMain(int argc, char** argv);
