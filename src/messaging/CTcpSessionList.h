// CTcpSessionList: the QAP sessions of a TCP manager unit, each record owning its manager key
// text and its socket.
#pragma once

#include <ctime>

#include "common/CLinkedList.h"
#include "messaging/CNClientSocket.h"

// One session. The key text is allocated with malloc (strdup) and the socket with new; once
// the record is in a list, the list frees both.
struct ST_TCPSESSION_LNKLST_ {
  int m_nIndex;                       // manager number N, or fGetNextIndex for an accepted peer
  char m_chRemoteProcessID;           // 1 a manager, 2 the master agent, 4 the monitoring agent, ...
  char* m_pstrManagerKey;             // the peer's key (owned)
  char m_strAgentIP[40];              // MANAGER%d_AGENT_IP
  char m_strManagerIP[40];            // the peer's address
  int m_nManagerPort;                 // the peer's port
  int m_nConnectType;                 // 1 this side connects out, 2 the peer connects in
  int m_nConnectFlag;                 // 1 while connected and usable
  time_t m_nConnectTime;              // when it connected
  int m_nEventFlag;                   // 1 when events go to this manager
  CNClientSocket* m_pclClientSocket;  // the session's socket (owned); null while not connected
  int m_nAliveCheck;                  // 1 when the session showed life since the last check
  int m_nAliveResponseCheck;          // 0 no alive request outstanding, 1 sent, 2 answered
  int m_nAliveResponseCheckCount;     // alive checks in a row without an answer
  time_t m_nConnectMono;              // when it connected, on the monotonic clock (for intervals)
  int m_nDropMark;                    // 1 once handed over for removal: look-ups pass it by
  ST_TCPSESSION_LNKLST_* m_pstNext;
  ST_TCPSESSION_LNKLST_* m_pstPrev;
};

// Key rule: the manager key text, compared byte by byte (a record without a key sorts first
// and equals only another without a key).
struct CTcpSessionKey {
  using Key = const char*;
  static constexpr bool kOrdered = true;
  static Key key(const ST_TCPSESSION_LNKLST_& r) { return r.m_pstrManagerKey; }
  static int compare(Key a, Key b);
};

// Defaults: append, maximum 1000000000 (recorded, not enforced), equal keys allowed; counts
// are int. Adding takes over the record's key and socket; removing a session frees its key
// and deletes its socket (closing the connection). No lock: one thread at a time.
class CTcpSessionList : public CLinkedList<ST_TCPSESSION_LNKLST_, CTcpSessionKey, int> {
 public:
  CTcpSessionList() : CLinkedList(D_LIST_APPEND, 1000000000, 1, D_LIST_APPEND) {}
  ~CTcpSessionList() { fFreeAll(); }

  // Adds a copy of the record with the alive fields reset (check 1, response 0, count 0); the
  // key and socket move into the list and the record's fields become null. 1 added; 0 refused
  // as a duplicate (only with duplicates off; the record keeps key and socket); -1 for a null
  // record or exhausted memory (the record keeps them).
  int fAddNode(ST_TCPSESSION_LNKLST_* l_pstAddNode);
  // Removes every session with the key (byte comparison), or with the remote process id,
  // freeing key and socket. 1 when at least one was removed, else 0.
  int fDeleteNode(char* l_pstrManagerKey);
  int fDeleteNode(char l_chRemoteProcessID);
  // Removes every session marked for removal (m_nDropMark), freeing key and socket; the
  // number removed.
  int fDeleteMarked();
  // Removes every session; returns how many.
  int fFreeAll();

  // The first session with the key or the remote process id that is not marked for removal,
  // or null; no argument: the session at the cursor.
  ST_TCPSESSION_LNKLST_* fGetNode(char* l_pstrManagerKey) const;
  ST_TCPSESSION_LNKLST_* fGetNode(char l_chRemoteProcessID) const;
  ST_TCPSESSION_LNKLST_* fGetNode() const { return CLinkedList::fGetNode(); }
};
