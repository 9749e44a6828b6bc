// What the master's update and configuration-download steps share: the files they exchange
// with the update tools and scripts (paths seen from the master's bin folder), the command
// lines they hand to the scheduler, and the small file and text checks they make.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

class CDUnitManagerUnit;

namespace vagent {

constexpr const char kRunto[] = "../../utils/ETC/Runto";
constexpr const char kConfset[] = "./shell/LINUX/Confset.sh";
constexpr const char kMasterConf[] = "../conf/MasterAgent.conf";
constexpr const char kRenewerEnd[] = "../../utils/RENEWER/renewer.end";
constexpr const char kNslookupFile[] = "../aproc/shell/nslookup_ip.dat";
constexpr const char kPMTypeFile[] = "../aproc/shell/pm_type.dat";
constexpr const char kVdsmCountFile[] = "../aproc/shell/ps_vdsm_cnt.dat";
constexpr const char kConfigInfo[] = "../../utils/RENEWER/config_info.txt";
constexpr const char kResultCode[] = "../../utils/RENEWER/result_code.dat";
constexpr const char kResultMsg[] = "../../utils/RENEWER/result_msg.dat";
constexpr const char kResultSend[] = "../../utils/RENEWER/result_send.txt";
// One second, in microseconds.
constexpr long kSecondUs = 1000000;

// "../../utils/ETC/Runto 60 ./shell/LINUX/Confset.sh '<setting>' ../conf/MasterAgent.conf":
// the setter's line for the scheduler, the setting single-quoted.
std::string ConfsetLine(const std::string& setting);
// Runs the setter with setting under the timed runner (no shell) and waits for it, ended
// when the virtual-agent thread is to stop. Its exit status, -1 when not started.
int ConfsetRun(CDUnitManagerUnit* unit, const std::string& setting);

// Waits until path exists: looks at once and then once a second, looks times in all, on
// the process clock. 1 found; 0 not found, or the thread is to stop.
int WaitForFile(CDUnitManagerUnit* unit, const char* path, int looks);

// The first line of path without its line end and then a carriage return before it, cut at
// max characters, into *line. 1 read (the line may be empty), 0 when path can't be opened.
int FirstLine(const char* path, size_t max, std::string* line);

// Reads fp to its end in pieces of at most 510 characters, each taken as a line: its line end
// and then a carriage return before it dropped, empty lines skipped; take(line, length) gets
// the others (the line may be changed). The number of lines taken.
int ForEachLine(FILE* fp, const std::function<void(char*, size_t)>& take);

// 1 when text is a dotted IPv4 address: four decimal parts 0-255, nothing else.
bool DottedIPv4(const char* text);
// 1 when text is a MAC address: six pairs of hex digits joined by ":".
bool MacAddress(const char* text);

}  // namespace vagent
