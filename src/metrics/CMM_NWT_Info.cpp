// Network interface reader: construction, the passes over the interface counter iterator,
// the rates of one interface and the table rows (see CMM_NWT_Info.h).
#include "metrics/CMM_NWT_Info.h"

#include <cstdio>
#include <cstring>

#include "metrics/MetricGlobals.h"
#include "metrics/NetDevIter.h"
#include "metrics/NwtLog.h"
#include "metrics/TableText.h"

namespace {

const char kInvFile[] = "../aproc/shell/InterfaceINVStrInfo.dat";
const char kInvNewFile[] = "../aproc/shell/InterfaceINVNewStrInfo.dat";
const size_t kRowSize = 10240;
const unsigned long long k2p32 = 4294967296ULL;

#define NWT_COLUMNS                                                                                            \
  "INDEX" ORV_TAB_FIELD "NAME" ORV_TAB_FIELD "LINK" ORV_TAB_FIELD "INPKT" ORV_TAB_FIELD "OUTPKT" ORV_TAB_FIELD \
  "INBYTE" ORV_TAB_FIELD "OUTBYTE" ORV_TAB_FIELD "INERR" ORV_TAB_FIELD "OUTERR" ORV_TAB_FIELD                  \
  "INERRRATE" ORV_TAB_FIELD "OUTERRRATE" ORV_TAB_FIELD "COLLISION" ORV_TAB_FIELD "COLLISIONRATE" ORV_TAB_FIELD \
  "RATE" ORV_TAB_FIELD "RXRATE" ORV_TAB_FIELD "TXRATE" ORV_TAB_FIELD

// Packets and bytes: a counter below its previous value wrapped at 2^32 when the previous
// value was a 32-bit one; a 64-bit counter that went down was reset (driver reload, interface
// made anew), and its pass counts nothing.
unsigned long long CountDelta(unsigned long long now, unsigned long long old) {
  if (now >= old) return now - old;
  return old < k2p32 ? now + (k2p32 - old) : 0;
}

// Errors and collisions: a counter that went down was reset.
unsigned long long ErrDelta(unsigned long long now, unsigned long long old) { return now >= old ? now - old : 0; }

// Takes the counters of this pass as the previous ones; the name, link and bandwidth stay.
void KeepCounters(const ST_STATIC_NETWORK& now, ST_STATIC_NETWORK* old) {
  old->l_ulInPkt = now.l_ulInPkt;
  old->l_ulOutPkt = now.l_ulOutPkt;
  old->l_ulInByte = now.l_ulInByte;
  old->l_ulOutByte = now.l_ulOutByte;
  old->l_ulInErr = now.l_ulInErr;
  old->l_ulOutErr = now.l_ulOutErr;
  old->l_ulCollisions = now.l_ulCollisions;
}

double PerSecond(unsigned long long delta, double seconds) {
  return delta == 0 ? 0.0 : static_cast<double>(delta) / seconds;
}

// part / (part + rest) * 100, 0 when either is 0.
double ErrorShare(unsigned long long part, unsigned long long rest) {
  if (part == 0 || rest == 0) return 0.0;
  return static_cast<double>(part) / (static_cast<double>(rest) + static_cast<double>(part)) * 100.0;
}

// A figure as the table prints it: 0 or below as 0, above the cap as -1.
double Capped(double v, double cap) {
  if (v <= 0.0) return 0.0;
  return v > cap ? -1.0 : v;
}

}  // namespace

CMM_NWT_Info::CMM_NWT_Info(const char* hostRoot)
    : m_pclList(new CSSList()),
      m_pclList_Old(new CSSList()),
      m_pclUtil(new CSSUtil()),
      m_pstNextNode(nullptr),
      m_pstNetworkInfo(new ST_NETTRAFF()),
      m_stOldIoTime{0, 0},
      m_stOldQrxIoTime{0, 0},
      m_nIfCnt(0),
      m_nFirstFlag(0),
      m_strPushSplit{ORV_PUSH_ITEM, ORV_PUSH_FIELD},
      m_nInterfaceTAVCnt(0),
      m_nInterfaceINVCnt(0),
      m_pstrInterfaceName("1"),
      m_strDataPath{},
      m_strDataNewPath{},
      m_nTAVSkipChk(0),
      m_pstrNetworkInfo(nullptr),
      m_pstrNetworkReturn(nullptr),
      m_pclBandwidthList(new CBandwidthList()),
      m_pclNetworkExtList(new CNetworkExtList()),
      m_dElapsedTime(0.0),
      m_nInsertFirst(0),
      m_nStrType(g_nInterfaceStrType),
      m_strHostRoot(hostRoot != nullptr ? hostRoot : "") {
  if (g_nLinuxBandwidthFlag == 1) {
    fGetNewBandwidthDuplex();
  } else {
    fGetBandwidth();
  }
  if (m_nStrType == 1) {
    m_pStrInterfaceINV.reserve(kRowSize);
    m_pStrInterfaceNewINV.reserve(kRowSize);
    m_pstrInterfaceName.reserve(kRowSize);
    g_stringNetwork.reserve(kRowSize);
    std::snprintf(m_strDataPath, sizeof(m_strDataPath), "%s", kInvFile);
    std::snprintf(m_strDataNewPath, sizeof(m_strDataNewPath), "%s", kInvNewFile);
  }
  fSetElapsedTime();
}

CMM_NWT_Info::~CMM_NWT_Info() {
  delete m_pclList;
  delete m_pclList_Old;
  delete m_pclUtil;
  delete m_pstNetworkInfo;
  delete m_pclBandwidthList;
  delete m_pclNetworkExtList;
}

int CMM_NWT_Info::fSetElapsedTime() {
  m_dElapsedTime = CSSUtil::fElapsedSince(&m_stOldQrxIoTime);
  return 1;
}

CSSList* CMM_NWT_Info::fMGetNetworkStat() { return fMGetNetworkStat(CSSUtil::fElapsedSince(&m_stOldIoTime), -1); }

CSSList* CMM_NWT_Info::fMGetQuorixNetworkStat(int l_nQuorixRealMode) {
  fSetElapsedTime();
  return fMGetNetworkStat(m_dElapsedTime, l_nQuorixRealMode);
}

ST_NETTRAFF* CMM_NWT_Info::fMGetNetworkStatNext() {
  if (m_pstNextNode == nullptr) return nullptr;
  ST_NETTRAFF* rec = static_cast<ST_NETTRAFF*>(fgSsNodeData(m_pstNextNode));
  m_pstNextNode = m_pstNextNode->m_pstNext;
  return rec;
}

void CMM_NWT_Info::fFirstBand(ST_STATIC_NETWORK* rec) {
  const _ST_BANDWIDTH_LIST* band = m_pclBandwidthList->fGetNode(rec->l_strIfName);
  if (band == nullptr) {
    rec->l_ulBandWidth = 0;
    rec->l_nDuplexFlag = 0;
    NWT_LOGN("ifname[%s] bw is null", rec->l_strIfName);
    return;
  }
  rec->l_ulBandWidth = band->m_lBandwidth > 0 ? static_cast<unsigned long long>(band->m_lBandwidth) * 1000ULL : 0;
  rec->l_nDuplexFlag = static_cast<unsigned int>(band->m_nDuplex);
  NWT_LOGN("ifname[%s] Band(%llu) Duplex(%d)", rec->l_strIfName, rec->l_ulBandWidth, band->m_nDuplex);
}

void CMM_NWT_Info::fMComputeNetwork(const ST_STATIC_NETWORK& now, const ST_STATIC_NETWORK& old, double E,
                                    ST_NETTRAFF* out) {
  std::memset(out, 0, sizeof(*out));
  std::memcpy(out->l_strIfName, now.l_strIfName, sizeof(out->l_strIfName));
  out->l_strIfName[sizeof(out->l_strIfName) - 1] = '\0';
  std::memcpy(out->l_strLinkAlive, now.l_strLinkAlive, sizeof(out->l_strLinkAlive));
  out->l_strLinkAlive[sizeof(out->l_strLinkAlive) - 1] = '\0';
  if (!(E > 0.0)) return;

  NWT_LOGN("OLD_InPkt[%llu]---> New_InPkt[%llu]", old.l_ulInPkt, now.l_ulInPkt);
  NWT_LOGN("OLD_OutPkt[%llu]---> New_OutPkt[%llu]", old.l_ulOutPkt, now.l_ulOutPkt);
  NWT_LOGN("OLD_InBytes[%llu]---> New_InBytes[%llu]", old.l_ulInByte, now.l_ulInByte);
  NWT_LOGN("OLD_OutBytes[%llu]---> New_OutBytes[%llu]", old.l_ulOutByte, now.l_ulOutByte);
  const unsigned long long dInByte = CountDelta(now.l_ulInByte, old.l_ulInByte);
  const unsigned long long dOutByte = CountDelta(now.l_ulOutByte, old.l_ulOutByte);
  out->l_dInPkt = PerSecond(CountDelta(now.l_ulInPkt, old.l_ulInPkt), E);
  out->l_dOutPkt = PerSecond(CountDelta(now.l_ulOutPkt, old.l_ulOutPkt), E);
  out->l_dInByte = PerSecond(dInByte, E);
  out->l_dOutByte = PerSecond(dOutByte, E);

  if (old.l_ulBandWidth == 0) {
    out->l_dPortRate = out->l_dPortRxRate = out->l_dPortTxRate = -1.0;
  } else {
    const double bytesPerSecond = static_cast<double>(old.l_ulBandWidth) * 0.125;
    // A half-duplex link carries both directions on one medium; a full-duplex link is as
    // busy as its busier direction.
    double basis = old.l_nDuplexFlag == 2 ? static_cast<double>(dInByte) + static_cast<double>(dOutByte)
                                          : static_cast<double>(dInByte > dOutByte ? dInByte : dOutByte);
    if (basis == 0.0) basis = 1.0;
    out->l_dPortRate = (basis / E) / bytesPerSecond * 100.0;
    out->l_dPortRxRate = (static_cast<double>(dInByte == 0 ? 1 : dInByte) / E) / bytesPerSecond * 100.0;
    out->l_dPortTxRate = (static_cast<double>(dOutByte == 0 ? 1 : dOutByte) / E) / bytesPerSecond * 100.0;
  }

  out->l_dInErr = PerSecond(ErrDelta(now.l_ulInErr, old.l_ulInErr), E);
  out->l_dOutErr = PerSecond(ErrDelta(now.l_ulOutErr, old.l_ulOutErr), E);
  out->l_dCollisions = PerSecond(ErrDelta(now.l_ulCollisions, old.l_ulCollisions), E);

  out->l_dInErrRate = ErrorShare(now.l_ulInErr, now.l_ulInPkt);
  out->l_dOutErrRate = ErrorShare(now.l_ulOutErr, now.l_ulOutPkt);
  out->l_dCollisionRate = (now.l_ulCollisions == 0 || now.l_ulOutPkt == 0)
                              ? 0.0
                              : static_cast<double>(now.l_ulCollisions) / static_cast<double>(now.l_ulOutPkt);
}

void CMM_NWT_Info::fAppendTableRow(std::string* out, int index, const char* name, int link, const ST_NETTRAFF& r,
                                   unsigned long long bandwidth) {
  const double kb = 0.0009765625;
  // Bytes per second above 1,500,000 KB/s print -1 unless the link is fast enough to carry
  // them (25 Gbit/s and faster links pass that figure).
  const double bandKb = static_cast<double>(bandwidth) / 8192.0;
  const double byteCap = bandwidth == 0 || bandKb < 1500000.0 ? 1500000.0 : bandKb;
  const double huge = 1.0e300;  // errors and collisions are not capped
  const double figures[13] = {
      Capped(r.l_dInPkt, 1.0e9),          Capped(r.l_dOutPkt, 1.0e9),     Capped(r.l_dInByte * kb, byteCap),
      Capped(r.l_dOutByte * kb, byteCap), Capped(r.l_dInErr, huge),       Capped(r.l_dOutErr, huge),
      Capped(r.l_dInErrRate, 100.0),      Capped(r.l_dOutErrRate, 100.0), Capped(r.l_dCollisions, huge),
      Capped(r.l_dCollisionRate, 100.0),  Capped(r.l_dPortRate, 100.0),   Capped(r.l_dPortRxRate, 100.0),
      Capped(r.l_dPortTxRate, 100.0)};
  // The row is put together on the stack and appended once: the row separator, then every
  // field followed by the field separator.
  const size_t sep = sizeof(ORV_TAB_FIELD) - 1;
  char row[4 * sep + 48 + sizeof(r.l_strIfName) + 13 * (ORV_FIXED2_MAX + sep)];
  std::memcpy(row, ORV_TAB_ROW, sep);
  char* p = row + sep;
  auto endField = [&](size_t len) {
    p += len;
    std::memcpy(p, ORV_TAB_FIELD, sep);
    p += sep;
  };
  endField(fgInt(p, index));
  const size_t nameLen = strnlen(name, sizeof(r.l_strIfName) - 1);
  std::memcpy(p, name, nameLen);
  endField(nameLen);
  endField(fgInt(p, link));
  for (double v : figures) endField(fgFixed2(p, v));
  out->append(row, static_cast<size_t>(p - row));
}

CSSList* CMM_NWT_Info::fMGetNetworkStat(double l_dElapsedTime, int l_nPushFlag) {
  const bool strMode = m_nStrType == 1;
  const bool rates = l_dElapsedTime > 0.0;
  m_nInterfaceTAVCnt = 0;
  g_stringNetwork.clear();
  if (strMode) {
    if (l_nPushFlag >= 1) {
      g_stringNetwork += g_ptrAgentKey != nullptr ? g_ptrAgentKey : "";
      g_stringNetwork += m_strPushSplit[0];
      g_stringNetwork += "4.6.7.0";
      g_stringNetwork += m_strPushSplit[1];
    }
    g_stringNetwork += NWT_COLUMNS;
  }
  CNetDevIter& iter = l_nPushFlag < 1 ? fgNetInfoPoll() : fgNetInfoPush();
  iter.fSetHostRoot(m_strHostRoot);
  if (iter.fInit() != 0) {
    NWT_LOGE("init_netinfo failed");
    return nullptr;
  }
  if (!strMode) {
    m_pclList->fSlDeleteAll();
    m_pstNextNode = nullptr;
  }
  const int extGather = g_nNetworkExtGather;
  int count = 0;
  ST_STATIC_NETWORK cur;
  std::memset(&cur, 0, sizeof(cur));
  while (iter.fNext(cur.l_strIfName, cur.l_strLinkAlive, &cur.l_ulInPkt, &cur.l_ulOutPkt, &cur.l_ulInByte,
                    &cur.l_ulOutByte, &cur.l_ulInErr, &cur.l_ulOutErr, &cur.l_ulCollisions, nullptr) == 0) {
    if (cur.l_strIfName[0] == '\0' || std::strcmp(cur.l_strIfName, "lo") == 0) continue;
    m_strKey.assign(cur.l_strIfName);
    if (!strMode) {
      auto found = m_OldIndex.find(m_strKey);
      ST_STATIC_NETWORK* old = found != m_OldIndex.end() ? found->second : nullptr;
      if (old != nullptr) {
        fMComputeNetwork(cur, *old, rates ? l_dElapsedTime : 0.0, m_pstNetworkInfo);
        KeepCounters(cur, old);
      } else {
        fFirstBand(&cur);
        fMComputeNetwork(cur, cur, 0.0, m_pstNetworkInfo);
        ST_SSNODE_T* node = m_pclList_Old->fSlInsert(&cur, sizeof(cur), nullptr);
        if (node == nullptr) {
          iter.fFin();
          NWT_LOGE("previous counters of %s: list insert failed", cur.l_strIfName);
          return nullptr;
        }
        m_OldIndex.emplace(m_strKey, static_cast<ST_STATIC_NETWORK*>(fgSsNodeData(node)));
      }
      if (m_pclList->fSlInsert(m_pstNetworkInfo, sizeof(*m_pstNetworkInfo), nullptr) == nullptr) {
        iter.fFin();
        NWT_LOGE("result of %s: list insert failed", cur.l_strIfName);
        return nullptr;
      }
      ++count;
      continue;
    }
    auto found = m_NetworkMap.find(m_strKey);
    if (m_nInsertFirst == 0 || found == m_NetworkMap.end()) {
      fFirstBand(&cur);
      m_NetworkMap[m_strKey] = cur;
      continue;
    }
    _ST_NETWORK_OLD_LIST& old = found->second;
    if (rates) fMComputeNetwork(cur, old, l_dElapsedTime, m_pstNetworkInfo);
    KeepCounters(cur, &old);
    if (!rates) continue;
    // The iterator's request gave the up flag already: a link that can't be asked counts
    // as up, as fGetLinkAlive answers.
    const int link = std::strcmp(cur.l_strLinkAlive, "LINKDOWN") == 0 ? 0 : 1;
    fAppendTableRow(&g_stringNetwork, ++m_nInterfaceTAVCnt, cur.l_strIfName, link, *m_pstNetworkInfo,
                    old.l_ulBandWidth);
    if (extGather == 1) fMatchNicName(cur.l_strIfName);
    ++count;
  }
  iter.fFin();
  m_nFirstFlag = 1;
  m_nInsertFirst = 1;
  if (strMode && rates && l_nPushFlag == 0 && extGather == 1) fAddExtNicTAV();
  if (strMode) m_pstrNetworkInfo = g_stringNetwork.c_str();
  m_nIfCnt = count;
  m_pstNextNode = strMode ? nullptr : m_pclList->fSlGetHeadNode();
  if (strMode && m_nTAVSkipChk == 0) {
    m_nTAVSkipChk = 1;
    m_nInterfaceTAVCnt = 0;
    return nullptr;
  }
  if (strMode && !rates) {
    m_nInterfaceTAVCnt = 0;
    return nullptr;
  }
  return m_pclList;
}
