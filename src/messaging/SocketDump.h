// Diagnostic dumps of the QAP sockets: bytes, headers and bindings of the messages sent and
// received, in print mode on standard error and with debug logging in the log. A key exchange
// and a SET are shown by their header only: their bindings carry a key or a value to write.
// So is every message a thread sends or receives while it holds a CSocketDumpHidden (the
// answer to a SET, which echoes the values set: the agent that answers sends it so, and a
// socket that sent the SET receives the answer so, see CNSocket::fRcvAnswersSet).
// So is any other message that carries a key item: the master's key "2.1.4.0" (a read of the
// master's settings) or a manager's key "2.3.1.3.<n>" (a read of the master's manager
// sessions); such a binding is dumped without its value.
#pragma once

#include "messaging/CQapData.h"

// While one lives, the messages this thread sends or receives are dumped by their header only.
class CSocketDumpHidden {
 public:
  CSocketDumpHidden();
  ~CSocketDumpHidden();
  CSocketDumpHidden(const CSocketDumpHidden&) = delete;
  CSocketDumpHidden& operator=(const CSocketDumpHidden&) = delete;
};
// 1 while the calling thread holds a CSocketDumpHidden.
int fgSocketDumpHidden();

// 1 for the PDU types whose bindings are never shown (key exchange, SET).
bool fgSocketHiddenPduType(int pduType);
// 1 when the serialised message (count bytes) is of such a type or holds the key item (the
// latter looked for only while a dump is on), else 0.
int fgSocketHiddenPdu(const char* bytes, int count);
// 1 when a dump is on and the bytes (a message or its body) hold the identifier of a key
// item, else 0 (nothing is searched while no dump is on).
int fgSocketHoldsKey(const char* bytes, int count);
// 1 when the identifier names a key item: "2.1.4.0", or one below "2.3.1.3." (a manager's
// key by session index); else 0. The dumps and the master's object-identifier files leave
// such values out.
int fgSocketKeyOid(const char* oid);
// The bytes as "%02X " pairs: one log line (debug logging of the TCP module) and the same on
// standard error in print mode. Nothing is formatted when neither is on.
void fgSocketDumpBytes(const char* bytes, int count);
// The header's fields on standard error (print mode). send 1: a message being sent.
void fgSocketDumpHeader(CQapData* message, int send);
// Header (send only) and bindings of a message: the bindings on standard error in print mode,
// and in the log too when debug logging is on; the binding count line in the log.
void fgSocketDumpMessage(CQapData* message, int send);
void fgSocketDumpBindings(CQapData* message, int send);
