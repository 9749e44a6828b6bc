// Network interface reader: packets, bytes, errors and collisions per second of every
// interface of /proc/net/dev against the previous pass of the same object, error and
// collision ratios, and port utilisation against each interface's bandwidth (from scripts run
// once at construction); as result lists or as a poll table and a push text. Also the
// interface inventory files that the inventory tool writes, their change check, the
// extension interfaces they name, and an interface's duplex text (fGetDuplex).
#pragma once

#include <sys/time.h>

#include <string>
#include <unordered_map>

#include "common/CLinkedList.h"
#include "metrics/CSSList.h"
#include "metrics/CSSUtil.h"

// Counters of one interface from one pass; also the previous counters kept between passes.
typedef struct _ST_STATIC_NETWORK {
  char l_strIfName[128];
  char l_strLinkAlive[16];  // "LINKUP", "LINKDOWN" or "UNKNOWN", from the iterator
  unsigned long long l_ulInPkt, l_ulOutPkt, l_ulInByte, l_ulOutByte, l_ulInErr, l_ulOutErr, l_ulCollisions;
  unsigned long long l_ulBandWidth;  // bits per second; 0 without a bandwidth entry
  unsigned int l_nDuplexFlag;        // duplex code of the bandwidth list (2: half)
} ST_STATIC_NETWORK;
typedef ST_STATIC_NETWORK _ST_NETWORK_OLD_LIST;

// One interface's result: per-second rates, ratios in percent (the collision rate per sent
// packet), port utilisation in percent (-1 without a bandwidth).
typedef struct _ST_NETWORK {
  char l_strIfName[128];
  char l_strLinkAlive[16];
  double l_dInPkt, l_dOutPkt;
  double l_dInByte, l_dOutByte;
  double l_dInErr, l_dOutErr;
  double l_dInErrRate, l_dOutErrRate;
  double l_dCollisions, l_dCollisionRate;
  double l_dPortRate, l_dPortRxRate, l_dPortTxRate;
} ST_NETTRAFF;

// Bandwidth and duplex of one interface as the bandwidth script gave them.
struct _ST_BANDWIDTH_LIST {
  char m_strIFName[32];  // cut at 31 characters
  long m_lBandwidth;     // kbit/s (the pass multiplies by 1000)
  int m_nDuplex;         // 1 full or unknown, 2 half
  _ST_BANDWIDTH_LIST* m_pstNext;
  _ST_BANDWIDTH_LIST* m_pstPrev;
};
using CBandwidthKey = TTextKey<_ST_BANDWIDTH_LIST, 32, &_ST_BANDWIDTH_LIST::m_strIFName, false>;

// In arrival order, each name once (names compared as cut), maximum 90000 (recorded, not
// enforced). Lookup by name (fGetNode) is an exact match.
class CBandwidthList : public CLinkedList<_ST_BANDWIDTH_LIST, CBandwidthKey, long> {
 public:
  CBandwidthList() : CLinkedList(D_LIST_APPEND, 90000L, 0, D_LIST_APPEND) {}
  // Appends the interface. 1 added; 0 already listed; -1 for an empty name ("l_pstrIFName is
  // null or length <= 0 " on standard error in print mode) or exhausted memory.
  int fAddLinkedList(const char* l_pstrIFName, long l_lBandwidth, int l_nDuplex);
  long fClearLinkedList() { return fFreeAll(); }
};

// An interface that the inventory names.
struct _ST_NETWORKEXT_LIST {
  char m_strIFName[32];  // cut at 31 characters
  int m_nTAVFlag;        // 1 once seen in /proc/net/dev since the list was set
  _ST_NETWORKEXT_LIST* m_pstNext;
  _ST_NETWORKEXT_LIST* m_pstPrev;
};
using CNetworkExtKey = TTextKey<_ST_NETWORKEXT_LIST, 32, &_ST_NETWORKEXT_LIST::m_strIFName, false>;

// The same list rules as CBandwidthList; a name index makes the per-row lookup of a pass
// constant-time. Change it only through the operations below, which keep the index.
class CNetworkExtList : public CLinkedList<_ST_NETWORKEXT_LIST, CNetworkExtKey, long> {
 public:
  CNetworkExtList() : CLinkedList(D_LIST_APPEND, 90000L, 0, D_LIST_APPEND) {}
  // 1 added (flag 0); 0 already listed; -1 as CBandwidthList::fAddLinkedList.
  int fAddLinkedList(const char* l_pstrIFName);
  // The entry of that name (compared as cut), or null.
  _ST_NETWORKEXT_LIST* fGetInterfaceNode(const char* l_pstrIFName) const;
  // Removes the entry: 1, or 0 when there is none.
  int fDeleteNode(const char* l_pstrIFName);
  long fClearLinkedList();

 private:
  std::unordered_map<std::string, _ST_NETWORKEXT_LIST*> m_Index;
};

// The bandwidth script's line "ZARVSC|name|bandwidth|duplex" (exactly four fields, the two
// numbers decimal digits only) into its parts; the name is cut to size - 1 characters.
// 1, or 0 for any other line.
int fgParseBandwidthLine(const char* line, char* name, size_t size, long* bandwidth, int* duplex);

// Owns its lists, utility object, work record, bandwidth and extension lists, previous
// counters and texts. One thread uses one object (the interface labor gives its gather path
// and its push thread one each); passes with a push flag below 1 walk the poll copy of the
// interface counter iterator, the others its push copy, so two objects must not run passes of
// the same class at once. INTERFACE_STR_GATHER (g_nInterfaceStrType) and LINUX_BANDWIDTH_FLAG
// are taken at construction, NETWORK_EXT_GATHER at each pass. /proc paths go through the host
// root; the scripts and their result files are relative to the agent's bin directory.
// Failures are logged (error level, module LAB); progress and rates at normal level.
class CMM_NWT_Info {
 public:
  // Runs the bandwidth script(s) once to fill the bandwidth list; a bond's active slave is
  // looked up under the host root given here (null: the real host).
  explicit CMM_NWT_Info(const char* hostRoot = nullptr);
  ~CMM_NWT_Info();
  CMM_NWT_Info(const CMM_NWT_Info&) = delete;
  CMM_NWT_Info& operator=(const CMM_NWT_Info&) = delete;

  // Root directory prefixed to /proc paths (empty: the real host); handed to the iterator
  // copy before each pass.
  void fSetHostRoot(const char* root) { m_strHostRoot = root != nullptr ? root : ""; }
  const std::string& fGetHostRoot() const { return m_strHostRoot; }

  // One pass over l_dElapsedTime seconds. A push flag below 1 builds the poll table (string
  // mode), 1 or more the push text under "4.6.7.0"; exactly 0 also adds the extension rows.
  // Returns the result list (empty in string mode), or null when the iterator can't start, a
  // list insertion fails, or the pass only laid down counters in string mode (the object's
  // first pass, or an interval of 0 seconds or less). An interface seen for the first time
  // only lays down counters (list mode: a zero result). No rates come from an interval of 0
  // or less: list mode gives zero results, string mode no rows.
  CSSList* fMGetNetworkStat(double l_dElapsedTime, int l_nPushFlag);
  // The same with push flag -1 over the seconds since the previous call of this form.
  CSSList* fMGetNetworkStat();
  // fSetElapsedTime, then the pass with that interval and the given push flag.
  CSSList* fMGetQuorixNetworkStat(int l_nQuorixRealMode);
  // Seconds since the previous call (the constructor's at first) into m_dElapsedTime. 1.
  int fSetElapsedTime();
  // The result of the last list-mode pass at the cursor (the first after a pass), the cursor
  // moving on; null at the end.
  ST_NETTRAFF* fMGetNetworkStatNext();

  // Bandwidth (kbit/s) and duplex of the interface from the bandwidth list; outputs left as
  // they are when it isn't listed. 1.
  int fReturnBand(const char* l_pstrIfName, unsigned long* u_lSpeed, int* l_nDuplexType);
  // 1 when the interface is up, 0 when down; 1 also when its flags can't be read.
  int fGetLinkAlive(const char* l_pstrIfName);
  // The active slave that /proc/net/bonding/<name> names into l_pstrBondSlaInName (64 bytes,
  // cut at 63 characters). 1, or -1 when the file, the line or a slave name is missing.
  int fGetBondInfo(const char* l_pstrIfName, char* l_pstrBondSlaInName);

  // The inventory files (string mode). Each reader sets the inventory count to 0, then to 1
  // when the table text after the first "|" of the file's marked line was taken (and, with
  // NETWORK_EXT_GATHER 1, the extension list set from it). 1, or -1 (logged).
  int fGetInterfaceINV();
  int fGetInterfaceNewINV();
  // The first file's marked line against the one kept: 1 when it changed (kept anew), 0 when
  // equal or on the first check (kept), -1 when it can't be read.
  int fInterfaceChangeCheck();
  // Hands the inventory tool's interface run (gather type l_nType) to the command scheduler
  // under "nic_inv_1". The hand-off's result; -1 without a scheduler.
  int fCommandINV(int l_nType);
  // Removes both inventory files; the second removal's result (0 or -1).
  int fINVFileRemove();

  // Extension interfaces: the list set from an inventory table (the second field of each row
  // after the head; 0), an interface marked as seen, and the rows of those not seen (0).
  int fSetExtNetwork(const char* l_pstrInvAll);
  int fMatchNicName(const char* l_pstrIfName);
  int fAddExtNicTAV();

  // Outputs of the last pass and of the inventory reads.
  int fGetIfCnt() const { return m_nIfCnt; }
  int fGetInterfaceTAVCnt() const { return m_nInterfaceTAVCnt; }
  // The table or push text of the last string-mode pass (kept in the caller's slot); null
  // before one.
  const char* fGetStrInterfaceTAV() {
    m_pstrNetworkReturn = m_pstrNetworkInfo;
    return m_pstrNetworkReturn;
  }
  int fGetInterfaceINVCnt() const { return m_nInterfaceINVCnt; }
  const char* fGetStrInterfaceINV() const { return m_pStrInterfaceINV.c_str(); }
  const char* fGetStrInterfaceNewINV() const { return m_pStrInterfaceNewINV.c_str(); }
  double fGetElapsed() const { return m_dElapsedTime; }
  const CBandwidthList* fGetBandwidthList() const { return m_pclBandwidthList; }
  CNetworkExtList* fGetNetworkExtList() { return m_pclNetworkExtList; }

  // One interface's result from its counters now and before, over E seconds, into *out.
  // Packets and bytes: a counter below its previous value wrapped at 2^32 when the previous
  // value is below 2^32, else it was reset (delta 0). Errors and collisions: a counter that
  // went down gives 0. Port rates against the previous record's bandwidth and duplex (both
  // directions summed for duplex 2). E of 0 or less gives zero rates and ratios.
  static void fMComputeNetwork(const ST_STATIC_NETWORK& now, const ST_STATIC_NETWORK& old, double E, ST_NETTRAFF* out);
  // Appends one table row: index, name, link, then the thirteen figures as the table prints
  // them (KB/s for bytes; 0 or below as 0; caps as -1). bandwidth in bits per second.
  static void fAppendTableRow(std::string* out, int index, const char* name, int link, const ST_NETTRAFF& r,
                              unsigned long long bandwidth);

 private:
  int fGetNewBandwidthDuplex();
  int fGetBandwidth();
  // The bandwidth and duplex of the list for an interface seen the first time.
  void fFirstBand(ST_STATIC_NETWORK* rec);
  // The marked line of an inventory file into *line: 1, or -1 (logged).
  int fReadInvLine(const char* path, std::string* line);
  // The table of an inventory file into *text, the count and the extension list set: 1, or -1.
  int fTakeInv(const char* path, std::string* text);

  CSSList* m_pclList;
  CSSList* m_pclList_Old;
  CSSUtil* m_pclUtil;
  ST_SSNODE_T* m_pstNextNode;
  ST_NETTRAFF* m_pstNetworkInfo;
  struct timeval m_stOldIoTime;
  struct timeval m_stOldQrxIoTime;
  int m_nIfCnt;
  int m_nFirstFlag;
  char m_strPushSplit[2][4];
  int m_nInterfaceTAVCnt;
  int m_nInterfaceINVCnt;
  std::string m_pStrInterfaceINV;
  std::string m_pStrInterfaceNewINV;
  std::string m_pstrInterfaceName;  // the line kept by the change check ("1" at first)
  char m_strDataPath[512];
  char m_strDataNewPath[512];
  int m_nTAVSkipChk;
  std::string g_stringNetwork;
  const char* m_pstrNetworkInfo;
  const char* m_pstrNetworkReturn;
  CBandwidthList* m_pclBandwidthList;
  CNetworkExtList* m_pclNetworkExtList;
  double m_dElapsedTime;
  // Previous counters in string mode, by interface name.
  std::unordered_map<std::string, _ST_NETWORK_OLD_LIST> m_NetworkMap;
  int m_nInsertFirst;
  // Previous counters of list mode (records in m_pclList_Old), by interface name.
  std::unordered_map<std::string, ST_STATIC_NETWORK*> m_OldIndex;
  int m_nStrType;  // g_nInterfaceStrType when built
  std::string m_strHostRoot;
  std::string m_strKey;     // lookup key of a pass, capacity kept
  std::string m_strInvBuf;  // text of an inventory file, capacity kept
};

// The duplex text of an interface ("Full Duplex" or "Half Duplex", into l_pstrDuplex of at
// least 12 bytes) from ../aproc/shell/DuplexLinux.dat: read as it is when younger than 301
// seconds, else after handing the duplex script to the command scheduler (or running it at
// once without one). The file answers for whichever interface it was last written for.
// 1, or -1 when the file is missing, empty or names neither.
int fGetDuplex(const char* l_pstrIfName, char* l_pstrDuplex);
