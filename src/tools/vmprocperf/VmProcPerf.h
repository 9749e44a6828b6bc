// vmprocperf: the hypervisor's resource groups (virtual machines) of the sample that hvperf
// leaves, printed as process-table rows.
#pragma once

#include <string>

#include "tools/vmprocperf/CVMPROCList.h"

// The CPU count from the count script's file: its first line's number less one, 1 when that
// is below 1 or the file is empty. Returns 0 when the file cannot be opened.
int fgVmCpuCount(const char* path);

// Builds the groups from the column names and values of a sample: "Group Cpu" ... "Used"
// columns add a group with its CPU figure; "Group Memory" columns set its memory size
// ("Memory Size MBytes") and its active estimate and memory in use ("Active Estimate"). A
// group column whose name lacks "(id:name)" is passed over.
void fgVmProcScan(const std::string& header, const std::string& data, CVMPROCList* list);

// Appends one row per group whose memory figures are set, in list order: 13 fields (index,
// id, name, CPU / cpuCount, %MEM, VSZ, RSS, 'R', 0, 1, user, 0, 0), each followed by the
// bytes 0x03 0x1F '~', then a newline.
void fgVmProcLines(const CVMPROCList& list, int cpuCount, std::string* out);

// The program: runs the count script, reads the sample and prints the rows. Returns the exit
// status: 0, or -1 when the sample cannot be opened or lacks its header or data line.
int fgVmProcPerfMain();
