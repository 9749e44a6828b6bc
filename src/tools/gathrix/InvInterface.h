// The network interface inventory of gathrix: the kernel's list of IPv4 interface addresses,
// the interface ioctls, the interface script's bandwidth and duplex, and the two interface
// tables "../aproc/shell/InterfaceINVStrInfo.dat" and "../aproc/shell/InterfaceINVNewStrInfo.dat"
// (the second has one more column, DUPLEX).
#pragma once

#include <net/if.h>
#include <netinet/in.h>

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/gathrix/InvTable.h"

namespace gathrix {

// Settings of the interface filters, filled from TAVAgent.conf by the driver (CGathrix):
// 0 leaves alias names (with ":") out; the include names (each at most 31 bytes) that an
// interface name must begin with, none meaning all.
extern int g_nNetworkExtGather;
extern int g_nIncludeNetInterfaceCnt;
extern char g_strIncludeNetInterface[100][32];

// What the interface script says of one interface.
struct IfScriptInfo {
  std::string bandwidth;
  std::string duplex;
};

// One row of the full gather.
struct IfRecord {
  std::string name;
  std::string status;   // "1" up, "0" down, "2" unknown
  std::string mac;      // "aa:bb:cc:dd:ee:ff" or "UNKNOWN"
  std::string ip;       // dotted quad
  std::string netmask;  // dotted quad or "UNKNOWN"
  std::string type;     // hardware type name, empty when unknown
  std::string bandwidth;
  std::string mtu;
  std::string duplex;
};

extern const char kIfHeader[];
extern const char kIfNewHeader[];

// The interface script's lines "name|bandwidth|duplex" into *map (the first line of a name
// holds); returns the number of lines with a lower-case letter that had not three fields.
int fgIfScriptMap(std::string_view data, std::map<std::string, IfScriptInfo>* map);
// The two tables of the full gather from the records in row order.
void fgIfTables(const std::vector<const IfRecord*>& rows, std::string* first, std::string* second);
// The two tables of the name gather from the names in row order.
void fgIfNameTables(const std::vector<std::string>& names, std::string* first, std::string* second);
// The TYPE text of a hardware family (ARPHRD number).
const char* fgNetTypeName(int family);
// 1 when the name passes the alias and include filters of the settings above.
int fgIfNameKept(const char* name);

class CInvInterfaceInfo {
 public:
  CInvInterfaceInfo();
  // The full gather (gather types 2 and 3): 1 written, -1 failed (no socket, no interface
  // list; nothing written).
  int fGetINVInterface();
  // The name gather (gather type 1): 1 written, -1 failed.
  int fGetINVInterfaceName();
  // Runs the interface script and reads its data into the map: 1, or -1 when the data file
  // is missing (the gather goes on with an empty map).
  int fInit();
  // Both files, first file first; when the first cannot be created neither is written.
  // 0, or -1 ("Interface fopen failed[%d]" logged).
  int fWrite(const std::string& first, const std::string& second);
  // Renames the first twin, then the second: the second rename's result.
  int fRename();

  // The kernel's list of configured IPv4 addresses (one entry per address, several per name
  // possible), sized by asking the kernel first. 1, or -1 (errno set).
  static int fGetIfConf(int fd, std::vector<struct ifreq>* list);

 private:
  // Fills *record for one kept list entry: 1 usable, -1 to be dropped.
  int fGetIfInfo(int fd, const struct ifreq& entry, IfRecord* record);
  // Reads the labels holding an IPv4 address, with their interface flags, into m_Labels by one
  // getifaddrs dump: 1, or -1 (the filters then ask the kernel per entry).
  int fLoadLabels();
  // The entry passes the loopback, address, alias, include and (name gathers) 0.0.0.0 filters.
  // labelsLoaded: decide loopback and address by m_Labels instead of two ioctls per entry.
  bool fKept(int fd, const struct ifreq& entry, bool nameGather, bool labelsLoaded);
  int fOpenList(int* fd, std::vector<struct ifreq>* list);

  std::map<std::string, IfScriptInfo> m_InterfaceMap;
  std::unordered_map<std::string, unsigned> m_Labels;  // label -> interface flags
  CInvTableFile m_clFile;
  CInvTableFile m_clNewFile;
};

// Clears ifr, copies the name (at most IFNAMSIZ-1 bytes) and issues the request: 1 or -1.
int fDoIoctls(int fd, unsigned long request, struct ifreq* ifr, const char* name);
// -1 when the interface is a loopback, else 1.
int fDecideLoop(int fd, const char* name);
// The dotted quad of an IPv4 address into out (len bytes, cleared first): 1, or -1.
int fSockAddrToStr(const struct sockaddr_in* addr, char* out, int len);

}  // namespace gathrix
