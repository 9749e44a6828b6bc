// cpuprobe: the CPU implementation, type and clock of the "cpu_info" kernel statistics, with
// the number of instances plus one, as one tagged line.
#pragma once

#include <cstdio>

// Writes "ZARVCPU|implementation|type|clock MHz|instances + 1\n" to out, the texts of the last
// instance read ("-" for a value that is missing, and for all three without an instance; texts
// cut to 511 and 31 characters). 1 after the line; -1 after "kstat_open failed[%s]\n" or
// "kstat_lookup failed[%s]\n" (the system's error text) on out.
int fCpuProbe(FILE* out);
