// CMasterAgentLabor: labor "2.1", the master agent labor: the master's own settings and state
// for the managers (version, home, id, key, listen port, update server, binary type, asset id
// and number, start time, aliveness), and the SETs that change the update server, stop the
// master or remove its boot-time start entry, set the automatic-update interval and start an
// update at once.
#pragma once

#include <ctime>

#include "unit/CLaborAbstract.h"
#include "unit/CLaborLinks.h"

class CQapData;

// Most bindings one SET hands this labor in one call.
constexpr int D_MASTER_SET_MAX = 7;

// Owns its texts and its binding table (through the base). Not owned: the configuration
// registry (m_pclPropManager). Main thread only: the gather units, the event unit's requests
// and SETs all run there; the process-wide flags it raises (g_nStatus, g_nRenewerTime) are
// atomics that other threads read.
class CMasterAgentLabor : public CLaborAbstract, public CLaborPropLink {
 public:
  // Code "2.1", gather type 1, the start time (now), the boot-entry removal command built
  // from the working directory; every other field empty or 0.
  CMasterAgentLabor();

  // Rebuilds the table from "MasterAgent.conf" (reloaded when it changed): the ten settings
  // items, each with gather flag 3, or as an empty OCTET STRING of gather flag 2 when its key
  // is missing; then the control item "2.1.11.0", the start time "2.1.10.0" and the alive
  // flag "2.1.9.0". 1, or 0 when the registry holds no "MasterAgent.conf" (the ten items are
  // all empty then).
  int fINVGatherStart(CQapData* msg) override;
  // Picks up a changed asset id and number ("SERVER_ASSET_ID=", "SERVER_ASSET_NO=" lines)
  // once the configuration file's modification time moved on. 1; -1 when the file can't be
  // examined (also before the first inventory gather, which names it).
  int fTAVGatherStart(CQapData* msg) override;
  // 1 with the record when the table holds oid; 0 with no record for an item of the labor
  // without a value ("2.1.1.0" to "2.1.13.0", "2.1.16.0", or a leading part of one); -1
  // otherwise. A request for the key item is logged (the item only).
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Takes up to seven bindings of request from position pos on, each copied into reply as
  // it came: the update server's address ("2.1.6.0", a dotted IPv4 address) and port
  // ("2.1.7.0", 1 to 65535) written into MasterAgent.conf by the configuration setter, the
  // binary type ("2.1.8.0", in the table only), the control ("2.1.11.0": "STOP", "REMOVE"),
  // the update version ("2.1.14.0", no effect), the update interval in minutes ("2.1.15.0")
  // and an update now ("2.1.16.0", run once after the bindings). An identifier of none of
  // these ends the call. *count: the bindings taken. 1 when every binding looked at was taken
  // or the call ended at an identifier not its own; 0 when a binding was refused (logged with
  // its item and position; the bindings before it stay applied); -1 for a RESPONSE or a
  // missing argument.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // "STOP" clears the run flag g_nStatus (the main loop then stops the master normally);
  // "REMOVE" first queues the boot-entry removal command under "2.1_bootregctl-del". Exact
  // words only. 1 for a known control, else 0.
  int fControlRun(const char* control);
  // Runs the update tool under the timed runner and waits for it (at most 600 seconds and
  // the runner's grace): "<home>../utils/ETC/Runto" 600 "<home>../utils/RENEWER/Renewer"
  // "<configuration path>", each a separate word, no shell. Its outcome is not examined. 1.
  int fExeRenewer();
  char m_strCmd[512];
  time_t m_nStartTime;
  time_t m_tModTime = 0;
  long m_nModTimeNsec = 0;  // the nanoseconds of m_tModTime: two changes in one second differ
  char m_strOrvaneVersion[256] = {};
  char m_strInstallPath[512] = {};
  char m_strMasterConfPath[512] = {};
  int m_nOrvaneID = 0;
  char m_strOrvaneKey[512] = {};
  int m_nListenPort = 0;
  char m_strUpgradeServerIP[40] = {};
  int m_nUpgradeServerPort = 0;
  char m_strBinType[128] = {};
  char m_strAssetId[64] = {};
  char m_strAssetNO[64] = {};
  char m_chOrvaneAlive = 0;
  int m_nFirstFlag = 0;
  int m_nRenewerRunFlag = 0;

  // How an identifier that begins with a SET item's identifier is taken: a longer one is
  // refused, is not the labor's, or is taken as the item.
  enum class SetMatch { kLongerRefused, kExact, kLongerTaken };
  enum class SetWhat { kAddress, kPort, kBinType, kControl, kVersion, kInterval, kUpdateNow };
  // A SET item: its identifier, match, effect, its name in the log texts and the value types
  // it takes (alsoType 0: one only).
  struct SetItem {
    const char* oid;
    SetMatch match;
    SetWhat what;
    const char* name;
    char type;
    char alsoType;
  };

 private:
  enum class Taken { kYes, kRefused, kNotOurs };
  // One binding of a SET: read, copied into reply, matched to its item and checked.
  Taken fSetOne(CQapData* request, int index, CQapData* reply);
  // The effect of an item whose identifier and type were accepted.
  Taken fApply(const SetItem& item, int index, const char* oid, const char* value);
  // Replaces the text of a table item (gather flag 3); refused (logged) without that item.
  Taken fUpdateText(int index, const char* oid, const char* text);
  // Items "2.1.1.0" to "2.1.13.0" in the table.
  static constexpr int kItemCount = 13;
  // Their records without values (identifier and sort key), in identifier order.
  static const ST_VB_LNKLST_* fgItemRecords();
  // Gives the table the thirteen records recs when it holds exactly those items in that
  // order, replacing only the values that changed. 1 when it did; 0 when the table holds
  // other items (or an update failed), to be refilled.
  int fRefreshTable(const ST_VB_LNKLST_* recs);
  // Runs "../../utils/ETC/Confset" "<setting>" "../conf/MasterAgent.conf" and waits for it.
  void fConfset(const char* setting);
  // Reads the asset lines of the configuration file into the table.
  void fReadAssetLines();
};
