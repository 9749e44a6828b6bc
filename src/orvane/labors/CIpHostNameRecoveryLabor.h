// CIpHostNameRecoveryLabor: labor "2.16", the address and host-name recovery labor: while
// recovery mode is on, check scripts test whether the host name and the addresses of the saved
// interfaces changed, and recovery scripts put back what did.
#pragma once

#include "unit/CLaborAbstract.h"

class CQapData;

// Owns the saved address records (m_pstrIpInfo) and the saved host name and MACs. Every
// operation runs on the main thread; the bindings live in the base's table, which locks itself.
class CIpHostNameRecoveryLabor : public CLaborAbstract {
 public:
  // Code "2.16", gather type 1, mode and status 0, nothing saved.
  CIpHostNameRecoveryLabor();
  ~CIpHostNameRecoveryLabor() override;

  // The check-and-recover pass. 1.
  int fTAVGatherStart(CQapData* msg) override;
  // Reloads the mode and, when needed, the saved values; rebuilds the four bindings. 1.
  int fINVGatherStart(CQapData* msg) override;
  // 1 with *rec when the table holds oid; 0 for "2.16.1.0" to "2.16.4.0" or a leading part of
  // one; -1 otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Sets the recovery mode ("2.16.1.0", BOOLEAN) until the next inventory pass. 1 on success or
  // for another identifier (*count 0); 0 on a wrong type or before the first inventory pass;
  // -1 for a missing argument or a RESPONSE.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // 1 when ../conf/MasterAgent.conf holds the line "RECOVERY_MODE=1" (a trailing line feed and
  // carriage return removed); 0 otherwise or without the file.
  int fRecoveryModeCheck();
  // Loads the saved MAC list and host name files into the fields. 0.
  int fLoadRecoveryInfo();
  // Appends one interface: 1, or 0 when 30 are held, a value is missing or mac is no MAC
  // address (six hex pairs joined by ":").
  int fAddMac(const char* mac, const char* record);
  // Stores the host name: 1, or 0 for a missing name or one longer than 510 characters (the
  // field is then left empty).
  int fSetHostNameInfo(const char* name);
  // Appends the interface (fAddMac) and, when taken, its line to the MAC list file. 1 when
  // taken (also when the file can't be opened), 0 when not.
  int fAddMacInfo(const char* mac, const char* record);
  // Forgets every interface and deletes the MAC list file. 1.
  int fClearMacInfo();
  // Stores the mode. 0.
  int fSetRecoveryMode(char mode);

  // true when mac is six pairs of hex digits joined by ":", the only shape that may name a
  // script or reach one as an argument.
  static bool fValidMac(const char* mac);

  char m_chRecvrySet = 0;
  char m_chRecvryStatus = 0;
  char* m_pstrIpInfo = nullptr;
  int m_nIpInfoSize = 0;
  char m_strHostName[512] = {};
  char m_vstrMacList[30][64] = {};
  int m_nMacCnt = 0;

 private:
  // Enters or updates the four bindings with the current values (gather flag 3).
  void PutBindings();
  // Runs one script through the timed runner, serialised with the other system commands.
  void RunScript(const char* script, const char* mac);
};
