// CEventUnit: answers the requests addressed to this agent (GET, GETNEXT, WALK, their
// real-time twins, SET) from the labors, and hands RESPONSEs to the labors.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "unit/CAbstractUnitIF.h"

class CInfoGatherUnit;
class CLaborAbstract;
class CObjectList;
class CPropManager;
class CQapData;
struct ST_OBJECTLIST_LNKLST_;
struct ST_TCPSESSION_LNKLST_;
struct ST_VB_LNKLST_;

// Each request binding is answered by the labor whose labor id (the second arc) it names,
// looked up in the shared labor list; the reply, a RESPONSE, goes back through the TCP manager
// unit on the session the request came from.
//
// Not owned: the gather unit, the TCP manager unit, the labor list, the registry. Owned: the
// scratch buffers below (value text, identifier and value of a request binding), reused from
// request to request. Everything runs in the main thread; labor threads may change a labor's
// table meanwhile, so every read of a table record happens under that table's guard.
class CEventUnit : public CAbstractUnitIF {
 public:
  // No units, list or registry; process id 0; empty home directory. Clears g_nSETRespSkip.
  CEventUnit();
  ~CEventUnit() override;

  // Stores the registry (0 without one), returns fDInitUnit's result; reads the home
  // directory and finds the "IGU" unit of this unit's registry for per-request gathers.
  int fInitUnit(CPropManager* pm) override;
  // The dispatcher: runs the handler of the command word and records "OK" or "FAIL" with the
  // word. 1 when the handler succeeded, 0 when it failed, -1 for no message, "PUSHGET",
  // "EVENT" or an unknown word (no result recorded).
  int fSetEvent(CVorMsg* msg) override;
  // The concrete unit's set-up: stores the TCP manager unit and the process id.
  virtual int fDInitUnit(CPropManager* pm) = 0;

  // Handlers: 1 when the request was answered and the reply handed to the TCP manager unit
  // (for SET also when a labor took the reply over), 0 when the request was malformed (no
  // message, wrong PDU type, no binding, no session) or the reply could not be sent.
  int fGETEvent(CVorMsg* msg);
  int fGETNEXTEvent(CVorMsg* msg);
  int fWALKEvent(CVorMsg* msg);
  int fRGETEvent(CVorMsg* msg);
  int fQuorixRGETEvent(CVorMsg* msg);
  int fRGETNEXTEvent(CVorMsg* msg);
  int fRWALKEvent(CVorMsg* msg);
  int fSETEvent(CVorMsg* msg);
  // Offers a RESPONSE to every labor; returns the last labor's result (0 for a malformed
  // message or an empty list). Sends nothing.
  int fRESPEvent(CVorMsg* msg);

  // Serialises reply and hands it with the session to the TCP manager unit ("SEND"). 1 when
  // the unit accepted it, 0 otherwise (no TCP manager unit, or it returned -1).
  int fSendQapData(CQapData* reply, ST_TCPSESSION_LNKLST_* session);
  // The manager process id for any manager id: 1.
  int fGetManagerProcessID(char managerID);
  // Reads this agent's home directory from "MasterAgent.conf" into buf (size bytes): 1 when
  // found and shorter than size, 0 otherwise.
  int fGetCurrentHomePath(char* buf, int size);

  int fSetLaborList(CObjectList* list) {
    m_pclLaborList = list;
    return 1;
  }
  CObjectList* fGetLaborList() { return m_pclLaborList; }
  int fSetProcessID(int id) {
    m_nProcessID = id;
    return id;
  }
  int fGetProcessID() { return m_nProcessID; }
  // 0 for none (the stored unit stays), else stores it and returns 1.
  int fSetTCPManagerUnit(CAbstractUnitIF* unit);
  CAbstractUnitIF* fGetTCPManagerUnit() { return m_pclTCPManagerUnit; }
  const char* fGetHomePath() const { return m_strHomePath; }

  // How a reading handler behaves; one per handler.
  struct ReadMode;

 protected:
  CInfoGatherUnit* m_pclINVInfoGatherUnit = nullptr;
  CAbstractUnitIF* m_pclTCPManagerUnit = nullptr;
  CObjectList* m_pclLaborList = nullptr;
  CPropManager* m_pclPropManager = nullptr;
  int m_nProcessID = 0;
  char m_strHomePath[512] = {};
  char m_strLogMsg[1024] = {};

 private:
  // Where an identifier points; see fParseOid.
  struct OidParts;
  // How a labor's record was answered.
  enum class Answer { kValue, kGatherFail, kCopyFail };

  int fReadEvent(CVorMsg* msg, const ReadMode& mode);
  int fAnswerGet(CQapData* request, CQapData* reply, const ReadMode& mode);
  int fAnswerGetNext(CQapData* request, CQapData* reply, const ReadMode& mode);
  int fAnswerWalk(CQapData* request, CQapData* reply, const ReadMode& mode);
  // The request's message when it is whole for the handler (message, PDU type, bindings,
  // session), else null with the reason logged.
  CQapData* fCheckRequest(CVorMsg* msg, char pdu, const char* word, bool quorix);
  // Reads the whole identifier of binding i and returns it (valid until the next call), with
  // its length in *len: over 127 characters it does not fit the record buffers.
  const char* fReadOid(const CQapData* request, int i, size_t* len);
  static OidParts fParseOid(const char* oid);
  // GET and GETNEXT: reads binding i and returns its identifier with its parts; answers NULL
  // and returns null for one too long for the record buffers or naming another process.
  const char* fReadAskedOid(const CQapData* request, int i, CQapData* reply, const char* word, size_t* len,
                            OidParts* parts);
  // The list node of laborId, searching again only when the id differs from the last one.
  ST_OBJECTLIST_LNKLST_* fFindLaborNode(long long laborId, long long* lastId, ST_OBJECTLIST_LNKLST_** last);
  // Runs the labor's gather once per request (by its check flag) when the mode gathers.
  void fGatherOnce(CLaborAbstract* labor, const ReadMode& mode);
  // The labor of a found list node, gathered once for the request; null, with NULL answered
  // under oid, when the node holds none.
  CLaborAbstract* fGatheredLabor(const ST_OBJECTLIST_LNKLST_* node, CQapData* reply, const char* word,
                                 const char* oid, const ReadMode& mode);
  // Adds the answer for rec under oid by the record rule.
  Answer fAnswerRecord(CQapData* reply, const char* oid, const ST_VB_LNKLST_* rec, bool flag2HasValue);
  // GETNEXT and WALK: answers rec, found for the request identifier reqOid, under its own
  // identifier by the record rule, with the log line of the outcome.
  void fAnswerBelow(CQapData* reply, const char* reqOid, const ST_VB_LNKLST_* rec, const ReadMode& mode);
  // Stamps the reply header: rule 'A' or 'B' for process id and manager id.
  void fStampReply(CQapData* reply, const CQapData* request, const ST_TCPSESSION_LNKLST_* session, char rule);
  // Stamps, sends and logs "<word> request(%d) - response send success/fail". 1 sent, 0 not.
  // A reply the TCP manager unit refused while keeping the session (one above the message
  // limit) is followed by the error echo of the request (fSendErrorEcho).
  int fFinishReply(CQapData* reply, CQapData* request, CVorMsg* msg, char rule, const char* word);
  // Answers request on session with the error status and the request's own bindings, request
  // id and version, addressed as a reply by rule. 1 sent, 0 not.
  int fSendErrorEcho(CQapData* request, ST_TCPSESSION_LNKLST_* session, char rule, char status);
  // Adds request binding i to reply as it was received.
  void fEchoBinding(const CQapData* request, int i, CQapData* reply);

  char* m_pstrValueText = nullptr;  // NValueVtoA's block
  size_t m_nValueTextSize = 0;
  char m_strOid[128] = {};          // the identifier being answered when it fits
  std::string m_strLongOid;         // the whole identifier when it does not
  std::vector<char> m_vchValue;     // a request binding's value (SET echo)
};
