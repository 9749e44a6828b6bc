// CInterfaceInfoLabor: the network interface labor "4.6": the host's network cards, its
// configured interfaces (name, state, hardware and IPv4 address, mask, link type, bandwidth,
// MTU, duplex, link) with per-minute traffic, errors, collisions and port utilisation, the sums
// over them, and in the string setting the inventory tool's interface tables and the
// performance table text.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "labors/host/CHostLabor.h"
#include "labors/host/HostLaborLists.h"
#include "metrics/CMM_NWT_Info.h"
#include "metrics/CSSUtil.h"

// One network card or interface of the inventory.
typedef struct _ST_INTFACE_INFO {
  char m_strDecript[129];  // the key: "name:mac" for an interface, the script line for a card
  char m_strExplain[129];  // "UNKNOWN" for interfaces, empty for cards
  char m_strType[129];
  int m_nMTU;
  unsigned int m_nBand;  // kbit/s
  char m_strMac[129];
  char m_chMStat;  // 1 up, 0 down, 2 when the flags request failed
  char m_strIPAddress[129];
  char m_strNAME[257];
  char m_strNetMask[129];
  int m_nDuplexType;
  struct _ST_INTFACE_INFO* m_pstNext;
  struct _ST_INTFACE_INFO* m_pstPrev;
} ST_INTFACE_INFO;

// Cards or interfaces in append order, one node per description, at most 10000.
class CInterfaceInfoList : public CNamedList<ST_INTFACE_INFO, 129, &ST_INTFACE_INFO::m_strDecript> {
 public:
  // Appends a node, each text cut to its field. 1 added, 0 refused (description already
  // listed, or the list full), -1 without memory.
  int fAddLinkedList(const char* description, const char* name, const char* type, int mtu, unsigned int bandwidth,
                     const char* mac, char state, const char* ip, const char* explain, const char* netmask,
                     int duplex);
};

// Work record of one interface in an inventory pass.
typedef struct _INF_INFO_ {
  char l_strDecript[128];
  char l_strExplain[128];
  char l_strType[128];
  int l_nMTU;
  unsigned long long l_nBand;
  char l_strMac[128];
  char l_chMStat;
  char l_strIPAddress[128];
  char l_strNAME[128];
  char l_strNetMask[128];
  int l_nDuplexType;
} INF_INFO;

// A line of the hypervisor NIC listing "name,mac,mtu,bandwidth" into its parts (name cut to 15,
// mac to 31 characters; missing numbers 0). 1 when the line has at least one field, else 0.
int fgParseVmnicLine(const char* line, char (&name)[16], char (&mac)[32], int* mtu, int* bandwidth);
// The name part of a card line: after its first '|' and any '|' right after it; null when the
// line holds no '|'.
const char* fgCardName(const char* line);
// Appends one row of the interface table text (row mark, eleven fields each followed by the
// field mark) for node n; link 1 when any interface was counted, else "-".
void fgAppendInterfaceRow(std::string* out, int n, const ST_INTFACE_INFO& node, int linkCounted);
// The header of the interface table text.
extern const char kInterfaceTableHead[];

// Settings, fixed at construction: INTERFACE_STR_GATHER (g_nInterfaceStrType) 0 selects the
// direct setting (interface table items from socket requests and the reader's rows), any other
// value the string setting (the inventory tool's texts, a gather thread and a push thread).
// VARKE_PERF and the hypervisor switches come through fSetSettings.
//
// Owns its readers (m_pclNwtStat: inventory, direct gather and the string setting's gather
// thread; m_pclPushNwtStat: the push thread), m_pclUtil and the two lists. Threads: the main
// thread calls every slot and alone changes the binding table, the lists and the row index;
// the NFS call thread writes only m_nNFSCall (atomic); the string setting's gather thread and
// the main thread hand the reader's text over through m_clGather; the push thread uses only
// its reader.
class CInterfaceInfoLabor : public CHostLabor {
 public:
  CInterfaceInfoLabor();
  ~CInterfaceInfoLabor() override;

  int fTAVGatherStart(CQapData* msg) override;
  int fINVGatherStart(CQapData* msg) override;
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Nothing is settable: 0.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // VARKE_PERF, VMWARE_GTR_FLAG and whether the hypervisor check found an ESX host.
  void fSetSettings(int varke, int vmwareGtr, int vmwareFound);
  // Points the readers at a host root (tests; empty for the real host).
  void fSetRoot(const char* root);
  int fIsStringSetting() const { return m_nStrSetting; }

  // Interfaces counted by one list-mode pass of reader over elapsed seconds; -1 when the pass
  // gave nothing.
  static int fGetNetworkTrafficCnt(CMM_NWT_Info* reader, double elapsed);
  // Runs ./shell/NFSCall.sh and keeps the leading number of its first line in m_nNFSCall (-1
  // when the line is empty or not a number, or the script can't be started). Returns it.
  int fGetNFSCall();

  static const char* const kKnownOids[];
  static const size_t kKnownOidCount;

  CMM_NWT_Info* m_pclNwtStat;
  CMM_NWT_Info* m_pclPushNwtStat;
  CSSUtil* m_pclUtil;
  CInterfaceInfoList* m_pclLogicalInterfaceList;
  CInterfaceInfoList* m_pclPhysicalInterfaceList;
  int m_nIdxCnt;
  std::string m_strNetworkList;  // the interface table text ("4.6.4.0")
  int m_nIsLnkList;
  int m_nFirstFlag;
  std::atomic<int> m_nNFSCall;
  int m_nINVExecuteCheck;
  int m_nINVShellExecute;
  int m_nFirstInterfaceNameChk;
  int m_nOldGatherType;
  CGatherHandOver m_clGather;

 private:
  // Direct setting (CInterfaceInfoLabor.cpp, CInterfaceInfoLaborTav.cpp).
  int fOldINVGather();
  int fOldTAVGather();
  // Fills the record at m_nIdxCnt from the kernel's answers for the interface: 1 (and the
  // index moves on), 0 for a loopback (asked nothing past its flags), -1 for an interface
  // without a hardware address.
  int fGetEachIfInfo(int sock, const char* name, std::vector<INF_INFO>* records);
  // The hypervisor NICs from the last listing, appended to the interface list.
  void fVmnicInterfaces();
  // The card list from the card script's last output: 1, or -1 when the file can't be read
  // (the list stays as it was).
  int fNetworkCard();
  // The binding table from the lists, and the row index.
  void fGtrInfoToVBList();
  static void fInterfaceInfoGatherTh(CHostLabor* labor);

  // String setting (CInterfaceInfoLaborStr.cpp).
  int fStrINVGather();
  int fStrTAVGather();
  int fStrPublish();
  void fInvToolEmpty() override;
  int fInvToolPublish(int stage) override;
  void fInvToolRemove() override;
  void fInvToolRun(int type) override;
  int fInvToolNamesChanged() override;
  void fPutNfsCall();
  static void fInterfaceGatherTh(CHostLabor* labor);
  static void fInterfacePushGatherTh(CHostLabor* labor);
  void fPushIntervalChanged(int oldInterval, int newInterval) override;
  int fPushTakeText(int primed, std::string* text, time_t* when) override;

  int m_nStrSetting;
  int m_nVarke;
  int m_nVMWareGtr;
  int m_nVMWareFound;
  // A row of the interface table: where its performance items are (columns 11 to 24).
  struct ST_IF_ROW {
    ST_ITEM_SLOT m_stSlot[14];
  };
  std::vector<ST_IF_ROW> m_vRows;  // row n at n - 1
  // Interface name (column 4.6.2.2) -> its row n; the first row of a name.
  std::unordered_map<std::string, int> m_mRowIndex;
};
