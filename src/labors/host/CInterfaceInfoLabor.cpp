// CInterfaceInfoLabor: construction, slot dispatch, identifier check, and the direct setting's
// inventory: the interfaces from socket requests, the hypervisor NICs, the card list and the
// table built from them (the direct gather is in CInterfaceInfoLaborTav.cpp, the string setting
// in CInterfaceInfoLaborStr.cpp).
#include "labors/host/CInterfaceInfoLabor.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "common/Clock.h"
#include "common/DebugDetail.h"
#include "labors/host/HostLaborLog.h"
#include "labors/host/HostLaborSettings.h"
#include "messaging/QapTypes.h"
#include "metrics/MetricGlobals.h"
#include "metrics/NetDevIter.h"
#include "metrics/TableText.h"

#define INF_LOGN(...) HOST_LOGN(LOG_ITEM_LAB(6), __VA_ARGS__)
#define INF_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(6), __VA_ARGS__)
#define INF_STEP(no) fgDebugStepSet((no), __FILE__, "fOldINVGather", __LINE__)

const char* const CInterfaceInfoLabor::kKnownOids[] = {
    "4.6.1.1",   "4.6.1.2",   "4.6.2.1",   "4.6.2.2",   "4.6.2.3",   "4.6.2.4",   "4.6.2.5",   "4.6.2.6",
    "4.6.2.7",   "4.6.2.8",   "4.6.2.9",   "4.6.2.25",  "4.6.4.0",   "4.6.6.0",   "4.6.2.11",  "4.6.2.12",
    "4.6.2.13",  "4.6.2.14",  "4.6.2.15",  "4.6.2.16",  "4.6.2.17",  "4.6.2.18",  "4.6.2.19",  "4.6.2.20",
    "4.6.2.21",  "4.6.2.22",  "4.6.2.23",  "4.6.2.24",  "4.6.3.1.0", "4.6.3.2.0", "4.6.3.3.0", "4.6.3.4.0",
    "4.6.3.5.0", "4.6.3.6.0", "4.6.3.7.0", "4.6.3.8.0", "4.6.5.1.0", "4.6.5.2.0", "4.6.7.0",   "4.6.10.0",
};
const size_t CInterfaceInfoLabor::kKnownOidCount = sizeof(kKnownOids) / sizeof(kKnownOids[0]);

const char kInterfaceTableHead[] = "INDEX" ORV_TAB_FIELD "NIC_NAME" ORV_TAB_FIELD "NIC_M_STATUS" ORV_TAB_FIELD
                                   "NIC_MAC" ORV_TAB_FIELD "NIC_IP" ORV_TAB_FIELD "NIC_NETMASK" ORV_TAB_FIELD
                                   "NIC_TYPE" ORV_TAB_FIELD "NIC_BW" ORV_TAB_FIELD "NIC_MTU" ORV_TAB_FIELD
                                   "NIC_DUPLEX" ORV_TAB_FIELD "NIC_LINK" ORV_TAB_FIELD;

namespace {

const char kCardFile[] = "../aproc/shell/networkcard.dat";
const char kVmnicFile[] = "../aproc/shell/vmnicinfo.dat";

bool Unknown(const char* text) { return text[0] == '\0' || std::strcmp(text, "UNKNOWN") == 0; }

// 1 when the output file is missing or at least 301 seconds old (its script is then due).
int ScriptDue(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return 1;
  return fgClockNow() - st.st_mtime >= 301 ? 1 : 0;
}

// One request on the named interface: 1, or -1.
int fDoIoctls(int sock, unsigned long request, struct ifreq* ifr, const char* name) {
  std::memset(ifr, 0, sizeof(*ifr));
  std::strncpy(ifr->ifr_name, name, IFNAMSIZ - 1);
  return ioctl(sock, request, ifr) == 0 ? 1 : -1;
}

// Dotted text of an IPv4 address of a request's answer (at most 15 characters).
void fSockAddrToStr(const struct sockaddr* sa, char* out, size_t size) {
  const auto* in = reinterpret_cast<const struct sockaddr_in*>(sa);
  if (sa->sa_family != AF_INET || inet_ntop(AF_INET, &in->sin_addr, out, static_cast<socklen_t>(size)) == nullptr) {
    out[0] = '\0';
  }
}

}  // namespace

int CInterfaceInfoList::fAddLinkedList(const char* description, const char* name, const char* type, int mtu,
                                       unsigned int bandwidth, const char* mac, char state, const char* ip,
                                       const char* explain, const char* netmask, int duplex) {
  ST_INTFACE_INFO rec{};
  fgCopyField(rec.m_strDecript, description);
  fgCopyField(rec.m_strExplain, explain);
  fgCopyField(rec.m_strType, type);
  rec.m_nMTU = mtu;
  rec.m_nBand = bandwidth;
  fgCopyField(rec.m_strMac, mac);
  rec.m_chMStat = state;
  fgCopyField(rec.m_strIPAddress, ip);
  fgCopyField(rec.m_strNAME, name);
  fgCopyField(rec.m_strNetMask, netmask);
  rec.m_nDuplexType = duplex;
  return fAddRecord(rec);
}

int fgParseVmnicLine(const char* line, char (&name)[16], char (&mac)[32], int* mtu, int* bandwidth) {
  name[0] = '\0';
  mac[0] = '\0';
  *mtu = 0;
  *bandwidth = 0;
  std::string fields[4];
  int count = 0;
  const char* p = line;
  while (count < 4) {
    const char* end = p + std::strcspn(p, ",\r\n");
    if (end == p && (*p == '\0' || *p == '\r' || *p == '\n') && count == 0) break;
    fields[count++].assign(p, end);
    if (*end != ',') break;
    p = end + 1;
  }
  if (count == 0 || fields[0].empty()) return 0;
  fgCopyField(name, fields[0].c_str());
  fgCopyField(mac, fields[1].c_str());
  *mtu = std::atoi(fields[2].c_str());
  *bandwidth = std::atoi(fields[3].c_str());
  return 1;
}

const char* fgCardName(const char* line) {
  const char* bar = std::strchr(line, '|');
  if (bar == nullptr) return nullptr;
  while (*bar == '|') ++bar;
  return bar;
}

void fgAppendInterfaceRow(std::string* out, int n, const ST_INTFACE_INFO& node, int linkCounted) {
  auto field = [out](const char* text) {
    out->append(Unknown(text) ? "-" : text);
    out->append(ORV_TAB_FIELD);
  };
  auto number = [out](bool have, long long value) {
    if (have) {
      fgAppendInt(out, value);
    } else {
      out->append("-");
    }
    out->append(ORV_TAB_FIELD);
  };
  out->append(ORV_TAB_ROW);
  number(true, n);
  field(node.m_strNAME);
  number(node.m_chMStat != 2, node.m_chMStat);
  field(node.m_strMac);
  field(node.m_strIPAddress);
  field(node.m_strNetMask);
  field(node.m_strType);
  number(node.m_nBand != 0, node.m_nBand);
  number(node.m_nMTU >= 1, node.m_nMTU);
  number(true, node.m_nDuplexType);
  field(linkCounted != 0 ? "1" : "-");
}

CInterfaceInfoLabor::CInterfaceInfoLabor()
    : CHostLabor("4.6", LOG_ITEM_LAB(6)),
      m_pclNwtStat(new CMM_NWT_Info()),
      m_pclPushNwtStat(new CMM_NWT_Info()),
      m_pclUtil(new CSSUtil()),
      m_pclLogicalInterfaceList(new CInterfaceInfoList()),
      m_pclPhysicalInterfaceList(new CInterfaceInfoList()),
      m_nIdxCnt(0),
      m_nIsLnkList(0),
      m_nFirstFlag(0),
      m_nNFSCall(0),
      m_nINVExecuteCheck(0),
      m_nINVShellExecute(1),
      m_nFirstInterfaceNameChk(0),
      m_nOldGatherType(-1),
      m_nStrSetting(g_nInterfaceStrType != 0 ? 1 : 0),
      m_nVarke(0),
      m_nVMWareGtr(0),
      m_nVMWareFound(0) {
  m_nGatherType = 1;
  fSetWevChkFlag(1);
}

CInterfaceInfoLabor::~CInterfaceInfoLabor() {
  fStopThreads();
  delete m_pclNwtStat;
  delete m_pclPushNwtStat;
  delete m_pclUtil;
  delete m_pclLogicalInterfaceList;
  delete m_pclPhysicalInterfaceList;
}

void CInterfaceInfoLabor::fSetSettings(int varke, int vmwareGtr, int vmwareFound) {
  m_nVarke = varke;
  m_nVMWareGtr = vmwareGtr;
  m_nVMWareFound = vmwareFound;
}

void CInterfaceInfoLabor::fSetRoot(const char* root) {
  fSetHostRoot(root);
  m_pclNwtStat->fSetHostRoot(root);
  m_pclPushNwtStat->fSetHostRoot(root);
}

int CInterfaceInfoLabor::fTAVGatherStart(CQapData*) { return m_nStrSetting != 0 ? fStrTAVGather() : fOldTAVGather(); }

int CInterfaceInfoLabor::fINVGatherStart(CQapData*) { return m_nStrSetting != 0 ? fStrINVGather() : fOldINVGather(); }

int CInterfaceInfoLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fCheckOIDIn(m_pclVBList, oid, rec, kKnownOids, kKnownOidCount);
}

int CInterfaceInfoLabor::fSetOID(CQapData*, int, int*, CQapData*) { return 0; }

// ---- direct setting: inventory ----

int CInterfaceInfoLabor::fGetEachIfInfo(int sock, const char* name, std::vector<INF_INFO>* records) {
  INF_INFO& r = (*records)[static_cast<size_t>(m_nIdxCnt)];
  r = INF_INFO{};
  r.l_chMStat = 2;
  r.l_nDuplexType = 2;
  fgCopyField(r.l_strNAME, name);
  fgCopyField(r.l_strExplain, "UNKNOWN");
  struct ifreq ifr;
  bool loopback = false;
  if (fDoIoctls(sock, SIOCGIFFLAGS, &ifr, name) == 1) {
    r.l_chMStat = (ifr.ifr_flags & IFF_UP) != 0 ? 1 : 0;
    loopback = (ifr.ifr_flags & IFF_LOOPBACK) != 0;
  }
  if (loopback) {
    r = INF_INFO{};
    return 0;
  }
  if (fDoIoctls(sock, SIOCGIFMTU, &ifr, name) == 1) r.l_nMTU = ifr.ifr_mtu;
  if (fDoIoctls(sock, SIOCGIFADDR, &ifr, name) == 1) fSockAddrToStr(&ifr.ifr_addr, r.l_strIPAddress, 16);
  if (fDoIoctls(sock, SIOCGIFNETMASK, &ifr, name) == 1) fSockAddrToStr(&ifr.ifr_netmask, r.l_strNetMask, 16);
  // The bandwidth list's kbit/s; the duplex stays 2 whatever the list says.
  unsigned long speed = 0;
  int duplex = 2;
  m_pclNwtStat->fReturnBand(name, &speed, &duplex);
  r.l_nBand = speed;
  if (fDoIoctls(sock, SIOCGIFHWADDR, &ifr, name) != 1) return -1;
  // The link type is named from the hardware address's family, as get_net_type does.
  fgCopyField(r.l_strType, fgNetTypeName(ifr.ifr_hwaddr.sa_family));
  const auto* hw = reinterpret_cast<const unsigned char*>(ifr.ifr_hwaddr.sa_data);
  std::snprintf(r.l_strMac, sizeof(r.l_strMac), "%02x:%02x:%02x:%02x:%02x:%02x", hw[0], hw[1], hw[2], hw[3], hw[4],
                hw[5]);
  if (std::strlen(r.l_strIPAddress) < 4) fgCopyField(r.l_strIPAddress, "UNKNOWN");
  if (std::strlen(r.l_strNetMask) < 4) fgCopyField(r.l_strNetMask, "UNKNOWN");
  if (std::strlen(r.l_strMac) < 6) fgCopyField(r.l_strMac, "UNKNOWN");
  if (r.l_strType[0] == '\0') fgCopyField(r.l_strType, "UNKNOWN");
  // The name holds at most 15 characters and the address 17: the description never cuts.
  std::string description = std::string(r.l_strNAME) + ":" + r.l_strMac;
  fgCopyField(r.l_strDecript, description.c_str());
  ++m_nIdxCnt;
  return 1;
}

int CInterfaceInfoLabor::fOldINVGather() {
  INF_STEP(41700);
  INF_LOGN("INV start");
  m_lRctGtrTimeTav = 0;
  fWakeThreads();  // the gather thread looks at once
  INF_STEP(41701);
  const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    INF_LOGE("socket create failed");
    return -1;
  }
  // The interface list: asked again with a larger buffer until two answers have one length.
  INF_STEP(41710);
  std::vector<char> buf;
  int lastLen = -1;
  size_t size = 4000;
  struct ifconf ifc{};
  for (;;) {
    buf.assign(size, 0);
    ifc.ifc_len = static_cast<int>(size);
    ifc.ifc_buf = buf.data();
    if (ioctl(sock, SIOCGIFCONF, &ifc) < 0) {
      if (errno != EINVAL || lastLen != -1) {
        INF_LOGE("ioctl interupt signal call");
        close(sock);
        return -1;
      }
    } else {
      if (ifc.ifc_len == lastLen) break;
      lastLen = ifc.ifc_len;
    }
    size += 400;
  }
  // Distinct names, compared whole (up to IFNAMSIZ - 1 characters), as many as the answer holds.
  INF_STEP(41720);
  const size_t entries = static_cast<size_t>(ifc.ifc_len) / sizeof(struct ifreq);
  const struct ifreq* req = reinterpret_cast<const struct ifreq*>(buf.data());
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (size_t i = 0; i < entries; ++i) {
    std::string name(req[i].ifr_name, strnlen(req[i].ifr_name, IFNAMSIZ));
    if (seen.insert(name).second) names.push_back(std::move(name));
  }
  std::vector<INF_INFO> records(names.size());
  INF_STEP(41730);
  m_nIdxCnt = 0;
  for (const std::string& name : names) {
    // The loopback (0) gives no row and no log line.
    if (fGetEachIfInfo(sock, name.c_str(), &records) == -1) INF_LOGE("[MOD] fGetEachIfInfo continue -1(%s)", name.c_str());
  }
  const int counted = m_nIdxCnt;
  INF_STEP(41740);
  m_nIdxCnt = 0;
  m_pclLogicalInterfaceList->fClearLinkedList();
  for (int i = 0; i < counted; ++i) {
    const INF_INFO& r = records[static_cast<size_t>(i)];
    m_pclLogicalInterfaceList->fAddLinkedList(r.l_strDecript, r.l_strNAME, r.l_strType, r.l_nMTU,
                                              static_cast<unsigned int>(r.l_nBand), r.l_strMac, r.l_chMStat,
                                              r.l_strIPAddress, r.l_strExplain, r.l_strNetMask, r.l_nDuplexType);
  }
  INF_STEP(41750);
  if (m_nVMWareGtr == 1 && m_nVMWareFound == 1) fVmnicInterfaces();
  INF_STEP(41755);
  fNetworkCard();
  INF_STEP(41760);
  m_pclVBList->fClearLinkedList();
  fGtrInfoToVBList();
  m_nIsLnkList = 1;
  close(sock);
  INF_STEP(41763);
  INF_LOGN("INV end [%d]", counted);
  return 1;
}

void CInterfaceInfoLabor::fVmnicInterfaces() {
  INF_LOGN("VMWARE NIC Gathering 1");
  if (ScriptDue(kVmnicFile) == 1 && g_pfnCmdSave != nullptr) {
    char key[32];
    std::snprintf(key, sizeof(key), "%s_vmnicinfo", fGetCode());
    g_pfnCmdSave(key, "../../utils/ETC/Runto 5 ./shell/LINUX/vmnicinfo > ../aproc/shell/vmnicinfo.dat");
  }
  FILE* f = std::fopen(kVmnicFile, "re");
  if (f == nullptr) {
    INF_LOGE("VMWARE NIC File not found(%s)", kVmnicFile);
    return;
  }
  char line[256];
  while (std::fgets(line, sizeof(line), f) != nullptr) {
    char name[16];
    char mac[32];
    int mtu = 0;
    int bandwidth = 0;
    if (fgParseVmnicLine(line, name, mac, &mtu, &bandwidth) != 1) continue;
    INF_LOGN("VMWARE NIC Add(%s,%d,%d,%s)", name, mtu, bandwidth, mac);
    char description[64];
    std::snprintf(description, sizeof(description), "%s:%s", name, mac);
    m_pclLogicalInterfaceList->fAddLinkedList(description, name, "UNKNOWN", mtu, static_cast<unsigned int>(bandwidth),
                                              mac, 1, "UNKNOWN", "UNKNOWN", "UNKNOWN", 2);
  }
  std::fclose(f);
}

int CInterfaceInfoLabor::fNetworkCard() {
  if (ScriptDue(kCardFile) == 1 && g_pfnCmdSave != nullptr) {
    char key[32];
    std::snprintf(key, sizeof(key), "%s_NICInfoLinux", fGetCode());
    g_pfnCmdSave(key, "../../utils/ETC/Runto 5 ./shell/LINUX/NICInfoLinux.sh");
  }
  FILE* f = std::fopen(kCardFile, "re");
  if (f == nullptr) {
    INF_LOGE("4.6(INF) networkcard.dat fopen failed");
    return -1;
  }
  m_pclPhysicalInterfaceList->fClearLinkedList();
  char piece[256];
  while (std::fgets(piece, sizeof(piece), f) != nullptr) {
    // A piece without its newline is dropped: of a longer line only the last piece counts.
    const size_t len = std::strlen(piece);
    if (len == 0 || piece[len - 1] != '\n') continue;
    piece[len - 1] = '\0';
    const char* name = fgCardName(piece);
    if (name == nullptr) continue;
    m_pclPhysicalInterfaceList->fAddLinkedList(piece, name, "", 0, 0, "", 0, "", "", "", 2);
  }
  std::fclose(f);
  return 1;
}

// The items go in already in the table's order, column by column with the rows ascending in
// each (4.6.1, 4.6.2 columns 1 to 9, 11 to 25, the sums, the text, the NFS items): the table
// needs no sort, and each row's performance items are remembered where they are added.
void CInterfaceInfoLabor::fGtrInfoToVBList() {
  char oid[64];
  std::vector<const ST_INTFACE_INFO*> cards;
  for (const ST_INTFACE_INFO* p = m_pclPhysicalInterfaceList->fGetHeadNode(); p != nullptr; p = p->m_pstNext) {
    cards.push_back(p);
  }
  std::vector<const ST_INTFACE_INFO*> rows;
  for (const ST_INTFACE_INFO* p = m_pclLogicalInterfaceList->fGetHeadNode(); p != nullptr; p = p->m_pstNext) {
    rows.push_back(p);
  }
  const int cardCount = static_cast<int>(cards.size());
  const int rowCount = static_cast<int>(rows.size());
  for (int c = 1; c <= cardCount; ++c) {
    std::snprintf(oid, sizeof(oid), "4.6.1.1.%d", c);
    fAddU32(oid, static_cast<unsigned int>(c), 1);
  }
  for (int c = 1; c <= cardCount; ++c) {
    const ST_INTFACE_INFO* p = cards[static_cast<size_t>(c - 1)];
    std::snprintf(oid, sizeof(oid), "4.6.1.2.%d", c);
    Unknown(p->m_strNAME) ? fAddEmpty(oid, 0) : fAddText(oid, p->m_strNAME, 1);
  }
  m_strNetworkList.clear();
  m_strNetworkList.append(kInterfaceTableHead);
  const int counted = fGetNetworkTrafficCnt(m_pclNwtStat, 0.0);
  INF_LOGN("fGetNetworkTrafficCnt End[%d]", counted);
  m_vRows.assign(rows.size(), ST_IF_ROW{});
  m_mRowIndex.clear();
  m_mRowIndex.reserve(rows.size());
  for (int n = 1; n <= rowCount; ++n) {
    const ST_INTFACE_INFO* p = rows[static_cast<size_t>(n - 1)];
    if (std::strcmp(p->m_strNetMask, "0.0.0.0") != 0) fgAppendInterfaceRow(&m_strNetworkList, n, *p, counted >= 1);
    m_mRowIndex.emplace(p->m_strNAME, n);
  }
  auto textColumn = [&](int column, auto field) {
    for (int n = 1; n <= rowCount; ++n) {
      const char* value = field(*rows[static_cast<size_t>(n - 1)]);
      std::snprintf(oid, sizeof(oid), "4.6.2.%d.%d", column, n);
      Unknown(value) ? fAddEmpty(oid, 0) : fAddText(oid, value, 1);
    }
  };
  for (int n = 1; n <= rowCount; ++n) {
    std::snprintf(oid, sizeof(oid), "4.6.2.1.%d", n);
    fAddU32(oid, static_cast<unsigned int>(n), 1);
  }
  textColumn(2, [](const ST_INTFACE_INFO& r) { return r.m_strNAME; });
  for (int n = 1; n <= rowCount; ++n) {
    const ST_INTFACE_INFO* p = rows[static_cast<size_t>(n - 1)];
    std::snprintf(oid, sizeof(oid), "4.6.2.3.%d", n);
    if (p->m_chMStat == 2) {
      fAddEmpty(oid, 0);
    } else {
      char state = p->m_chMStat;
      fAddTo(m_pclVBList, oid, D_VB_BOOLEAN, 1, &state, 1);
    }
  }
  textColumn(4, [](const ST_INTFACE_INFO& r) { return r.m_strMac; });
  textColumn(5, [](const ST_INTFACE_INFO& r) { return r.m_strIPAddress; });
  textColumn(6, [](const ST_INTFACE_INFO& r) { return r.m_strNetMask; });
  textColumn(7, [](const ST_INTFACE_INFO& r) { return r.m_strType; });
  for (int n = 1; n <= rowCount; ++n) {
    std::snprintf(oid, sizeof(oid), "4.6.2.8.%d", n);
    fAddU32(oid, rows[static_cast<size_t>(n - 1)]->m_nBand, 1);
  }
  for (int n = 1; n <= rowCount; ++n) {
    const int mtu = rows[static_cast<size_t>(n - 1)]->m_nMTU;
    std::snprintf(oid, sizeof(oid), "4.6.2.9.%d", n);
    mtu >= 1 ? fAddU32(oid, static_cast<unsigned int>(mtu), 1) : fAddEmpty(oid, 0);
  }
  // Columns 11 to 24: the performance items; each row's slot takes the position its item is
  // added at (a refused add leaves the slot to a lookup).
  int next = m_pclVBList->fGetNodeCnt();
  for (int col = 11; col <= 24; ++col) {
    for (int n = 1; n <= rowCount; ++n) {
      ST_ITEM_SLOT& slot = m_vRows[static_cast<size_t>(n - 1)].m_stSlot[col - 11];
      std::snprintf(slot.m_strOID, sizeof(slot.m_strOID), "4.6.2.%d.%d", col, n);
      int added = 0;
      if (col > 11) {
        added = fAddEmpty(slot.m_strOID, 2);
      } else if (counted >= 1) {
        char up = 1;
        added = fAddTo(m_pclVBList, slot.m_strOID, D_VB_BOOLEAN, 1, &up, 3);
      } else {
        added = fAddEmpty(slot.m_strOID, 3);
      }
      slot.m_nPos = added == 1 ? next++ : -1;
    }
  }
  for (int n = 1; n <= rowCount; ++n) {
    std::snprintf(oid, sizeof(oid), "4.6.2.25.%d", n);
    fAddU32(oid, 2, 1);
  }
  for (int i = 1; i <= 8; ++i) {
    std::snprintf(oid, sizeof(oid), "4.6.3.%d.0", i);
    fAddEmpty(oid, 2);
  }
  fAddTo(m_pclVBList, const_cast<char*>("4.6.4.0"), D_VB_OCTETSTRING, static_cast<int>(m_strNetworkList.size()),
         const_cast<char*>(m_strNetworkList.data()), 1);
  fAddEmpty("4.6.5.1.0", 2);
  fAddEmpty("4.6.5.2.0", 2);
}
