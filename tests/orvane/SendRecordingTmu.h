// The master's TCP manager unit with the sending replaced by a record of what it was asked to
// send: the command words and the message's header and identifiers. Its sessions and tables
// are the real unit's.
#pragma once

#include <string>
#include <vector>

#include "messaging/CQapData.h"
#include "messaging/CVorMsg.h"
#include "orvane/CDTCPManagerUnit.h"

namespace orvtest {

// What the unit was handed: the command words and the message's header.
struct Handed {
  std::string command;
  int processID;
  int managerID;
  int pdu;
  int version;
  unsigned int requestID;
  std::vector<std::string> oids;
};

class SendRecordingTmu : public CDTCPManagerUnit {
 public:
  int fSetEvent(CVorMsg* msg) override {
    Handed h{};
    for (const char* w = msg->fGetCommand(); w != nullptr; w = msg->fGetCommand()) {
      h.command += (h.command.empty() ? "" : "|") + std::string(w);
    }
    if (CQapData* q = msg->fGetQapData()) {
      h.processID = q->getProcessID();
      h.managerID = q->getManagerID();
      h.pdu = q->getPduType();
      h.version = q->getVersion();
      h.requestID = q->getRequestID();
      for (int i = 0; i < q->getVBLength(); ++i) {
        char oid[256] = {};
        char value[256] = {};
        q->get_vb(i, oid, sizeof(oid), value, sizeof(value));
        h.oids.push_back(oid);
      }
    }
    handed.push_back(h);
    return 1;
  }
  std::vector<Handed> handed;
};

}  // namespace orvtest
