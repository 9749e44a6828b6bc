// CTCPManagerUnit: the unit "TMU" that holds an agent's QAP sessions over TCP: the listening
// socket, the manager, module-agent and distribution-manager session lists, connecting out,
// the key exchange that opens every session, alive checks and session teardown.
#pragma once

#include <poll.h>
#include <sys/time.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "messaging/SocketSettings.h"
#include "unit/CAbstractUnitIF.h"
#include "unit/CCommandLock.h"

class CConfManager;
class CNClientSocket;
class CNServerSocket;
class CQapData;
class CTcpSessionList;
struct ST_TCPSESSION_LNKLST_;

// Identifier of the one binding of a key-exchange packet.
constexpr const char* D_AUTH_KEY_OID = "2.1.4.0";
// Tries, one a second, that a key exchange waits for the other side's packet.
constexpr int D_AUTH_RECEIVE_TRIES = 5;
// The process id every manager carries; a manager key is accepted only with it.
constexpr char D_MANAGER_PID = 1;
// Accepted connections that may wait for their key-exchange request at one time; a new one
// beyond this closes the one that has waited longest.
constexpr int D_AUTH_PENDING_MAX = 32;
// Connections one accept pass takes from the listening socket's backlog at most.
constexpr int D_ACCEPTS_PER_PASS = 16;

// Limit of alive checks in a row without an answer before a manager session is closed
// (ALIVE_CHECK_MAX_COUNT; 3 by default).
extern int g_nAliveCheckMaxCount;
// Drop check of requests that waited too long: 1 checks GET, GETNEXT and WALK for this agent
// (DROP_EXECUTE_CHECK; 0 by default), against this many seconds (DROP_CHECK_TIME; 10).
extern int g_nPacketDropFlag;
extern int g_nPacketDropChkTime;
// Most packets one read pass takes from one session list before it moves on.
constexpr int D_RECV_PASS_MAX = 10;
// Error status of a reply: the module agent's session failed the write / nothing to deliver to.
constexpr char D_ERR_AGENT_WRITE = 2;
constexpr char D_ERR_NO_SESSION = 3;
// The event-buffering module agent, which gets a copy of every relayed event.
constexpr char D_EVENT_BUF_AGENT_PID = 25;
// Folder and hourly file names of the event buffer, relative to the working directory.
constexpr const char* D_EVENT_BUF_DIR = "../aproc/buf";
// Largest packet the event buffer takes back from a file.
constexpr int D_EVENT_BUF_PACKET_MAX = 20 * 1024 * 1024;

// Owns: the listening socket, the three session lists (and through them every session's key
// and socket), the own key and loopback texts, and the accepted connections that still wait
// for their key-exchange request. The configuration registry is only referred to.
//
// Threads: everything runs in the agent's main thread, except that labor threads enter through
// fSetEvent. No operation waits for a peer: connects and key exchanges of both sides go on
// across passes (the connect passes let go of the command lock for their one bounded wait and
// look their session up again by key or id when an exchange is done; nothing here keeps a
// record pointer across that gap). Keys never appear in a log line or an error text:
// sessions are named by index, process id, address and port.
//
// Threads: one command lock (m_clCommandLock, re-entrant for the thread that holds it) guards
// the session lists and every socket operation on them. fSetEvent holds it for the whole
// command, so a reply sent from inside a receive pass on the same thread takes it again
// without blocking; fSendEventMsg and the connect passes take it themselves.
//
// Subclasses supply fDInitUnit, fDInitAgentInfo, fUpdateSessionList and fReFreshAgentSession.
class CTCPManagerUnit : public CAbstractUnitIF {
 public:
  // No error, port 0, process id 0, no key, no loopback address, no registry, no sockets, no
  // lists; event buffering off, its limit 10485760 bytes, event connect time -1, address
  // re-learning off.
  CTCPManagerUnit();
  // Deletes the server socket, the waiting connections, the three lists and the two texts.
  ~CTCPManagerUnit() override;

  // Stores pm (0 when null), makes the three session lists anew (empty) and returns
  // fDInitUnit(pm).
  int fInitUnit(CPropManager* pm) override;

  // Sets the own key, port, process id and loopback address from the configuration; 1, or 0
  // when something required is missing.
  virtual int fDInitUnit(CPropManager* pm) = 0;
  virtual int fDInitAgentInfo(CPropManager* pm) = 0;
  // Called after every change of the lists, or of a session's connect state, key or address
  // that this unit makes.
  virtual int fUpdateSessionList() = 0;
  // Rebuilds the agent-session list from the configuration; the number of records.
  virtual int fReFreshAgentSession() = 0;

  // --- Command words -----------------------------------------------------------------------
  // Runs the command of msg ("CONNECT", "REFRESH", "SESSNDROP", "ISALIVE", "DISCONNECT",
  // "RCV", "SEND", "SCHECK", "BIND", "ACCEPT", "SELECT") under the command lock and records
  // its outcome on msg. The operation's result; -1 for a null message, an unknown word or a
  // missing or unknown second token.
  int fSetEvent(CVorMsg* msg) override;

  // --- Receiving and relaying ----------------------------------------------------------------
  // Reads one packet from session and dispatches it: alive packets to the alive check, packets
  // for this agent to its event unit ("EVU|EVU"), every other packet relayed by process id and
  // manager id. origin is 0 for a manager session, else the session's remote process id.
  // Never waits: what came of a message stays in the socket's input for a later call
  // (CNSocket::fRcvStream; rcvFlags are its D_RCV_* flags).
  // Positive: a packet was read (its length; 1 when the drop check discarded it); 0 no whole
  // packet is in; -1: the read failed, or the session has no socket.
  int fReceive(int origin, ST_TCPSESSION_LNKLST_* session, int rcvFlags = 0);
  // Read passes: at most D_RECV_PASS_MAX packets per list per pass. No session is waited on.
  // Each connected session's waiting output is written on first (a session whose peer took
  // nothing for SOCKET_ALARM_TIME is reset); a manager session is read while its socket has
  // input or part of a message is in (its time limit is looked at); a module-agent session
  // is read at least once, so that when its socket has nothing its message files are looked at.
  // fRecvAll reads what the loop's last wait found (one poll over all sessions without a wait
  // when no wait ran since the last pass): a socket found without input is not read.
  // Packets read (fRecvAll: from the agent list); -1 without manager list.
  int fRecvAll();
  int fRecvManager();
  int fRecvManager(const char* key);
  int fRecvSession(const char* index);

  // The agent's idle wait: one poll over the listening socket, the accepted connections that
  // wait for their key-exchange request and every connected session (for input, and for room
  // where output waits), for at most timeoutMs milliseconds. 1 as soon as one of them is
  // ready (at once when a whole message waits in a session's input), 0 at the time-out (also when there is
  // nothing to wait on: the time is then slept), -1 when poll failed. Only one thread (the
  // main loop's) waits; it must not hold the command lock, which is taken only to list the
  // sockets, so labor threads can send during the wait. The loop's wake-up (fgLoopWake) ends
  // a wait on sockets too (1).
  int fWaitSessions(long timeoutMs);

  // --- Sending -----------------------------------------------------------------------------
  // Sends msg's packet on msg's session: the send result, -1 when something is missing or the
  // send failed. A failed send resets the session unless the packet was refused before its
  // first byte (fSendFailReset): the session then stays connected and the caller may answer
  // the request otherwise.
  int fSendData(CVorMsg* msg);
  // Sends msg's packet on every connected manager session with that key / every connected
  // agent session with that process id (decimal text). The number sent; fSendManager: -1
  // without list.
  int fSendManager(CVorMsg* msg, const char* key);
  int fSendAgent(CVorMsg* msg, const char* id);
  // Sends a packet on a session's socket without waiting: what the peer does not take now
  // waits in the socket's output, which the read passes write on (fSendFlush). The send
  // result (the total length), 0 or -1 as CNSocket::fSendStream.
  int fSessionSend(ST_TCPSESSION_LNKLST_* session, CQapData* packet);
  // After a send on session failed: resets it when its stream is out of step (part of a
  // message may have gone, or the socket failed) and returns 1; a message refused before its
  // first byte (above the message limit, output full) leaves the session as it is: 0.
  int fSendFailReset(ST_TCPSESSION_LNKLST_* session);
  // Answers packet on session with the error status (EVENT gets none). 1 sent or nothing to
  // send, 0 failed (the session is reset as by fSendFailReset) or no socket.
  int fSendErrReply(CQapData* packet, ST_TCPSESSION_LNKLST_* session, char status);

  // --- Event buffer ------------------------------------------------------------------------
  // Appends a packet's serialised bytes to the file of the current hour while all buffer files
  // hold less than m_nEventBufSize bytes. 1 written, 0 not (full or failed).
  int fEventBufSave(CQapData* packet);
  // Sends the kept packets, oldest file first, to the first manager session with manager id
  // 0 and removes each file once all of it was sent. It sends what the session's socket takes
  // without waiting; when that is not all, the read passes go on with it once the socket has
  // taken what it was given. The number of packets sent; -1 when the folder cannot be opened.
  int fSendEventMsg();
  // Event buffering on or off, and its limit in bytes.
  void fSetEventBuf(int flag, int sizeBytes) {
    m_nEventBufFlag = flag;
    m_nEventBufSize = sizeBytes;
  }

  // --- Listening and accepting ---------------------------------------------------------
  // Opens the listening socket on m_nAgentListenPort, all interfaces: up to 9 attempts one
  // second apart. 1, or -1 (error fields set).
  int fBind();
  // Looks at the connections waiting for their request (fAuthPending), then accepts the
  // connections waiting in the backlog (up to D_ACCEPTS_PER_PASS, without waiting) and starts
  // their key exchanges. The number taken; 0 none; negative an error of the first accept.
  int fSelect();
  // Accepts one connection and starts its key exchange; the descriptor, or negative.
  int fAccept();
  // Starts the listening side of the key exchange on a new connection; takes the socket.
  // 1 when the session was added, replaced or refused by answer; 0 while the connection
  // waits for its request (fAuthPending finishes it); -1 when it failed (connection closed).
  int fAddSession(CNClientSocket* socket);
  // One look, without blocking, at every accepted connection that waits for its request:
  // a complete request is checked and answered at once; a connection still without one after
  // 5 tries a second apart (counted from its accept) is closed. Returns the number of
  // exchanges finished.
  int fAuthPending();
  // Reads the request if all of it has arrived, checks it and fills the answer's header and
  // the new record. 1 when done, 0 when the request is not complete yet, -1 when it failed
  // (logged). The answer's key binding is added by the caller once it knows the outcome.
  int fAuthApproval(CNClientSocket* socket, ST_TCPSESSION_LNKLST_** record, CQapData* answer);
  // The connecting side of the key exchange on a connected socket: sends the own key, waits
  // up to 5 seconds for the answer and checks it; the session adopts a key that differs.
  // 1, -1, or the negative result of a failed send.
  int fAuthRequest(CNClientSocket* socket, ST_TCPSESSION_LNKLST_* session);

  // --- Connecting out --------------------------------------------------------------------
  // Connect every disconnected session of the agent list / the connect-type-1 managers / the
  // first manager through its fallback addresses. A connect and its key exchange never wait
  // longer than one poll here: what is not done by then goes on in the read passes. The
  // number connected (1 or 0 for the distribution form), 0 for an empty list, -1 when the
  // list does not exist.
  int fConnectAgent();
  int fConnectManager();
  int fConnectDistbManager();

  // --- Alive checks and teardown -----------------------------------------------------------
  // Takes a session down and keeps it listed: not connected, connect time 0, alive check 0,
  // socket closed and deleted. Null: nothing.
  void fResetSession(ST_TCPSESSION_LNKLST_* session);
  // The periodic alive check of every session; the number of alive packets sent.
  int fSessionAliveRequest();
  // Handles an alive packet read from session: notes the echo of our own check, or sends the
  // peer's check back. The send result of the echo, or -1.
  int fSessionAliveReceive(CQapData* packet, ST_TCPSESSION_LNKLST_* session);
  // Sends one alive packet on the session's socket (without waiting for an answer) and clears
  // its alive check; 1 when sent, 0 otherwise. id only names the call in the log.
  int fAliveCheck(int id, ST_TCPSESSION_LNKLST_* session);
  // Removes the connected-in manager sessions while a connect-type-1 manager is listed. 0 for
  // an empty or missing list, else 1.
  int fManagerSessionClear();
  // Reset every connected manager session (and then every agent session); the number reset.
  int fDisConnectManager();
  int fDisConnectAll();
  // Reset the manager session with that key, or with the index given as decimal text: 1 when
  // it was connected, 0 when it already was not, -1 when there is no such session or list.
  int fDisConnectManager(const char* key);
  int fDisConnectSession(const char* index);
  // Remove a session from its list: 1 when removed, 0 otherwise (ids 2 and below refused).
  int fManagerSessionDrop(const char* key);
  int fAgentSessionDrop(char id);
  // Removals handed over by the labors that change the manager sessions while a message is
  // handled (a reply may still go out on the session): the session is marked now, so that
  // look-ups by key, index or process id pass it by, and dropped as by request (key freed,
  // socket closed, the manager removed from ManagerInfo.conf at the write-back) at the start
  // of the unit's next pass. fMarkManagerSessionDrop marks the manager session with that
  // index: 1 marked, 0 when there is none (or no list). fMarkManagerSessionsReplaced marks
  // every manager session and keeps a copy of replacement (its key and socket taken over,
  // as CTcpSessionList::fAddNode takes them), which is added once they are dropped; a later
  // replacement handed over before that pass takes its place. 1, or 0 for a null record or
  // without list.
  int fMarkManagerSessionDrop(int index);
  int fMarkManagerSessionsReplaced(ST_TCPSESSION_LNKLST_* replacement);
  // Drops the sessions handed over (fMarkManagerSession...) and adds a waiting replacement,
  // then writes the sessions back; the unit runs it at the start of every pass. The number of
  // sessions dropped.
  int fDropMarkedSessions();
  // 1 when the session exists and is connected, 0 otherwise (ids 2 and below refused).
  int fManagerIsAlive(const char* key);
  int fAgentIsAlive(char id);

  int fGetErrorCode() const { return m_nErrorCode; }
  const char* fGetErrorMsg() const { return m_strErrorMsg; }
  CTcpSessionList* fGetManagerSession() { return m_pclManagerSession; }
  CTcpSessionList* fGetAgentSession() { return m_pclAgentSession; }
  CTcpSessionList* fGetDistbManagerSession() { return m_pclDistbManagerSession; }
  int fGetEventConnectTime() const { return m_nEventConnectTime; }
  // Seconds the first manager session has been up (monotonic clock), -1 while it is down.
  long long fGetEventConnectAge() const {
    return m_nEventConnectMono < 0 ? -1 : static_cast<long long>(fgClockMonoSec()) - m_nEventConnectMono;
  }
  // This agent's own process id (set by the concrete unit's fDInitAgentInfo).
  int fGetCurrentPID() const { return m_chCurrentPID; }
  // Connections accepted that still wait for their key-exchange request.
  int fGetPendingAuthCount() const { return static_cast<int>(m_vPendingAuth.size()); }

 protected:
  // The command lock that fSetEvent holds around each command. The connect passes call
  // fCommandUnlock before a blocking connect (it lets go of every level this thread holds and
  // returns how many) and fCommandLock with that number after it.
  void fCommandLock(int depth = 1);
  int fCommandUnlock();
  // Stores an error code and text (cut to the field).
  void fSetError(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Takes the own key (copied; null clears it) and the loopback address.
  void fSetCurrentKey(const char* key);
  void fSetLoopBackIP(const char* ip);
  // The keys of the manager sessions removed by request (fManagerSessionDrop) since the last
  // call; the write-back removes those managers from the file, and no others.
  std::vector<std::string> fTakeRemovedManagerKeys() {
    std::vector<std::string> keys;
    keys.swap(m_vRemovedManagerKeys);
    return keys;
  }
  // Builds an alive packet of this agent (version 1, PDU 1, own process id, request id and
  // time now, no bindings); the caller deletes it.
  CQapData* fNewAlivePacket() const;

  char m_strErrorMsg[256];
  int m_nErrorCode;
  int m_nAgentListenPort;
  char m_chCurrentPID;
  char* m_pstrCurrentKEY;
  char* m_pstrLoopBackIP;
  CPropManager* m_pclPropManager;
  CNServerSocket* m_pclServerSocket;
  CTcpSessionList* m_pclManagerSession;
  CTcpSessionList* m_pclAgentSession;
  CTcpSessionList* m_pclDistbManagerSession;
  int m_nEventBufFlag;
  int m_nEventBufSize;
  int m_nEventConnectTime;
  long long m_nEventConnectMono;  // the same moment on the monotonic clock (seconds), -1
  int m_nChangeIpUpdateFlag;

 private:
  // An accepted connection waiting for its key-exchange request.
  struct PendingAuth {
    CNClientSocket* socket;
    int tries;                 // counted looks that found no complete request
    long long nextLookUs;      // the next look that counts as a try (monotonic clock)
  };
  // Closes the connections that waited longest until one more fits in the waiting list.
  void fAuthPendingMakeRoom();
  // One look at a waiting connection: 1 finished (filed, refused or closed), 0 still waiting.
  int fAuthPendingLook(PendingAuth& pending);
  // Files a checked request: decides, answers, adds or replaces the session. 1 or -1.
  int fAuthFile(CNClientSocket* socket, ST_TCPSESSION_LNKLST_* record, CQapData* answer);
  // The module-agent and manager branches of fAuthFile: -1 failed, 0 refused (*refuse set),
  // 1 the record was added, 2 the peer's existing record took the connection (fTakeOver).
  int fAuthFileAgent(ST_TCPSESSION_LNKLST_* record, int* refuse);
  int fAuthFileManager(ST_TCPSESSION_LNKLST_* record, int* refuse);
  // Looks at the socket of a session whose peer starts a new key exchange: when the peer
  // closed it or it failed, the session is reset (logged) and true returned.
  bool fOldSessionGone(ST_TCPSESSION_LNKLST_* old);
  // An existing record takes a new connection: the socket, process id and connect time of
  // record (which loses its socket); index, key, addresses and settings stay.
  void fTakeOver(ST_TCPSESSION_LNKLST_* old, ST_TCPSESSION_LNKLST_* record);
  // The slot N whose MANAGER<N>_KEY of ManagerInfo.conf equals key, 0 when none does.
  int fManagerKeySlot(const char* key);
  // Fills a new manager record from slot N of ManagerInfo.conf: addresses, port, connect
  // type, event flag, and N as its index (another free number when a session holds N).
  void fManagerSlotRecord(int slot, ST_TCPSESSION_LNKLST_* record);
  // The network half of fAuthRequest: sends the request and checks the answer; the answer's
  // key goes to *received. 1, -1, or a failed send's negative result.
  // sessionPid, ip and port name the session in log lines.
  int fAuthExchange(CNClientSocket* socket, char sessionPid, const char* ip, int port, char** received);
  // Its two halves: sends the request (its request id to *requestId): 1, -1 or the failed
  // send's result; checks an answer against it (the key to *received): 1 or -1, logged.
  int fAuthSendRequest(CNClientSocket* socket, char sessionPid, const char* ip, int port, unsigned int* requestId);
  int fAuthCheckAnswer(CQapData* answer, unsigned int requestId, char** received);
  // Applies a received answer key to the session (adopts a differing key). 1.
  int fAuthAdopt(ST_TCPSESSION_LNKLST_* session, char* received);
  // Installs a connected socket in a session after a successful key exchange.
  void fInstallSocket(ST_TCPSESSION_LNKLST_* session, CNClientSocket* socket, int managerSession);
  // A connect of this side under way: its socket, what it connects for (kind 0 an agent
  // session, found again by id; 1 a manager session, by key; 2 the first manager through its
  // fallback addresses, by key), the addresses to try in order, and its step: 1 connecting,
  // 2 the key-exchange request sent and its answer awaited (looked at once a second, 5 times).
  struct PendingConnect {
    CNClientSocket* socket;
    int kind;
    std::string key;
    char id;
    std::vector<std::pair<std::string, int>> addresses;
    size_t at;
    int state;
    unsigned int requestId;
    long long sinceUs;     // the step's start (monotonic clock)
    int tries;
    long long nextLookUs;  // the next look at the answer that counts as a try
  };
  // The common connect pass over a list; manager 1 for the manager list. It starts the
  // connects of the sessions that are down and have none under way, then carries on every
  // connect under way for at most one poll (D_SOCKET_RCV_POLL_MS). The number of the list's
  // sessions connected meanwhile.
  int fConnectPass(CTcpSessionList* list, int manager);
  // 1 when a connect of that kind for that key or id is under way.
  int fConnectPending(int kind, const std::string& key, char id) const;
  // Steps of one connect: start it at its current address; a failure (tries the next address
  // of kind 2); connected, send the request; one look; the exchange done, install the socket
  // in its session. 0 under way, 1 connected, -1 failed (logged, socket gone).
  int fConnectBegin(PendingConnect& p);
  int fConnectFailed(PendingConnect& p, int auth);
  int fConnectAsk(PendingConnect& p);
  int fConnectStep(PendingConnect& p, long long now);
  int fConnectInstall(PendingConnect& p, char* received);
  // Carries every connect under way on; while those of kind are under way it waits for their
  // sockets up to waitUs (the command lock let go). Calls fUpdateSessionList when any session
  // was connected; the number of kind connected.
  int fConnectSteps(int kind, long long waitUs);
  // Re-learns this side's address of a manager session after a connect.
  void fChangeIpUpdate(ST_TCPSESSION_LNKLST_* session);
  // The session a drop or alive query ("drop", "alive request") acts on, or null with the
  // missing list, argument or session logged.
  ST_TCPSESSION_LNKLST_* fFindManagerFor(const char* what, const char* key);
  ST_TCPSESSION_LNKLST_* fFindAgentFor(const char* what, char id);

  // Command words with a second token; each records and returns like fSetEvent.
  int fCmdConnect(CVorMsg* msg);
  int fCmdSessionDrop(CVorMsg* msg);
  int fCmdIsAlive(CVorMsg* msg);
  int fCmdDisconnect(CVorMsg* msg);
  int fCmdReceive(CVorMsg* msg);
  int fCmdSend(CVorMsg* msg);
  // Hands a packet for this agent to the event unit; 1 when the drop check discarded it.
  int fToEventUnit(CQapData* packet, ST_TCPSESSION_LNKLST_* session);
  // Relays a packet that is not for this agent; 1 when the session lists changed.
  int fRelay(int origin, ST_TCPSESSION_LNKLST_* session, CQapData* packet);
  // 1 when a packet with that process id is for a manager (1, or a manager session's id).
  bool fManagerBound(char pid) const;
  int fRelayToManager(ST_TCPSESSION_LNKLST_* session, CQapData* packet, int* changed);
  void fRelayToAgent(int origin, ST_TCPSESSION_LNKLST_* session, CQapData* packet, int* changed);
  // Copies a relayed event to the event-buffering module agent as a RESPONSE.
  void fCopyEventToBufAgent(CQapData* packet);
  // Reads one session for a pass: up to the pass limit counted in *count. 1 when the session
  // was reset (the lists changed). polled: the last poll's findings hold for this pass (only
  // the full read pass, which polls when no wait ran since the last one); otherwise every
  // socket is tried.
  int fRecvPassSession(int origin, ST_TCPSESSION_LNKLST_* session, int* count, bool polled = false);
  // One poll over the listening socket, the pending key exchanges and the connected sessions
  // (the body of fWaitSessions); what it found is kept for the next accept and read pass.
  int fPollSessions(long timeoutMs);
  // What the last poll found on fd, while it is fresh for a read pass: 0 not known, 1 no
  // input, 2 input (or an end or error to read).
  int fPolledState(int fd, bool fresh) const;
  // Sends msg on every connected session of list that wanted accepts; the number sent.
  int fSendSessions(CVorMsg* msg, CTcpSessionList* list, const char* who,
                    const std::function<bool(const ST_TCPSESSION_LNKLST_*)>& wanted);
  // Logs the "session info" line of a list after a pass.
  void fLogListInfo(const char* who, CTcpSessionList* list, const char* verb, int count);
  // Sends a file's packets from byte *pos on to head; *sent counts them and *pos ends where
  // the sending stopped. 1 all sent, 0 stopped (file left with what is not sent), 2 stopped
  // while the head's output waits (the same, to go on later), -1 the file was unreadable or
  // cut short (removed).
  int fSendEventFile(const char* path, ST_TCPSESSION_LNKLST_* head, int* sent, size_t* pos);
  // After fSendEventFile(result) took a file found as `before` from byte `from` to `reached`:
  // when the file is still there unchanged, remembers how much of it is done with.
  void fKeepUnremovedBufFile(const std::string& path, const struct stat& before, int result, size_t from,
                             size_t reached);

  // The replacement of every manager session handed over, waiting for the unit's next pass
  // (key and socket owned); null when none waits.
  ST_TCPSESSION_LNKLST_* m_pstReplacement = nullptr;
  std::vector<PendingAuth> m_vPendingAuth;
  std::vector<PendingConnect> m_vPendingConnect;
  std::vector<std::string> m_vRemovedManagerKeys;  // see fTakeRemovedManagerKeys
  std::vector<struct pollfd> m_vWaitFds;  // fWaitSessions' list, kept for its capacity
  std::vector<unsigned char> m_vPolled;   // by descriptor: 0, or 1 + (input found) of the last poll
  bool m_bPolledForSelect = false;        // the last poll is not yet used by an accept pass
  bool m_bPolledForRecv = false;          // ... by a read pass
  CCommandLock m_clCommandLock;
  time_t m_nEventBufFullLogTime;  // when the last "buffer full" line was written
  bool m_bEventResendMore = false;  // a resend stopped for the head's output: the passes go on
  // A buffer file the resend dealt with but could neither remove nor rewrite (a read-only
  // mount), and how many of its bytes are done with: while it stays as it was, later passes
  // go on behind them instead of sending its packets again. Under m_clCommandLock.
  struct KeptBufFile {
    std::string path;
    struct stat st;  // as the pass found it
    size_t done;
  };
  std::vector<KeptBufFile> m_vKeptBufFiles;
};
