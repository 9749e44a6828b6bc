// The package update tools Renewer, Renewer2 and Renewer3: one procedure that fetches the
// update server's list, downloads the packages that changed, stops the agents, records the new
// versions in MasterAgent.conf, unpacks the packages and starts the master agent again. The
// three programs differ only in their variant (request form, platform key, log file, fallback).
#pragma once

#include <string>

#include "tools/renewer/PackageVerify.h"
#include "tools/shared/AgentSetStop.h"

class CConfManager;

// One entry of the update list. Texts are cut to their width less one.
struct _UPDATE_LIST_INFO_ {
  char l_strKey[32];                 // platform key of the section it came from
  char l_strTorF[4];                 // force flag ("T..." installs whatever the versions say)
  char l_strID[4];                   // agent id: a module's, "2" the master, "99" this tool
  char l_strVersion[16];             // package version
  char l_strDownFileName[64];        // the file name asked of the server
  char l_strDownFullPathName[128];   // where the package is stored
  int l_nUpdateFlag;                 // 1 when it is to be installed
};

// Entries taken from one list at most.
constexpr int D_UPDATE_LIST_MAX = 30;

// Request forms.
constexpr int D_FORM_GET = 1;     // "GET /renewer/<name>\n"
constexpr int D_FORM_POST10 = 2;  // "POST /renewer/<name> HTTP/1.0\r\nHOST:<ip>\r\n\n"
constexpr int D_FORM_POST11 = 3;  // the same with HTTP/1.1

// What makes one program of the three.
struct ST_RENEWER_VARIANT {
  const char* m_pstrLogName;  // log file in the tool home
  int m_nForm;                // D_FORM_*
  int m_nReader;              // D_READ_* of the exchange
  int m_nCompilerKey;         // 1: the platform key is "LINUX" + the compiler generation
  int m_nCheckFailNext;       // 1: a list that fails its check starts Renewer3
  int m_nForbiddenNext;       // 1: a list without a section that holds "Forbidden" starts Renewer2
  int m_nCheckLines;          // 1: the "check ..." lines of the write-back and unpack steps
  int m_nWritesEnd;           // 1: the run ends with renewer.end
};
extern const ST_RENEWER_VARIANT g_stRenewer;   // Renewer, started by the master agent
extern const ST_RENEWER_VARIANT g_stRenewer2;  // Renewer2
extern const ST_RENEWER_VARIANT g_stRenewer3;  // Renewer3

// One update run. Owns the command-line configuration and the verification key (the base owns
// the property manager and the process-name list). Single-threaded; the run ends the process.
class CRenewer : public CAgentSetStop {
 public:
  explicit CRenewer(const ST_RENEWER_VARIANT& variant);
  ~CRenewer() override;

  // Forks: the parent returns 0 at once, the child carries out fRunUpdate and returns 1.
  // -1 when no process could be made.
  int fStartUpdate(const char* conf);
  // The whole procedure in this process. Every outcome is reported to the server and the log;
  // returns 1 when the run reached its end, 0 when it ended early.
  int fRunUpdate(const char* conf);

  // The server settings, then the configuration file as a CConfManager (m_pclConfManager).
  int fGetServerInfo(const char* conf) override;
  // The property manager over root + "Orvane/conf/MasterAgent.conf". 1, or -1.
  int fMakeConf(const char* root);
  // The platform key (32 bytes) and m_strNodeName. 1, or -1 when uname fails.
  int fGetOsType(char* key);
  // Fills entries from the stored list: their number, or -1 for none.
  int fCheckListFile(_UPDATE_LIST_INFO_* entries, const char* file, const char* key, const char* home,
                     const char* root);
  // Decides entries[index] against the installed list file: 2 install (flag set), 1 unchanged.
  int fCompareListFile(const char* file, _UPDATE_LIST_INFO_* entries, int index);
  // Writes the version of agent id back into the configuration file. 1, or -1.
  int fChangeConfFile(const char* id, const char* version);
  // Renames the new list over the old one. 1, or -1.
  int fUpdateListFile(const char* fresh, const char* old);
  // "./orvanectl -stop" in the master agent's bin folder, for id "2" only. 1, or -1.
  int fStopAgentCmd(const char* id);
  // Unpacks file in the install folder of agent id and removes it. 1, or -1.
  int fTarExtract(const char* id, const char* file);
  // Waits 2 seconds; for id "2" starts the master agent with orvanectl. 1, or -1.
  int fStartAgentCmd(const char* id);
  // The compiler generation into m_strCompileVer from "gcc --version". 1, or -1.
  int fGetLinuxVer(const char* home);
  // The same from the entries of the old compiler's library folder. 1, or -1.
  int fGetLinuxVerLib();
  // Cuts a home path after its second "/" from the end ("/R/TAVAgent/" gives "/R/"). 1, or
  // -1 (out empty) when fewer than two "/" follow the first character.
  static int fMakePath(const char* path, std::string* out);

  // Starts program ("Renewer2", "Renewer3") of the tool home detached, one second later, with
  // the configuration path; the caller's run then ends. 1 started, -1 not.
  virtual int fStartNext(const char* program);

  // The host root for the compiler library folder (empty in production).
  void fSetHostRoot(const std::string& root) { m_strHostRoot = root; }

  CConfManager* m_pclConfManager;        // the command-line configuration file
  char m_strCompileVer[8];               // "2.x", "3.x" or empty
  int m_nCloseInherited;                 // 1: the stop closes every descriptor above 2
  std::string m_strRoot;                 // the install root of this run
  std::string m_strConfPath;             // the configuration path this run was given

 private:
  // The request for name under "/renewer/" in this program's form.
  std::string fMakeRequest(const std::string& name) const;
  // Loads the verification key when one is set. 1 (also when none is set), -1 reported.
  int fPrepareVerify();
  // Fetches "<name>.sig" and checks stored (its header being bodyOffset bytes) against it;
  // a failure is reported and removes stored. 1 good or not verifying, -1 failed.
  int fVerifyStored(const std::string& name, const std::string& stored, long bodyOffset);
  // The value of a key of m_pclConfManager without a trailing "\r"; false when absent.
  bool fConfValue(const char* key, std::string* value) const;
  // Takes the entry line into e when it names a package for a known agent. 1 taken, 0 dropped.
  int fTakeEntry(const std::string& line, const char* key, const char* home, const char* root,
                 _UPDATE_LIST_INFO_* e);

  const ST_RENEWER_VARIANT& m_stVariant;
  CPackageVerifier m_clVerifier;
  int m_nVerify;                         // 1 when AUTO_UPGRADE_VERIFY_KEY is set and loaded
  std::string m_strHostRoot;
};

// The main of the three programs: one argument, the full path of MasterAgent.conf; any other
// count ends at once. Returns the exit status, 0.
int fgRenewerMain(int argc, char** argv, const ST_RENEWER_VARIANT& variant);
