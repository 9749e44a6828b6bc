// The master agent's network interface reader and its helpers (see MasterNwt.h).
#include "orvane/metrics/MasterNwt.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/CCmdScheduler.h"
#include "common/Clock.h"
#include "common/CommonUtil.h"
#include "common/HostRoot.h"
#include "metrics/NetDevIter.h"
#include "orvane/metrics/MasterMem.h"

namespace orvmaster {

namespace {

const unsigned long long kSpeedOther = 8888;
const unsigned long long kSpeedFailed = 9999;
const unsigned long long kDefaultBandwidth = 100000000ULL;

// Cuts text to size - 1 characters into out.
void Put(char* out, size_t size, const char* text) {
  if (size == 0) return;
  std::snprintf(out, size, "%s", text);
}

// The bandwidth script through the process's command scheduler when there is one, else
// through the shell at once.
int RunCommand(const char* key, const char* command) {
  if (g_pclCCmdScheduler != nullptr) return g_pclCCmdScheduler->fCmdSave(key, command);
  const int rc = std::system(command);
  return rc == -1 ? -1 : 0;
}

}  // namespace

unsigned long long fgSpeedCode(long mbps) {
  if (mbps < 0) return kSpeedFailed;
  switch (mbps) {
    case 10:
      return 10000000ULL;
    case 100:
      return 100000000ULL;
    case 1000:
      return 1000000000ULL;
    default:
      return kSpeedOther;
  }
}

unsigned long long fGetSpeed(const char* l_pstrIfName) {
  if (l_pstrIfName == nullptr || *l_pstrIfName == '\0') return kSpeedFailed;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kSpeedFailed;
  struct ethtool_cmd cmd;
  std::memset(&cmd, 0, sizeof(cmd));
  cmd.cmd = ETHTOOL_GSET;
  struct ifreq ifr;
  std::memset(&ifr, 0, sizeof(ifr));
  Put(ifr.ifr_name, sizeof(ifr.ifr_name), l_pstrIfName);
  ifr.ifr_data = reinterpret_cast<char*>(&cmd);
  const int rc = ioctl(fd, SIOCETHTOOL, &ifr);
  close(fd);
  if (rc != 0) return kSpeedFailed;
  const unsigned int speed = ethtool_cmd_speed(&cmd);
  // An unknown speed (no link) is not a speed of its own.
  return fgSpeedCode(speed == static_cast<unsigned int>(SPEED_UNKNOWN) ? 0 : static_cast<long>(speed));
}

int fGetBondInfo(const char* l_pstrIfName, char* l_pstrBondSlaInName, size_t size, const char* hostRoot) {
  if (l_pstrIfName == nullptr || l_pstrBondSlaInName == nullptr || size == 0 || *l_pstrIfName == '\0' ||
      std::strchr(l_pstrIfName, '/') != nullptr) {
    return -1;
  }
  const std::string path =
      fgHostPath(hostRoot != nullptr ? hostRoot : "", (std::string("/proc/net/bonding/") + l_pstrIfName).c_str());
  FILE* f = std::fopen(path.c_str(), "re");
  if (f == nullptr) return -1;
  char line[512];
  int rc = -1;
  const char kHead[] = "Currently Active Slave";
  while (std::fgets(line, sizeof(line), f) != nullptr) {
    if (std::strncmp(line, kHead, sizeof(kHead) - 1) != 0) continue;
    const char* colon = std::strchr(line, ':');
    const char* value = colon != nullptr ? colon + 1 : line + std::strlen(line);
    if (*value == ' ') ++value;
    size_t len = std::strlen(value);
    if (len > 0 && value[len - 1] == '\n') --len;
    std::snprintf(l_pstrBondSlaInName, size, "%.*s", static_cast<int>(len), value);
    rc = 1;
    break;
  }
  std::fclose(f);
  return rc;
}

int get_net_type(const char* l_pstrIfName, char* Type) {
  char text[NETINFO_TYPE_SIZE];
  if (::get_net_type(l_pstrIfName, text) != 1) return -1;
  Put(Type, NETINFO_TYPE_SIZE, std::strcmp(text, "Ethernet") == 0 ? "Ethernet 10/100Mbps" : text);
  return 1;
}

int fCMPInterfaceName(const void* record, const void* name) {
  const ST_STATIC_NETWORK* r = static_cast<const ST_STATIC_NETWORK*>(record);
  return std::strcmp(r->l_strIfName, static_cast<const char*>(name)) == 0 ? 1 : 0;
}

CMM_NWT_Info::CMM_NWT_Info()
    : m_pclList(new CSSList()),
      m_pclList_Old(new CSSList()),
      m_pclUtil(new CSSUtil()),
      m_pstNextNode(nullptr),
      m_pstNetworkInfo(new ST_NETTRAFF()),
      m_stOldIoTime{0, 0},
      m_nIfCnt(0),
      m_nOcet(0),
      m_nFirstFlag(0),
      m_stWork{},
      m_fnRun(RunCommand),
      m_fnSpeed(fGetSpeed) {
  fgClockNowTv(&m_stOldIoTime);
}

CMM_NWT_Info::~CMM_NWT_Info() {
  delete m_pclList;
  delete m_pclList_Old;
  delete m_pclUtil;
  delete m_pstNetworkInfo;
}

CSSList* CMM_NWT_Info::fMGetNetworkStat() { return fMGetNetworkStat(CSSUtil::fElapsedSince(&m_stOldIoTime)); }

ST_NETTRAFF* CMM_NWT_Info::fMGetNetworkStatNext() {
  if (m_pstNextNode == nullptr) return nullptr;
  ST_NETTRAFF* rec = static_cast<ST_NETTRAFF*>(fgSsNodeData(m_pstNextNode));
  m_pstNextNode = m_pstNextNode->m_pstNext;
  return rec;
}

void CMM_NWT_Info::fMComputeNetwork(const ST_STATIC_NETWORK& now, const ST_STATIC_NETWORK& old, double E,
                                    ST_NETTRAFF* out) {
  ST_STATIC_NETWORK basis = old;
  basis.l_ulBandWidth = now.l_ulBandWidth;
  basis.l_nDuplexFlag = now.l_nDuplexFlag;
  ::CMM_NWT_Info::fMComputeNetwork(now, basis, E, out);
  if (now.l_ulBandWidth == 0) out->l_dPortRate = out->l_dPortRxRate = out->l_dPortTxRate = 0.0;
}

unsigned long long CMM_NWT_Info::fScriptBandwidth(const char* ifName) {
  char file[160];
  std::snprintf(file, sizeof(file), "../aproc/shell/BandWidth_%s.dat", ifName);
  struct stat st;
  const bool young = stat(file, &st) == 0 && fgClockNow() - st.st_mtime < 301;
  if (!young) {
    // The interface name comes from the kernel's table; it goes to the shell as a quoted word.
    const std::string cmd = "../../utils/ETC/Runto 5 ./shell/LINUX/BandWidth.sh " + fgShellWord(ifName) + " " +
                            fgShellWord(file) + " 2> /dev/null";
    const std::string key = std::string("NWT_BandWidth_") + ifName + "_" + file;
    m_fnRun(key.c_str(), cmd.c_str());
  }
  unsigned long long bandwidth = kDefaultBandwidth;
  FILE* f = std::fopen(file, "re");
  if (f == nullptr) return bandwidth;
  char line[128];
  if (std::fgets(line, sizeof(line), f) != nullptr && std::strstr(line, "Mb") != nullptr) {
    bandwidth = std::strtoull(line, nullptr, 10) * 1000000ULL;
  }
  std::fclose(f);
  return bandwidth;
}

int CMM_NWT_Info::fDuplexFlag(const char* ifName) {
  char duplex[32] = {};
  if (fGetDuplex(ifName, duplex) != 1) return 1;
  if (std::strstr(duplex, "Half") != nullptr) return 2;
  return 1;
}

CSSList* CMM_NWT_Info::fMGetNetworkStat(double interval) {
  CNetDevIter& iter = fgNetInfoPoll();
  iter.fSetHostRoot(m_strHostRoot);
  if (iter.fInit() != 0) return nullptr;
  m_pclList->fSlDeleteAll();
  m_pstNextNode = nullptr;
  int count = 0;
  ST_STATIC_NETWORK& cur = m_stWork;
  unsigned long long speed = 0;
  while (iter.fNext(cur.l_strIfName, cur.l_strLinkAlive, &cur.l_ulInPkt, &cur.l_ulOutPkt, &cur.l_ulInByte,
                    &cur.l_ulOutByte, &cur.l_ulInErr, &cur.l_ulOutErr, &cur.l_ulCollisions, nullptr) == 0) {
    if (cur.l_strIfName[0] == '\0' || std::strcmp(cur.l_strIfName, "lo") == 0) continue;
    // A bond runs at the speed of its active slave.
    const char* speedOf = cur.l_strIfName;
    char slave[64];
    if (std::strstr(cur.l_strIfName, "bond") != nullptr &&
        fGetBondInfo(cur.l_strIfName, slave, sizeof(slave), m_strHostRoot.c_str()) == 1 && slave[0] != '\0') {
      speedOf = slave;
    }
    speed = m_fnSpeed(speedOf);
    cur.l_ulBandWidth = speed;
    if (speed == kSpeedOther || speed == kSpeedFailed) cur.l_ulBandWidth = fScriptBandwidth(cur.l_strIfName);
    if (m_nFirstFlag == 0) {
      cur.l_nDuplexFlag = static_cast<unsigned int>(fDuplexFlag(cur.l_strIfName));
      m_nFirstFlag = 1;
    }
    m_strKey.assign(cur.l_strIfName);
    auto found = m_OldIndex.find(m_strKey);
    if (found != m_OldIndex.end()) {
      fMComputeNetwork(cur, *found->second, interval, m_pstNetworkInfo);
      *found->second = cur;
    } else {
      fMComputeNetwork(cur, cur, 0.0, m_pstNetworkInfo);
      ST_SSNODE_T* node = m_pclList_Old->fSlInsert(&cur, sizeof(cur), nullptr);
      if (node == nullptr) {
        iter.fFin();
        return nullptr;
      }
      m_OldIndex.emplace(m_strKey, static_cast<ST_STATIC_NETWORK*>(fgSsNodeData(node)));
    }
    if (m_pclList->fSlInsert(m_pstNetworkInfo, sizeof(*m_pstNetworkInfo), nullptr) == nullptr) {
      iter.fFin();
      return nullptr;
    }
    ++count;
  }
  iter.fFin();
  m_nIfCnt = count;
  if (count == 0) return nullptr;
  m_pstNextNode = m_pclList->fSlGetHeadNode();
  return m_pclList;
}

}  // namespace orvmaster
