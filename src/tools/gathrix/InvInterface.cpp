// The network interface inventory: kernel list, ioctls, interface script and the two tables.
#include "tools/gathrix/InvInterface.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "common/LogCall.h"
#include "tools/gathrix/InvScriptInfo.h"

#define INV_LOG(...) ORV_LOGE(LOG_MOD_LAB, LOG_ITEM_NONE, __VA_ARGS__)

namespace gathrix {

int g_nNetworkExtGather = 1;
int g_nIncludeNetInterfaceCnt = 0;
char g_strIncludeNetInterface[100][32] = {};

const char kIfHeader[] = "INDEX%sNAME%sSTATUS%sMAC%sIP%sNETMASK%sTYPE%sBANDW%sMTU%sDESC";
const char kIfNewHeader[] = "INDEX%sNAME%sSTATUS%sMAC%sIP%sNETMASK%sTYPE%sBANDW%sMTU%sDESC%sDUPLEX";

namespace {
const char kIfData[] = "../aproc/shell/InterfaceInfoGather.dat";

void AddIndexName(std::string* table, unsigned index, std::string_view name) {
  fgAddRow(table);
  fgAddFields(table, {std::to_string(index), name});
}
}  // namespace

int fgIfScriptMap(std::string_view data, std::map<std::string, IfScriptInfo>* map) {
  int bad = 0;
  fgForEachDataLine(data, [&](const std::vector<std::string_view>& f) {
    if (f.size() != 3) {
      ++bad;
      return;
    }
    std::string name(f[0]);
    if (map->count(name) == 0) (*map)[name] = IfScriptInfo{std::string(f[1]), std::string(f[2])};
  });
  return bad;
}

void fgIfTables(const std::vector<const IfRecord*>& rows, std::string* first, std::string* second) {
  *first = fgHeader(kIfHeader);
  *second = fgHeader(kIfNewHeader);
  first->reserve(first->size() + rows.size() * 128);
  second->reserve(second->size() + rows.size() * 144);
  unsigned index = 0;
  for (const IfRecord* r : rows) {
    ++index;
    for (std::string* t : {first, second}) {
      AddIndexName(t, index, r->name);
      fgAddFields(t, {r->status, r->mac, r->ip, r->netmask, r->type, r->bandwidth, r->mtu, "N/S"});
    }
    fgAddFields(second, {r->duplex});
  }
}

void fgIfNameTables(const std::vector<std::string>& names, std::string* first, std::string* second) {
  *first = fgHeader(kIfHeader);
  *second = fgHeader(kIfNewHeader);
  unsigned index = 0;
  for (const std::string& n : names) {
    ++index;
    for (std::string* t : {first, second}) {
      AddIndexName(t, index, n);
      for (int i = 0; i < 8; ++i) fgAddFields(t, {"-"});
    }
    fgAddFields(second, {"-"});
  }
}

const char* fgNetTypeName(int family) {
  switch (family) {
    case 1: return "Ethernet";
    case 3: return "AX.25 Level 2";
    case 6: return "IEEE 802.2 Ethernet/TR/TB";
    case 8: return "APPLEtalk";
    case 19: return "ATM";
    case 772: return "Loopback";
    case 774: return "Fiber Distributed Data Interface";
    default: return "UNKNOWN";
  }
}

int fgIfNameKept(const char* name) {
  if (g_nNetworkExtGather == 0 && std::strchr(name, ':') != nullptr) return 0;
  if (g_nIncludeNetInterfaceCnt <= 0) return 1;
  for (int i = 0; i < g_nIncludeNetInterfaceCnt && i < 100; ++i) {
    const char* inc = g_strIncludeNetInterface[i];
    if (std::strncmp(inc, name, std::strlen(inc)) == 0) return 1;
  }
  return 0;
}

int fDoIoctls(int fd, unsigned long request, struct ifreq* ifr, const char* name) {
  std::memset(ifr, 0, sizeof *ifr);
  std::snprintf(ifr->ifr_name, sizeof ifr->ifr_name, "%s", name);
  return ::ioctl(fd, request, ifr) == 0 ? 1 : -1;
}

int fDecideLoop(int fd, const char* name) {
  struct ifreq ifr;
  if (fDoIoctls(fd, SIOCGIFFLAGS, &ifr, name) == 1 && (ifr.ifr_flags & IFF_LOOPBACK) != 0) return -1;
  return 1;
}

int fSockAddrToStr(const struct sockaddr_in* addr, char* out, int len) {
  if (len <= 0) return -1;
  std::memset(out, 0, static_cast<size_t>(len));
  char text[INET_ADDRSTRLEN] = "";
  if (::inet_ntop(AF_INET, &addr->sin_addr, text, sizeof text) == nullptr || text[0] == '\0') return -1;
  std::snprintf(out, static_cast<size_t>(len), "%s", text);
  return 1;
}

CInvInterfaceInfo::CInvInterfaceInfo()
    : m_clFile("../aproc/shell/InterfaceINVStrInfo.dat"), m_clNewFile("../aproc/shell/InterfaceINVNewStrInfo.dat") {}

int CInvInterfaceInfo::fGetIfConf(int fd, std::vector<struct ifreq>* list) {
  // With a null buffer the kernel answers the size the whole list needs; a buffer is never
  // filled beyond its size, so a list that grew in between shows as a full buffer: ask again.
  struct ifconf ifc {};
  ifc.ifc_len = 0;
  ifc.ifc_req = nullptr;
  if (::ioctl(fd, SIOCGIFCONF, &ifc) != 0) return -1;
  size_t count = static_cast<size_t>(ifc.ifc_len) / sizeof(struct ifreq) + 8;
  for (int attempt = 0; attempt < 6; ++attempt) {
    list->assign(count, ifreq{});
    ifc.ifc_len = static_cast<int>(count * sizeof(struct ifreq));
    ifc.ifc_req = list->data();
    if (::ioctl(fd, SIOCGIFCONF, &ifc) != 0) return -1;
    const size_t got = static_cast<size_t>(ifc.ifc_len) / sizeof(struct ifreq);
    if (got < count) {
      list->resize(got);
      return 1;
    }
    count *= 2;
  }
  errno = EOVERFLOW;
  return -1;
}

int CInvInterfaceInfo::fOpenList(int* fd, std::vector<struct ifreq>* list) {
  *fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (*fd < 0) {
    INV_LOG("socket failed[%d]", errno);
    return -1;
  }
  if (fGetIfConf(*fd, list) != 1) {
    INV_LOG("Interface count zero[%d]", errno == EOVERFLOW ? 0 : -1);
    ::close(*fd);
    return -1;
  }
  return 1;
}

int CInvInterfaceInfo::fLoadLabels() {
  m_Labels.clear();
  struct ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return -1;
  for (const struct ifaddrs* a = all; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET && a->ifa_name != nullptr) {
      m_Labels.emplace(a->ifa_name, a->ifa_flags);
    }
  }
  ::freeifaddrs(all);
  return 1;
}

bool CInvInterfaceInfo::fKept(int fd, const struct ifreq& entry, bool nameGather, bool labelsLoaded) {
  if (labelsLoaded) {
    // The label must still hold an IPv4 address, and its interface must not be a loopback.
    const auto it = m_Labels.find(entry.ifr_name);
    if (it == m_Labels.end() || (it->second & IFF_LOOPBACK) != 0) return false;
  } else {
    struct ifreq ifr;
    if (fDecideLoop(fd, entry.ifr_name) != 1) return false;
    if (fDoIoctls(fd, SIOCGIFADDR, &ifr, entry.ifr_name) != 1) return false;
  }
  if (fgIfNameKept(entry.ifr_name) != 1) return false;
  if (nameGather) {
    char ip[16];
    fSockAddrToStr(reinterpret_cast<const struct sockaddr_in*>(&entry.ifr_addr), ip, sizeof ip);
    if (std::strcmp(ip, "0.0.0.0") == 0) return false;
  }
  return true;
}

int CInvInterfaceInfo::fGetIfInfo(int fd, const struct ifreq& entry, IfRecord* r) {
  const char* name = entry.ifr_name;
  struct ifreq ifr;
  r->name = name;
  if (fDoIoctls(fd, SIOCGIFFLAGS, &ifr, name) != 1) {
    r->status = "2";
  } else {
    r->status = (ifr.ifr_flags & IFF_UP) != 0 ? "1" : "0";
  }
  char text[32];
  if (fSockAddrToStr(reinterpret_cast<const struct sockaddr_in*>(&entry.ifr_addr), text, 16) != 1) return -1;
  if (std::strcmp(text, "0.0.0.0") == 0) return -1;
  r->ip = text;
  r->netmask = "UNKNOWN";
  if (fDoIoctls(fd, SIOCGIFNETMASK, &ifr, name) == 1 &&
      fSockAddrToStr(reinterpret_cast<const struct sockaddr_in*>(&ifr.ifr_netmask), text, 16) == 1) {
    r->netmask = text;
  }
  r->mtu = fDoIoctls(fd, SIOCGIFMTU, &ifr, name) == 1 ? std::to_string(ifr.ifr_mtu) : "0";
  r->mac = "UNKNOWN";
  r->type.clear();
  if (fDoIoctls(fd, SIOCGIFHWADDR, &ifr, name) == 1) {
    const unsigned char* m = reinterpret_cast<const unsigned char*>(ifr.ifr_hwaddr.sa_data);
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    r->mac = text;
    r->type = fgNetTypeName(ifr.ifr_hwaddr.sa_family);
  }
  const auto it = m_InterfaceMap.find(r->name);
  if (it != m_InterfaceMap.end()) {
    r->bandwidth = it->second.bandwidth;
    r->duplex = it->second.duplex;
  } else {
    r->bandwidth = "0";
    r->duplex.clear();
  }
  return 1;
}

int CInvInterfaceInfo::fInit() {
  fgRunScript(std::string("./shell/LINUX/InterfaceInfoGather.sh > ") + kIfData);
  std::string data;
  if (fgReadDataFile(kIfData, &data) != 1) return -1;
  for (int bad = fgIfScriptMap(data, &m_InterfaceMap); bad > 0; --bad) INV_LOG("tokening failed");
  return 1;
}

int CInvInterfaceInfo::fGetINVInterface() {
  fInit();
  int fd = -1;
  std::vector<struct ifreq> list;
  if (fOpenList(&fd, &list) != 1) return -1;
  const bool labels = fLoadLabels() == 1;
  std::map<std::string, IfRecord> records;
  IfRecord r;
  for (const struct ifreq& entry : list) {
    if (!fKept(fd, entry, false, labels) || fGetIfInfo(fd, entry, &r) != 1) continue;
    auto it = records.find(r.name);
    if (it == records.end()) {
      records.emplace(r.name, r);
    } else {
      // A further address of the same interface: the row shows the last listed address.
      it->second.ip = r.ip;
      it->second.netmask = r.netmask;
    }
  }
  ::close(fd);
  std::vector<const IfRecord*> rows;
  rows.reserve(records.size());
  for (const auto& kv : records) rows.push_back(&kv.second);
  std::string first;
  std::string second;
  fgIfTables(rows, &first, &second);
  std::printf("ZARVInterface|%s\n", first.c_str());
  std::printf("ZARVInterface|%s\n", second.c_str());
  fWrite(first, second);
  return 1;
}

int CInvInterfaceInfo::fGetINVInterfaceName() {
  int fd = -1;
  std::vector<struct ifreq> list;
  if (fOpenList(&fd, &list) != 1) return -1;
  const bool labels = fLoadLabels() == 1;
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const struct ifreq& entry : list) {
    // A name already listed is not asked about again.
    if (seen.count(entry.ifr_name) != 0 || !fKept(fd, entry, true, labels)) continue;
    seen.emplace(entry.ifr_name);
    names.emplace_back(entry.ifr_name);
  }
  ::close(fd);
  std::string first;
  std::string second;
  fgIfNameTables(names, &first, &second);
  fWrite(first, second);
  return 1;
}

int CInvInterfaceInfo::fWrite(const std::string& first, const std::string& second) {
  return fgWritePair(m_clFile, "ZARVInterface", first, m_clNewFile, "ZARVInterface", second,
                     "Interface fopen failed");
}

int CInvInterfaceInfo::fRename() { return fgRenamePair(m_clFile, m_clNewFile); }

}  // namespace gathrix
