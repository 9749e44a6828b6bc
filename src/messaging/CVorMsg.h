// The envelope units pass to each other: command tokens, the path of unit codes still to
// travel, the results units add on the way, a private copy of a QAP message and the session
// it belongs to.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/CObjectList.h"
#include "messaging/CQapData.h"

struct ST_TCPSESSION_LNKLST_;

// Owns its four text lists (each node's payload is a malloc'd, zero-terminated copy the
// envelope frees) and the attached message; the session record is only referred to. Used by
// the one thread that created it.
class CVorMsg {
 public:
  // Empty lists, counters 0, no message, no session, command separator "|".
  CVorMsg();
  // fFreeAll, then deletes the lists and the attached message; the session is left alone.
  ~CVorMsg();
  CVorMsg(const CVorMsg&) = delete;
  CVorMsg& operator=(const CVorMsg&) = delete;

  // Takes sep as the command separator when it has 1 to 3 characters and returns its
  // length; 0 (nothing changes) otherwise.
  int fSetCmdSplit(const char* sep);
  // Replaces the command tokens (split at the command separator) and the path elements
  // (split at "|"), empty pieces included; an absent text gives no pieces, an empty one a
  // single empty piece. Both iterators start again. Returns the number of command tokens.
  int fSetCommand(const char* command, const char* path);
  // The next command token / path element, or null once all were returned.
  char* fGetCommand();
  char* fGetCmdPath();

  // Appends copies of result and explanation (an absent text as an empty one). Returns 1.
  int fAddResult(const char* result, const char* explain);
  // The n-th result held (1 is the first), or null when n is out of range.
  char* fGetResult(int n);
  // Frees the results and explanations; the result count stays. Returns 1.
  int fRemoveResult();
  // Frees all four lists and zeroes the counters; message and session stay. Returns 1.
  int fFreeAll();
  // Frees the results and explanations and zeroes their count; the command tokens and path
  // elements are kept and both iterators start again. Returns 1.
  int fRewind();
  // Changes whenever the command tokens, the path elements or the separator change.
  unsigned long fCommandStamp() const { return m_nCommandStamp; }

  // Attaches a copy parsed from msg's serialised bytes, replacing any attached message, and
  // returns 1. msg stays the caller's and must hold its serialised form (a received message
  // or one makePacket was called on): -1, with nothing changed, for an absent msg or one
  // whose bytes are not a whole serialised message.
  int fSetQapData(CQapData* msg);
  // Attaches msg itself instead of a copy, with the same refusals: for a sender that keeps msg
  // alive and unused while the envelope travels (the envelope never deletes it). 1 or -1.
  int fLendQapData(CQapData* msg);
  // The attached message (the envelope's own: change it in place, never delete it), or null.
  CQapData* fGetQapData() { return m_pclQapData; }

  int fSetSession(ST_TCPSESSION_LNKLST_* session) {
    m_pstSession = session;
    return 1;
  }
  ST_TCPSESSION_LNKLST_* fGetSession() { return m_pstSession; }

 private:
  // fSetQapData's refusals (logged under the caller's name); true for a whole message.
  static bool fWholeMessage(CQapData* msg, const char* who);
  void fHoldQapData(CQapData* msg, bool lent);
  static void fFreeTexts(CObjectList* list);
  static int fSplit(CObjectList* list, const char* text, const char* sep);
  static void fAppendText(CObjectList* list, const char* text, size_t len);
  static char* fNextText(CObjectList* list, int count, int* position);

  unsigned long m_nCommandStamp = 0;
  int m_nResultCount = 0;      // results added since construction or the last fFreeAll
  int m_nCmdTokenCount = 0;    // command tokens held
  int m_nCmdPosition = 0;      // command tokens already returned
  int m_nCmdPathCount = 0;     // path elements held
  int m_nCmdPathPosition = 0;  // path elements already returned
  char m_strCmdSplit[4] = {};
  CObjectList* m_pclListResult;
  CObjectList* m_pclListExplain;
  CObjectList* m_pclListCommand;
  CObjectList* m_pclListViaPath;
  CQapData* m_pclQapData = nullptr;
  bool m_bQapDataLent = false;  // m_pclQapData is the sender's (fLendQapData)
  ST_TCPSESSION_LNKLST_* m_pstSession = nullptr;
};

// The envelopes of a loop that sends the same few commands on every pass: one per command and
// path, split once and rewound for each send (the same as freeing an envelope and setting the
// command again). At most 16 are kept; other commands share one envelope set afresh each time.
class CVorMsgCache {
 public:
  // The envelope holding command and path, ready to send.
  CVorMsg* fGet(const char* command, const char* path);

 private:
  struct Entry {
    std::string command;
    std::string path;
    std::unique_ptr<CVorMsg> msg;
    unsigned long stamp;
  };
  std::vector<Entry> m_vEntries;
  std::unique_ptr<CVorMsg> m_pclSpare;
};
