// The column-log service labor in a temporary agent home: TAVAgent.conf naming the home,
// recording stand-ins of the two control programs (each appends "<work dir>|<words>" to
// calls.log in its folder), SET requests from binding lists and the answers as texts.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "labors/filemon/CColumnLogServiceLabor.h"
#include "labors/filemon/ColumnLogSettings.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "support/TempDir.h"

typedef std::tuple<std::string, char, std::string> SetVb;  // identifier, type, value text

const char kRecorder[] = "#!/bin/sh\necho \"$(pwd)|$*\" >> calls.log\n";

struct ColumnLogBench {
  TempDir dir;
  CPropManager registry;
  CColumnLogServiceLabor labor;
  std::string home;    // ends with "/"
  std::string logger;  // the logger's program folder
  std::string ftp;     // the sender's program folder

  // withHome false: no TAVAgent.conf is registered. standIns false: no control programs. sub:
  // the home is that folder of the test directory (ending with "/").
  explicit ColumnLogBench(bool withHome = true, bool standIns = true, const std::string& sub = "") {
    home = dir.path() + "/" + sub;
    logger = home + "bin/shell/SERVICE_LOG/logger";
    ftp = home + "bin/shell/SERVICE_LOG/ftp";
    if (standIns) {
      Program(logger + "/sievelogctl", kRecorder);
      Program(ftp + "/ftpshipctl", kRecorder);
    } else {
      dir.write(sub + "bin/shell/SERVICE_LOG/logger/.keep", "");
      dir.write(sub + "bin/shell/SERVICE_LOG/ftp/.keep", "");
    }
    if (withHome) {
      const std::string conf = dir.write("TAVAgent.conf", "TAV_AGENT_HOME_PATH=" + home + "\n");
      auto* manager = new CConfManager();
      manager->fFileInfoSet(conf.c_str(), nullptr);
      registry.fAddConfManager("TAVAgent.conf", manager);
      labor.fSetPropManager(&registry);
    }
    labor.fINVGatherStart(nullptr);
  }
  ~ColumnLogBench() { std::snprintf(g_strServiceLogWaitTime, sizeof(g_strServiceLogWaitTime), "5000000"); }

  // Writes an executable script at the full path.
  void Program(const std::string& path, const std::string& text) {
    dir.write(path.substr(dir.path().size() + 1), text);
    ::chmod(path.c_str(), 0755);
  }
  std::string LoggerCalls() const { return ReadFile(logger + "/calls.log"); }
  std::string FtpCalls() const { return ReadFile(ftp + "/calls.log"); }
  std::string LoggerConf() const { return ReadFile(logger + "/servicelog.conf"); }
  std::string FtpConf() const { return ReadFile(ftp + "/ftpinfo.conf"); }

  // Runs a SET (or another PDU) of the bindings; the count and the answers as
  // "oid=type:value".
  int Set(const std::vector<SetVb>& vbs, int* count = nullptr, std::vector<std::string>* answers = nullptr,
          char pdu = D_PDU_SET) {
    CQapData request;
    request.setPduType(pdu);
    request.setManagerID(1);
    request.setRequestID(77);
    for (const SetVb& vb : vbs) request.set_vb(std::get<0>(vb).c_str(), std::get<1>(vb), std::get<2>(vb).c_str());
    CQapData reply;
    int n = -9;
    const int result = labor.fSetOID(&request, 0, &n, &reply);
    if (count != nullptr) *count = n;
    if (answers != nullptr) {
      answers->clear();
      for (int i = 0; i < reply.getVBLength(); ++i) {
        char oid[256] = {}, value[4096] = {};
        const char type = reply.get_vb(i, oid, sizeof(oid), value, sizeof(value));
        answers->push_back(std::string(oid) + "=" + std::to_string(static_cast<unsigned char>(type)) + ":" + value);
      }
    }
    return result;
  }
};
