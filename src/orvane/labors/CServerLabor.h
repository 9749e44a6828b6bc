// CServerLabor: labor "2.6", the master's server labor: manufacturer, product name, serial
// number, host name and time-zone offset of the machine, the host-name change and the power
// action (shut down or reboot).
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

#include "unit/CLaborAbstract.h"

class CQapData;

// Longest host name taken: a Linux host name (HOST_NAME_MAX).
constexpr size_t D_SERVER_HOSTNAME_MAX = 64;

// The values the hardware listing gives: each at most 127 bytes, cut at a character boundary.
struct ST_SERVER_HW_INFO {
  std::string manufacturer;
  std::string product;
  std::string serial;
};

// Owns its file names and first-pass flags. The bindings live in the base's table, which
// locks itself: the inventory pass rebuilds it under the table's guard on the main thread, and
// fHostNameUpdate, which the configuration download also calls on its own thread, changes the
// binding "2.6.3.0" through the same lock. Every other field is the main thread's.
class CServerLabor : public CLaborAbstract {
 public:
  // Code "2.6", gather type 1, the file names under "../aproc/shell/".
  CServerLabor();

  // Nothing to gather per pass: 0.
  int fTAVGatherStart(CQapData* msg) override;
  // The inventory pass: the scripts on the first pass (or queued while the host-name file is
  // missing), then the hardware listing, the host-name file and the time zone into the
  // table. 1.
  int fINVGatherStart(CQapData* msg) override;
  // 1 with *rec when the table holds oid; 0 for a known read item (or a leading part of one)
  // the table does not hold; -1 for anything else, "2.6.6.0" included.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // The one binding at pos, copied unchanged into reply: "2.6.3.0" changes the host name,
  // "2.6.6.0" runs the power action. 1 on success (*count 1 after a host-name or power
  // action, 0 for another identifier or no binding); 0 on a wrong type, a refused name or
  // power word (*count 0); -1 for a missing argument or a RESPONSE.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Changes the host name: the binding "2.6.3.0" at once, then hostname_update.sh and
  // hostname_backup.sh through the timed runner, the name an argument of its own. 1 when both
  // ran; 0 for a null or empty name or one that is no Linux host name (nothing run). Any
  // thread.
  virtual int fHostNameUpdate(char* name);
  // Runs os_shutdown.sh with action. 1 when it ran; 0 for a null or empty action and for any
  // word other than "SHUTDOWN" and "REBOOT" (nothing run).
  int fServerShutdown(const char* action);
  // Host name (buffer of 128 bytes) and time-zone text (64 bytes) from the host-name file;
  // each empty when the file does not give it. Always 0.
  int fGetServerInfo(char* hostName, char* timeZone);

  // true when name is a Linux host name: 1 to 64 bytes of dot-separated labels of letters,
  // digits, "-" and "_", no label empty or beginning with "-".
  static bool fValidHostName(const char* name);
  // Reads a hardware listing: the system record's manufacturer, product name and serial
  // number (empty where it gives none).
  static ST_SERVER_HW_INFO fParseHardware(FILE* fp);
  // Fills the defaults for short values: "UNKNOWN", and the product from machine (uname).
  static void fHardwareDefaults(ST_SERVER_HW_INFO* hw, const char* machine);
  // The offset of local time from UTC at t, "GMT+hh:mm" or "GMT-hh:mm".
  static std::string fTimeZoneText(time_t t);
  // The host-name file's first line: 1 with host name and time zone (each only when another
  // "|" follows its field; cut to 127 and 63 bytes) and the number of fields in *fields; 0
  // when the line holds no "ZARV|".
  static int fParseServerInfo(const char* line, std::string* hostName, std::string* timeZone, int* fields);

  char m_strDmidecodeDat[256];
  char m_strSaveDataPath[256];
  int m_nFirstFlag = 0;
  int m_nINVFirstFlag = 0;
};
