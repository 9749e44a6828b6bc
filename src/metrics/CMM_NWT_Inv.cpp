// Network interface reader: the bandwidth and extension lists, the bandwidth scripts, link,
// bonding and duplex look-ups, the inventory files and the extension rows (see
// CMM_NWT_Info.h).
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/Clock.h"
#include "common/CommonUtil.h"
#include "common/HostRoot.h"
#include "common/ProcessFlags.h"
#include "metrics/CMM_NWT_Info.h"
#include "metrics/InvFile.h"
#include "metrics/MetricGlobals.h"
#include "metrics/NwtLog.h"

namespace {

const char kBandDuplexFile[] = "../aproc/shell/IFName_bandwidth.dat";
const char kIfNameFile[] = "../aproc/shell/IFName.dat";
const char kDuplexFile[] = "../aproc/shell/DuplexLinux.dat";
const char kDuplexTmpFile[] = "../aproc/shell/DuplexLinuxTmp.dat";
const char kMarker[] = "ZARVInterface";

// Reads one whole line without its newline into *line. False at the end of the file.
bool ReadLine(FILE* f, std::string* line) {
  line->clear();
  char piece[512];
  bool any = false;
  while (std::fgets(piece, sizeof(piece), f) != nullptr) {
    any = true;
    line->append(piece);
    if (!line->empty() && line->back() == '\n') {
      line->pop_back();
      break;
    }
  }
  return any;
}

// Copies text cut to size - 1 characters.
void Put(char* dest, size_t size, const char* src) {
  size_t n = strnlen(src, size - 1);
  std::memcpy(dest, src, n);
  dest[n] = '\0';
}

// True for a text of 1 to 18 decimal digits (a number a long holds).
bool AllDigits(const char* s, size_t n) {
  if (n == 0 || n > 18) return false;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// The leading decimal number of a text (blanks before it skipped); 0 when there is none.
long LeadingNumber(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  long v = 0;
  for (int n = 0; n < 18 && *s >= '0' && *s <= '9'; ++n, ++s) v = v * 10 + (*s - '0');
  return v;
}

void ConsoleRefusal() {
  if (g_nPrint == 1) std::fprintf(stderr, "l_pstrIFName is null or length <= 0 \n");
}

}  // namespace

int CBandwidthList::fAddLinkedList(const char* l_pstrIFName, long l_lBandwidth, int l_nDuplex) {
  if (l_pstrIFName == nullptr || *l_pstrIFName == '\0') {
    ConsoleRefusal();
    return -1;
  }
  _ST_BANDWIDTH_LIST rec{};
  Put(rec.m_strIFName, sizeof(rec.m_strIFName), l_pstrIFName);
  rec.m_lBandwidth = l_lBandwidth;
  rec.m_nDuplex = l_nDuplex;
  return fAddNode(&rec);
}

int CNetworkExtList::fAddLinkedList(const char* l_pstrIFName) {
  if (l_pstrIFName == nullptr || *l_pstrIFName == '\0') {
    ConsoleRefusal();
    return -1;
  }
  _ST_NETWORKEXT_LIST rec{};
  Put(rec.m_strIFName, sizeof(rec.m_strIFName), l_pstrIFName);
  if (m_Index.count(rec.m_strIFName) != 0) return 0;
  int rc = fAddNode(&rec);
  if (rc == 1) m_Index.emplace(fGetEndNode()->m_strIFName, fGetEndNode());
  return rc;
}

_ST_NETWORKEXT_LIST* CNetworkExtList::fGetInterfaceNode(const char* l_pstrIFName) const {
  if (l_pstrIFName == nullptr) return nullptr;
  char key[sizeof(_ST_NETWORKEXT_LIST::m_strIFName)];
  Put(key, sizeof(key), l_pstrIFName);
  auto found = m_Index.find(key);
  return found != m_Index.end() ? found->second : nullptr;
}

int CNetworkExtList::fDeleteNode(const char* l_pstrIFName) {
  if (l_pstrIFName == nullptr) return 0;
  char key[sizeof(_ST_NETWORKEXT_LIST::m_strIFName)];
  Put(key, sizeof(key), l_pstrIFName);
  m_Index.erase(key);
  return CLinkedList::fDeleteNode(key);
}

long CNetworkExtList::fClearLinkedList() {
  m_Index.clear();
  return fFreeAll();
}

int fgParseBandwidthLine(const char* line, char* name, size_t size, long* bandwidth, int* duplex) {
  if (line == nullptr || name == nullptr || size == 0) return 0;
  const char* f[4];
  size_t len[4];
  const char* p = line;
  for (int i = 0; i < 4; ++i) {
    const char* bar = std::strchr(p, '|');
    f[i] = p;
    len[i] = bar != nullptr ? static_cast<size_t>(bar - p) : std::strlen(p);
    if (i < 3) {
      if (bar == nullptr) return 0;
      p = bar + 1;
    } else if (bar != nullptr) {
      return 0;  // a fifth field
    }
  }
  if (len[0] != 6 || std::strncmp(f[0], "ZARVSC", 6) != 0) return 0;
  if (!AllDigits(f[2], len[2]) || !AllDigits(f[3], len[3]) || len[3] > 9) return 0;
  size_t n = len[1] < size - 1 ? len[1] : size - 1;
  std::memcpy(name, f[1], n);
  name[n] = '\0';
  *bandwidth = std::strtol(f[2], nullptr, 10);
  *duplex = static_cast<int>(std::strtol(f[3], nullptr, 10));
  return 1;
}

int CMM_NWT_Info::fGetNewBandwidthDuplex() {
  NWT_LOGN("Bandwidth Duplex START");
  char cmd[512];
  std::snprintf(cmd, sizeof(cmd), "../../utils/ETC/Runto 30 ./shell/LINUX/ifname_bandwidth_duplex.sh > %s 2> /dev/null",
                kBandDuplexFile);
  if (std::system(cmd) == -1) NWT_LOGE("bandwidth script run failed(%d)", errno);
  FILE* f = std::fopen(kBandDuplexFile, "re");
  if (f == nullptr) {
    NWT_LOGE("Bandwidth GTR failed(%s not found)", kBandDuplexFile);
  } else {
    std::string line;
    while (ReadLine(f, &line)) {
      char name[32];
      long band = 0;
      int duplex = 0;
      if (fgParseBandwidthLine(line.c_str(), name, sizeof(name), &band, &duplex) != 1) {
        if (line.compare(0, 7, "ZARVSC|") == 0) NWT_LOGE("bandwidth line skipped: %.64s", line.c_str());
        continue;
      }
      NWT_LOGN("Bandwidth Duplex-add-set[%s][%ld][%d]", name, band, duplex);
      m_pclBandwidthList->fAddLinkedList(name, band, duplex);
    }
    std::fclose(f);
  }
  NWT_LOGN("Bandwidth Duplex END");
  return 1;
}

int CMM_NWT_Info::fGetBandwidth() {
  NWT_LOGN("Bandwidth GTR START");
  char cmd[512];
  std::snprintf(cmd, sizeof(cmd), "../../utils/ETC/Runto 10 ./shell/LINUX/IFName.sh > %s 2> /dev/null", kIfNameFile);
  if (std::system(cmd) == -1) NWT_LOGE("interface name script run failed(%d)", errno);
  FILE* f = std::fopen(kIfNameFile, "re");
  if (f == nullptr) {
    NWT_LOGE("Bandwidth GTR failed(%s not found)", kIfNameFile);
    return 1;
  }
  std::string name;
  while (ReadLine(f, &name)) {
    if (name.empty()) continue;
    NWT_LOGN("Bandwidth [%s] GTR1", name.c_str());
    // The name becomes part of a file name: an interface name never holds "/".
    if (name.find('/') != std::string::npos) {
      NWT_LOGE("Bandwidth name skipped(%s)", name.c_str());
      continue;
    }
    std::string asked = name;
    if (name.find("bond") != std::string::npos) {
      asked = name.substr(0, name.find('.'));
      char slave[64];
      if (fGetBondInfo(asked.c_str(), slave) == 1) asked = slave;
    }
    const std::string result = "../aproc/shell/BandWidth_" + name + ".dat";
    const std::string run = "../../utils/ETC/Runto 5 ./shell/LINUX/BandWidth.sh " + fgShellWord(asked) + " " +
                            fgShellWord(result) + " 2> /dev/null";
    if (std::system(run.c_str()) == -1) NWT_LOGE("bandwidth script run failed(%d)", errno);
    FILE* r = std::fopen(result.c_str(), "re");
    if (r == nullptr) {
      NWT_LOGE("Bandwidth failed(%s not found)", result.c_str());
      continue;
    }
    std::string first;
    ReadLine(r, &first);
    std::fclose(r);
    long band = LeadingNumber(first.c_str()) * 1000;
    NWT_LOGN("Bandwidth success[%s][%ld]KB", name.c_str(), band);
    m_pclBandwidthList->fAddLinkedList(name.c_str(), band, 1);
  }
  std::fclose(f);
  return 1;
}

int CMM_NWT_Info::fReturnBand(const char* l_pstrIfName, unsigned long* u_lSpeed, int* l_nDuplexType) {
  const _ST_BANDWIDTH_LIST* band = l_pstrIfName != nullptr ? m_pclBandwidthList->fGetNode(l_pstrIfName) : nullptr;
  if (band == nullptr) {
    NWT_LOGN("ifname[%s] bw is null", l_pstrIfName != nullptr ? l_pstrIfName : "");
    return 1;
  }
  if (u_lSpeed != nullptr) *u_lSpeed = static_cast<unsigned long>(band->m_lBandwidth);
  if (l_nDuplexType != nullptr) *l_nDuplexType = band->m_nDuplex;
  NWT_LOGN("fReturnBand ifname[%s] Band[%lu], Duplex[%d]", l_pstrIfName, static_cast<unsigned long>(band->m_lBandwidth),
           band->m_nDuplex);
  return 1;
}

int CMM_NWT_Info::fGetLinkAlive(const char* l_pstrIfName) {
  if (l_pstrIfName == nullptr) return 1;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 1;
  struct ifreq ifr;
  std::memset(&ifr, 0, sizeof(ifr));
  Put(ifr.ifr_name, sizeof(ifr.ifr_name), l_pstrIfName);
  int rc = ioctl(fd, SIOCGIFFLAGS, &ifr);
  close(fd);
  if (rc != 0) return 1;
  return (ifr.ifr_flags & IFF_UP) != 0 ? 1 : 0;
}

int CMM_NWT_Info::fGetBondInfo(const char* l_pstrIfName, char* l_pstrBondSlaInName) {
  if (l_pstrIfName == nullptr || l_pstrBondSlaInName == nullptr || *l_pstrIfName == '\0' ||
      std::strchr(l_pstrIfName, '/') != nullptr) {
    return -1;
  }
  const std::string path = fgHostPath(m_strHostRoot, (std::string("/proc/net/bonding/") + l_pstrIfName).c_str());
  FILE* f = std::fopen(path.c_str(), "re");
  if (f == nullptr) return -1;
  std::string line;
  int rc = -1;
  const char kHead[] = "Currently Active Slave";
  while (ReadLine(f, &line)) {
    if (line.compare(0, sizeof(kHead) - 1, kHead) != 0) continue;
    // "Currently Active Slave: eth0": the name after the colon and one blank.
    size_t at = line.size() > 23 ? 23 : line.size();
    if (at < line.size() && line[at] == ' ') ++at;
    if (at < line.size()) {
      Put(l_pstrBondSlaInName, 64, line.c_str() + at);
      rc = 1;
    }
    break;
  }
  std::fclose(f);
  return rc;
}

int CMM_NWT_Info::fReadInvLine(const char* path, std::string* line) {
  int err = 0;
  const int r = fgReadInvLine(path, kMarker, &m_strInvBuf, line, &err);
  if (r == INV_LINE_OK) return 1;
  char text[64];
  fgInvLineText(r, err, text, sizeof(text));
  NWT_LOGE("%s", text);
  return -1;
}

int CMM_NWT_Info::fTakeInv(const char* path, std::string* text) {
  m_nInterfaceINVCnt = 0;
  int err = 0;
  const int r = fgReadInvTable(path, kMarker, &m_strInvBuf, text, &err);
  if (r != INV_LINE_OK) {
    char msg[64];
    fgInvLineText(r, err, msg, sizeof(msg));
    NWT_LOGE("%s", msg);
    return -1;
  }
  m_nInterfaceINVCnt = 1;
  if (g_nNetworkExtGather == 1) fSetExtNetwork(text->c_str());
  return 1;
}

int CMM_NWT_Info::fGetInterfaceINV() { return fTakeInv(m_strDataPath, &m_pStrInterfaceINV); }

int CMM_NWT_Info::fGetInterfaceNewINV() { return fTakeInv(m_strDataNewPath, &m_pStrInterfaceNewINV); }

int CMM_NWT_Info::fInterfaceChangeCheck() {
  std::string line;
  if (fReadInvLine(m_strDataPath, &line) != 1) return -1;
  if (m_pstrInterfaceName.size() <= 1) {
    m_pstrInterfaceName = line;
    return 0;
  }
  if (line == m_pstrInterfaceName) return 0;
  NWT_LOGE("Interface inv change");
  m_pstrInterfaceName = line;
  return 1;
}

int CMM_NWT_Info::fCommandINV(int l_nType) {
  char cmd[128];
  std::snprintf(cmd, sizeof(cmd), "../../utils/ETC/Runto 1200 ./gathrix 3 %d &", l_nType);
  if (g_pfnCmdSave == nullptr) {
    NWT_LOGE("no command scheduler for %s", cmd);
    return -1;
  }
  return g_pfnCmdSave("nic_inv_1", cmd);
}

int CMM_NWT_Info::fINVFileRemove() {
  std::remove(m_strDataPath);
  return std::remove(m_strDataNewPath);
}

int CMM_NWT_Info::fSetExtNetwork(const char* l_pstrInvAll) {
  m_pclNetworkExtList->fClearLinkedList();
  if (l_pstrInvAll == nullptr) return 0;
  const char* row = std::strstr(l_pstrInvAll, ORV_TAB_ROW);  // the head row comes first
  const size_t sep = sizeof(ORV_TAB_ROW) - 1;
  while (row != nullptr) {
    const char* start = row + sep;
    const char* next = std::strstr(start, ORV_TAB_ROW);
    const char* end = next != nullptr ? next : start + std::strlen(start);
    const char* first = std::strstr(start, ORV_TAB_FIELD);
    if (first != nullptr && first < end) {
      const char* name = first + sep;
      const char* stop = std::strstr(name, ORV_TAB_FIELD);
      if (stop == nullptr || stop > end) stop = end;
      char buf[32];
      size_t n = static_cast<size_t>(stop - name);
      if (n > sizeof(buf) - 1) n = sizeof(buf) - 1;
      std::memcpy(buf, name, n);
      buf[n] = '\0';
      NWT_LOGN("fSetExtNetwork[%s]", buf);
      m_pclNetworkExtList->fAddLinkedList(buf);
    }
    row = next;
  }
  return 0;
}

int CMM_NWT_Info::fMatchNicName(const char* l_pstrIfName) {
  _ST_NETWORKEXT_LIST* node = m_pclNetworkExtList->fGetInterfaceNode(l_pstrIfName);
  if (node != nullptr) node->m_nTAVFlag = 1;
  return 0;
}

int CMM_NWT_Info::fAddExtNicTAV() {
  const char* F = ORV_TAB_FIELD;
  for (_ST_NETWORKEXT_LIST* node = m_pclNetworkExtList->fGetHeadNode(); node != nullptr; node = node->m_pstNext) {
    if (node->m_nTAVFlag != 0) continue;
    char row[512];
    int n = std::snprintf(row, sizeof(row), "%s%d%s%s%s%d%s", ORV_TAB_ROW, ++m_nInterfaceTAVCnt, F, node->m_strIFName,
                          F, fGetLinkAlive(node->m_strIFName), F);
    if (n > 0) g_stringNetwork.append(row, static_cast<size_t>(n) < sizeof(row) ? static_cast<size_t>(n) : 0);
    for (int i = 0; i < 13; ++i) {
      g_stringNetwork += "-";
      g_stringNetwork += F;
    }
  }
  return 0;
}

int fGetDuplex(const char* l_pstrIfName, char* l_pstrDuplex) {
  if (l_pstrIfName == nullptr || l_pstrDuplex == nullptr) return -1;
  struct stat st;
  const bool young = stat(kDuplexFile, &st) == 0 && fgClockNow() - st.st_mtime < 301;
  if (!young) {
    const std::string cmd = "../../utils/ETC/Runto 5 ./shell/LINUX/NICDuplexInfoLinux.sh " +
                            fgShellWord(l_pstrIfName) + " " + kDuplexTmpFile + " " + kDuplexFile;
    if (g_pfnCmdSave != nullptr) {
      const std::string key =
          std::string("NWT_NICDuplexInfoLinux_") + l_pstrIfName + "_" + kDuplexTmpFile + "_" + kDuplexFile;
      g_pfnCmdSave(key.c_str(), cmd.c_str());
    } else if (std::system(cmd.c_str()) == -1) {
      NWT_LOGE("duplex script run failed(%d)", errno);
    }
  }
  FILE* f = std::fopen(kDuplexFile, "re");
  if (f == nullptr) return -1;
  char line[128];
  char* got = std::fgets(line, sizeof(line), f);
  std::fclose(f);
  if (got == nullptr) return -1;
  if (std::strstr(line, "Full") != nullptr || std::strstr(line, "full") != nullptr ||
      std::strstr(line, "FULL") != nullptr) {
    std::strcpy(l_pstrDuplex, "Full Duplex");
    return 1;
  }
  if (std::strstr(line, "Half") != nullptr || std::strstr(line, "half") != nullptr ||
      std::strstr(line, "HALF") != nullptr) {
    std::strcpy(l_pstrDuplex, "Half Duplex");
    return 1;
  }
  return -1;
}
