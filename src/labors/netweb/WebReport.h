// The web monitor's report: the access-log layout read from the server's configuration, the
// server's port and liveness from the shell scripts, and the result file built from one
// interval's counts, the four top lists and the gather script's output.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "labors/netweb/WebJobInfo.h"
#include "labors/netweb/WebStatLists.h"

// Receives the report's trace lines (the job's debug log); may be empty.
using WebDebugWriter = std::function<void(const char* text)>;

// Field number (0 to 8) of one item of an access-log layout; sets m_nExtFlag to 1 for a
// microsecond time ("%D") and clears it otherwise.
int fLogFormatChange(const char* item, _ST_QOD_JOB_INFO* job);

// Reads the access-log layout from the job's configuration file, by server type: type 1 from
// the first "LogFormat ... common" line, type 3 from the "LOGGING" section's format; other
// types read nothing. formatSeq is the field count given to an unrecognised last item. Sets
// m_nLogFormatCnt, m_nExtFlag and (type 1) m_chHttpdISFlag. 1, or -1 when the file does not
// open (traced; the layout stays).
int fGetConfName(_ST_QOD_JOB_INFO* job, int formatSeq, const WebDebugWriter& debug);

// The top lists a report prints, sorted from the largest down.
struct WebTopLists {
  const CWebIPList* ip;
  const CWebDataTransferList* transfer;
  const CWebResponseList* response;
  const CWebUrlList* url;
};

// The eighteen lines of a result file from the job's counts, the top lists and the gather
// script's output text (its lines as the script wrote them; empty when there was none).
std::string fWebReportText(const _ST_QOD_JOB_INFO& job, const WebTopLists& tops, const std::string& scriptOutput);

// Runs the job's scripts and writes its result file. The scripts run from binDir (the agent's
// bin directory, "." in production) as "./shell/<name>", each value handed over as its own
// argument; the files are those under binDir + "/../aproc/shell". One object per job thread.
class CWebReport {
 public:
  explicit CWebReport(std::string binDir = ".", WebDebugWriter debug = nullptr);

  // Sets m_strPort from the port script's result: "-" without a readable configuration or for
  // an empty first line, "0" when the result file does not open. Returns 1.
  int fGetPort(_ST_QOD_JOB_INFO* job);
  // Sets m_nWebStatus from the alive script: 0 for the port "-" (nothing runs), 1 when the
  // result's first line reads 1, else 0; unchanged when the result file does not open.
  // Returns m_nWebStatus.
  int fWebAliveGather(_ST_QOD_JOB_INFO* job);
  // Runs the gather script, writes "WebserverMon_<slot>.dat" and renames it to ".dat_". 1
  // written; -1 when the file could not be written (the previous ".dat_" stays).
  int fGatherDateUpdate(_ST_QOD_JOB_INFO* job, const WebTopLists& tops);

  // Runs binDir + "/shell/" + script from binDir with the arguments and waits for it; its
  // standard output goes to outPath when that is not empty (created or truncated, 0600), else
  // to /dev/null. The exit status, or -1 when it could not be started.
  int fRunScript(const char* script, const std::vector<std::string>& args, const std::string& outPath) const;

 private:
  std::string fShellFile(const char* name, int slot) const;
  void fDebug(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  std::string m_strBinDir;
  WebDebugWriter m_fnDebug;
};
