// Pure parsers of the hardware inventory readers: the hardware list of older distributions
// (/etc/sysconfig/hwconf) and the 2.4 kernel's /proc/pci. None touches a file.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The number of lines of text that contain needle.
unsigned fgCountLinesWith(const char* text, const char* needle);

// The "desc" values of the hardware-list sections of one class, in file order. A line is
// "key: value"; a line without ':' is passed over; the value's leading blanks are skipped
// and, when it holds a double quote, the value is the text between the first double quote
// and the next one (or the line end). A key starting with "class" opens a section, wanted
// when its value starts with cls; in a wanted section a key starting with "desc" gives a
// name. Returns the number of names.
int fgHwconfModels(const char* text, const char* cls, std::vector<std::string>* out);

// The PCI devices of a /proc/pci text as (type, name): a line starting with "Bus" (after
// leading blanks) announces a device, and the next line that does not start with "Bus" is
// its description, "type: name" (the name's leading blanks skipped); a description without
// ':' is passed over. Returns the number of devices.
int fgProcPciDevices(const char* text, std::vector<std::pair<std::string, std::string>>* out);
