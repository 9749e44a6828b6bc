// Pure builders of the CPU, disk and HBA tables from the text of the gather scripts' data
// files: text in, table string out, no file or process touched.
#pragma once

#include <string>
#include <string_view>

namespace gathrix {

// Header formats; each "%s" is one field separator.
extern const char kCpuHeader[];
extern const char kDiskHeader[];     // gather types 1 and 3
extern const char kDiskAllHeader[];  // gather type 2
extern const char kHbaCardHeader[];
extern const char kHbaPortHeader[];

// CPU table from the CPU script's data: the last line with a lower-case letter must have nine
// fields (vendor, model, type, speed, physical CPUs, physical cores, logical cores,
// hyper-threading, FPU). Then *table is the header, one "CPUS" summary row and one "CPU<i>"
// row per logical core (header alone when the logical-core text is not a number above 0) and
// 1 is returned. Otherwise 0, *table untouched, and *badCount is one more than that line's
// field count (0 when no line was kept).
int fgCpuTable(std::string_view data, std::string* table, int* badCount);

// Disk table of a gather type (1 names, 2 all, 3 name check) from the disk script's data:
//   1: lines "ZARVDSK|name" give rows INDEX, name, "-", "-", "-";
//   2: lines "ZARVDSK|name|vendor model|type|-|bytes" give rows INDEX, name, vendor model,
//      type, bytes (unsigned decimal; 0 when not a number);
//   3: the first fields of the five-field lines, each once, in byte order, run together after
//      the header.
// Any other type gives the header of type 1 alone.
void fgDiskTable(std::string_view data, int gatherType, std::string* table);

// Appends a comma-separated WWN list with the list separator in place of each ",".
void fgWwnList(std::string_view list, std::string* out);

// HBA card table from the HBA script's lines "ZARVCARD|name|model|desc|vendor id|serial|
// port count[|wwn,wwn,...]" (further fields ignored); the WWN list's commas become the list
// separator.
void fgHbaCardTable(std::string_view data, std::string* table);
// HBA port table from the lines "ZARVPORT|name|node wwn|port wwn|type|speed[|supported]"
// (further fields ignored): rows INDEX, port WWN, name, node WWN, type, speed, supported.
void fgHbaPortTable(std::string_view data, std::string* table);

}  // namespace gathrix
