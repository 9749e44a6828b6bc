// zib_status_sender: tells a manager that this host's agent is alive with a status packet sent
// twice, 30 seconds apart, by TCP (then a "Close" packet) or UDP, within a 50-second run.
#pragma once

#include <ctime>
#include <string>

// Program state; the one thread touches it. fgZibInit sets the initial values. In a namespace
// of its own, as other programs' state has the same names.
namespace zibstatus {
extern char g_strManagerIP[64];
extern char g_strProtocol[32];
extern int g_nPort;
extern char g_strAgentID[128];
extern int g_nSocketFd;
extern char g_strLogPath[128];
extern char g_strLogMsg[512];
extern time_t g_nStartTime;
extern char* g_strPacket;
extern int g_nTot_length;
extern char* g_pstrClosePacket;
extern int g_nClose_length;
}  // namespace zibstatus

constexpr int kZibDefaultPort = 31001;
constexpr int kZibRunLimitSec = 50;

// Resolves the base directory from the program's argument ("NULL": the working directory up
// to its part "zib_status.d") into *base (ending in "/"). Returns 1, or 0 when "NULL" is given
// and the working directory has no such part.
int fgZibBase(const char* arg, std::string* base);
// Sets the initial values and the log directory "<base>zib_status.d/log".
void fgZibInit(const std::string& base);
// Appends "[hh:mm:ss]-<text>" to the log of the day; the lines of signals noted since the
// last call go first.
void fgZibLog(const char* text);
// Reads "<base>zib_status.d/zib_status.conf": PROTOCOL=, IP=, PORT=, AGENT_ID= lines set their
// value (cut to its field); other lines are ignored. Returns 1, or -1 when it cannot be opened
// (logged; the initial values stay).
int fgZibReadConf(const std::string& base);
// Builds the status packet and the 17-byte close packet with the time of now. Returns 1.
int fgZibBuildPackets();
// Removes day logs older than 7 days, only between 00:00 and 00:03 local time. Returns the
// number of files removed.
int fgOldLogDel();
// Sends step 0, 1 (status packet) or 2 (close packet) and logs the outcome. Returns 1, or -1
// (also when the run's limit has ended it: fgZibEnded() then holds).
int fgSendAlive(int step);
// True once the 50-second limit ended the run ("process time out\n" logged, logs purged).
bool fgZibEnded();
// The whole run after the settings were read: the two status packets, the purge and, over TCP,
// the close packet. Returns 0, the program's exit status.
int fgZibRun();
