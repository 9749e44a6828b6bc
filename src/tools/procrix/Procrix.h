// procrix: the process-table test tool's settings, command line and run (two scans of the
// process table a cycle apart, with every metric reader built as the tool builds them).
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace procrix {

// Sets the metric library's process-wide settings to the tool's values. Call once, before any
// reader is built. Returns the count of excluded file-system types.
int fgProcrixSettings();

// Reads "[cycle] [x] [count]" (cycle 1 and count 0 by default; the second argument is not
// read). 1, or -1 when the cycle or count is not a decimal number of 0 or more.
int fgParseArgs(int argc, char** argv, int* cycle, int* count);

// Pauses between the scans, in microseconds.
typedef std::function<void(long us)> FSLEEP;

// Builds the readers under the host root (empty: the real host), runs the scans (a count of 1
// stops after one, any other after two), the lines going to out and the scan headers to err,
// and destroys the readers. Returns the scans run.
int test_lib(const std::string& hostRoot, int cycle, int count, FILE* out, FILE* err, const FSLEEP& sleep);

}  // namespace procrix
