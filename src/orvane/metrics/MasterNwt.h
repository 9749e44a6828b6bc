// The master agent's own network interface reader: per-second rates of every interface of
// /proc/net/dev against the previous pass, with port utilisation against the link speed that
// ethtool reports (or a bandwidth script's answer), and its helpers for link speed, bond
// slaves and link types. Nothing in the master agent calls it; it lives in a namespace of its
// own so it never meets the metric library's reader of the same name.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>

#include "metrics/CMM_NWT_Info.h"
#include "metrics/CSSList.h"
#include "metrics/NetDevIter.h"

namespace orvmaster {

class CSSUtil;

// Link speed of an interface in bits per second from ethtool: 10, 100 and 1000 Mb/s give
// 10000000, 100000000 and 1000000000; any other speed 8888; a failed query 9999.
unsigned long long fGetSpeed(const char* l_pstrIfName);
// The ethtool speed in Mb/s turned as fGetSpeed turns it (a speed below 0: a failed query).
unsigned long long fgSpeedCode(long mbps);

// The active slave that <hostRoot>/proc/net/bonding/<name> names on its first line beginning
// "Currently Active Slave": the text after the colon, one leading blank and the line's newline
// left off, cut to size - 1 characters. 1, or -1 when the file can't be opened or holds no
// such line.
int fGetBondInfo(const char* l_pstrIfName, char* l_pstrBondSlaInName, size_t size, const char* hostRoot = nullptr);

// The link type text (at least NETINFO_TYPE_SIZE bytes): "Ethernet 10/100Mbps" for an
// Ethernet address, the metric library's names for the others. 1, or -1 (Type untouched).
int get_net_type(const char* l_pstrIfName, char* Type);

// Compares a stored interface record with a searched name: 1 when the names are equal.
int fCMPInterfaceName(const void* record, const void* name);

// Owns its lists, utility object, work records, name index and the interface walk. One
// thread uses one object. /proc paths go through the host root; the bandwidth script and its
// result files are relative to the agent's bin directory.
class CMM_NWT_Info {
 public:
  // Runs one command line under a job key (the bandwidth script); 0 when handed over.
  typedef std::function<int(const char* key, const char* command)> FRUN;
  // Link speed of an interface in bits per second (fGetSpeed unless a test gives its own).
  typedef std::function<unsigned long long(const char* ifName)> FSPEED;

  CMM_NWT_Info();
  ~CMM_NWT_Info();
  CMM_NWT_Info(const CMM_NWT_Info&) = delete;
  CMM_NWT_Info& operator=(const CMM_NWT_Info&) = delete;

  void fSetHostRoot(const char* root) { m_strHostRoot = root != nullptr ? root : ""; }
  const std::string& fGetHostRoot() const { return m_strHostRoot; }
  // Seams of the tests: how the bandwidth script runs and where link speeds come from.
  void fSetRunner(FRUN fn) { m_fnRun = std::move(fn); }
  void fSetSpeed(FSPEED fn) { m_fnSpeed = std::move(fn); }

  // One pass over the seconds since the previous call of this form.
  CSSList* fMGetNetworkStat();
  // One pass over interval seconds: a row per interface but "lo" (an interface seen for the
  // first time gives zero rates). The result list with the cursor at its head; null when the
  // interface walk can't start, a list insertion fails, or no interface was found.
  CSSList* fMGetNetworkStat(double interval);
  // The next row of the last pass, the cursor moving on; null at the end.
  ST_NETTRAFF* fMGetNetworkStatNext();
  // Interfaces found by the last pass.
  int fMGetNNetworkStat() const { return m_nIfCnt; }

  // One interface's row from its counters now and before over E seconds: the metric library's
  // rates, with the port rates against the new sample's bandwidth and duplex, and 0 (not -1)
  // without a bandwidth.
  static void fMComputeNetwork(const ST_STATIC_NETWORK& now, const ST_STATIC_NETWORK& old, double E, ST_NETTRAFF* out);

 private:
  // The bandwidth of an interface whose speed is unknown (8888 or 9999): 100 Mb/s, or the
  // bandwidth script's answer "<N>Mb" in its result file (the script runs when the file is
  // missing or 301 seconds old or older).
  unsigned long long fScriptBandwidth(const char* ifName);
  int fDuplexFlag(const char* ifName);

  CSSList* m_pclList;
  CSSList* m_pclList_Old;
  CSSUtil* m_pclUtil;
  ST_SSNODE_T* m_pstNextNode;
  ST_NETTRAFF* m_pstNetworkInfo;
  struct timeval m_stOldIoTime;
  int m_nIfCnt;
  int m_nOcet;
  int m_nFirstFlag;
  ST_STATIC_NETWORK m_stWork;  // the counters being read; keeps the duplex flag between rows
  // Previous counters (records in m_pclList_Old) by interface name.
  std::unordered_map<std::string, ST_STATIC_NETWORK*> m_OldIndex;
  std::string m_strKey;
  std::string m_strHostRoot;
  FRUN m_fnRun;
  FSPEED m_fnSpeed;
};

}  // namespace orvmaster
