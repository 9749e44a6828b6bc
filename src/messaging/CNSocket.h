// CNSocket: the TCP endpoint that carries whole QAP messages, with the socket-message file
// side channel for large messages from the module agent to the master agent.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <memory>
#include <vector>

#include "messaging/CQapData.h"
#include "messaging/SocketSettings.h"

// Owns one socket descriptor (0: none; any value below 1 counts as none) and closes it with
// an abortive close (linger 0) when it is detached or the object is deleted.
//
// Every blocking call is bounded without signals: the descriptor carries SO_RCVTIMEO and
// SO_SNDTIMEO of SOCKET_ALARM_TIME seconds, a receive waits for its first byte with poll for
// 200 ms, a connect is polled for 5 s. So two threads that use two sockets never disturb each
// other's time-outs. Sends never raise SIGPIPE.
//
// Errors: every operation that fails keeps a code (errno, -1 for the class's own checks, 100
// for a bad header version) and a text, read with fGetErrorCode and fGetErrorMsg.
//
// One object is used by one thread at a time.
constexpr int D_RCV_NO_FILE_LOOK = 1;
constexpr int D_RCV_SOCKET_IDLE = 2;

class CNSocket {
 public:
  CNSocket();
  virtual ~CNSocket();
  CNSocket(const CNSocket&) = delete;
  CNSocket& operator=(const CNSocket&) = delete;

  int fGetErrorCode() const { return m_nErrorCode; }
  char* fGetErrorMsg() { return m_strErrorMsg; }
  int fGetSocketFd() const { return m_nSocketFd; }

  // Attaches an existing descriptor: buffer sizes, linger 0, keep-alive, no delay of small
  // sends (TCP_NODELAY, when the socket takes it) and the time-outs.
  // 1; -1 with the descriptor forgotten (not closed) when it is below 1 or an option fails.
  int fSetSocketFd(int l_nSocketFd);
  // Creates a close-on-exec IPv4 stream socket and attaches it (closed again when that
  // fails). 1 or -1. An attached descriptor is not closed first. With SOCKET_IPV6_FLAG 1 no
  // socket is created: -1 with a text that says the mode is not supported.
  int fSetSocketFd();
  // Closes the descriptor when there is one; it is 0 afterwards. 1, or -1 when close failed.
  int fCloseSocketFd();

  // Sends one message: stamps the send-time byte, serialises it and sends every byte.
  // Returns the total length, 0 for no message or one below 22 bytes, -1 on failure.
  int fSendData(CQapData* l_pclQapData);
  // Sends l_nSendDataSize bytes (offered whole to the message files when at least the file
  // threshold). The count; 0 for a count below 1; -1 on failure.
  int fSendBytes(char* l_pstrSendData, int l_nSendDataSize);
  // Receives one message into *l_ppclQapData (new, owned by the caller; null on every other
  // return). Its total length; 0 when nothing arrived within l_nWaitMs milliseconds (200 by
  // default; 0 does not wait: a caller that already waited on the socket reads what is there,
  // and the reader still looks for message files); -1 on any error, after which the stream is
  // out of step and the session must be reset. The rest of a message whose header came is
  // always given 200 ms to start arriving. What the socket already holds is read without a
  // wait of its own. l_nRcvFlags: D_RCV_NO_FILE_LOOK never looks for message files (a peer
  // that does not write them); D_RCV_SOCKET_IDLE says the caller's own wait just found the
  // socket without input, so only the message files are looked at (with a wait of 0).
  int fRcvData(CQapData** l_ppclQapData, int l_nWaitMs = D_SOCKET_RCV_POLL_MS, int l_nRcvFlags = 0);
  // Reads exactly l_nRcvBufSize bytes; l_nFileRcvMode 0 for a header, 1 for the rest of a
  // message. The count; 0 when nothing arrived (or a count below 1); -1 on failure.
  int fRcvBytes(char* l_pstrRcvBuf, int l_nRcvBufSize, int l_nFileRcvMode);

  // --- Session stream: how a loop that serves many sessions reads and writes one ------------
  // Nothing here waits for the peer. What the socket holds is read at once and kept in this
  // object's input until its message is complete, however many calls that takes; what the
  // peer does not take at once stays in this object's output and goes on with fSendFlush.
  //
  // One whole message: 1 with it in *l_ppclQapData (new, owned by the caller); 0 when none is
  // complete yet; -1 on an error (code and text set, logged as by fRcvData), after which the
  // session must be reset. Complete messages are handed out before the end of the
  // connection is reported. l_nRcvFlags: D_RCV_SOCKET_IDLE does not read the socket (the
  // caller's wait found nothing); without D_RCV_NO_FILE_LOOK an empty input looks at the
  // message files, as fRcvData does. A message begun fails when SOCKET_ALARM_TIME seconds
  // pass without a byte of it (l_llNowUs: the monotonic time, fgClockMonoUs).
  int fRcvStream(CQapData** l_ppclQapData, int l_nRcvFlags, long long l_llNowUs);
  // Stamps the send-time byte, serialises the message and writes what the socket takes now;
  // the rest waits in the output. The total length; 0 for no message or one below 22 bytes;
  // -1 when the message is above D_QAP_MAX_MESSAGE or the output would hold more than
  // D_SOCKET_OUT_MAX bytes (refused before its first byte: the stream stays in step), or the
  // socket failed (code and text set; see fSendInStep). A module agent's large message goes
  // to a message file as with fSendData.
  int fSendStream(CQapData* l_pclQapData, long long l_llNowUs);
  // Writes what waits in the output, without waiting: 1 all of it went, 0 some still waits,
  // -1 the socket failed or took nothing for SOCKET_ALARM_TIME seconds (code and text set,
  // logged as a failed send).
  int fSendFlush(long long l_llNowUs);
  // Bytes wait in the output; how many.
  bool fSendWaiting() const { return m_nOutHead < m_vOut.size(); }
  size_t fSendWaitingBytes() const { return m_vOut.size() - m_nOutHead; }
  // The session stream can carry the next message: the socket is open and no write failed.
  // After a -1 of fSendStream it tells a message refused whole (the peer saw none of it)
  // from a failed socket, whose peer may have part of a message.
  bool fSendInStep() const { return m_nSocketFd >= 1 && m_nOutFailed == 0; }
  // A whole message waits in the input / part of one does.
  bool fRcvWhole() const { return m_nInTotal >= D_QAP_HEADER_SIZE && m_nInLen >= m_nInTotal; }
  bool fRcvPartial() const { return m_nInLen > 0 && !fRcvWhole(); }

  // Bytes read from the socket ahead of the messages taken so far (a read takes what waits,
  // up to 4 KiB, so a pass costs one read however many small messages it brings). A caller
  // that waits on the descriptor counts them as input.
  int fRcvPending() const { return m_nAheadLen; }
  // The last read from the socket found it empty (or took less than it asked): what waited
  // was taken, until the next wait says otherwise.
  bool fRcvDrained() const { return m_bRcvDrained; }
  // The message last handed out (fRcvData, fRcvStream) answers a SET sent on this socket: a
  // RESPONSE with the request id and manager id of one. Such an answer echoes the values set
  // (a password among them), so it was dumped by its header only, as a SET is; whoever passes
  // it on sends it under a CSocketDumpHidden and clears its bytes once it is sent.
  bool fRcvAnswersSet() const { return m_bRcvTookSetAnswer; }

  // Peer's and own port of a descriptor in host byte order; -1 with the text set on failure.
  int fSGetClientPort(int l_nSocket);
  int fSGetLocalPort(int l_nSocket);

  // Message-file writer: offers one whole message. Sets *l_pnSocketMsgWriteFlag to 1 when it
  // took charge of the message (written to a file, or dropped because it is above 20 MiB);
  // leaves it alone when the message must go over the socket. 1 when a file was written.
  int fFileSendBytes(char* l_pstrSendData, int l_nSendDataSize, int* l_pnSocketMsgWriteFlag);
  // Message-file reader: mode 0 takes the header of the first waiting file of this session,
  // mode 1 the rest of that file, which is then deleted. 1 when the bytes were read, else 0.
  int fFileRcvBytes(char* l_pstrRcvBuf, int l_nRcvBufSize, int l_nFileRcvMode);
  // Message-file reader: deletes the files left for this session's peer port by an earlier
  // session on the same port. Call when a session is accepted, before reading from it.
  // Returns the number of files deleted.
  int fFileRcvClear();

 protected:
  // Code and text "[%d] %s" from an errno value.
  void fSetErrno(int err);
  // A message read from a socket-message file was refused or cut: logged, and 0 (only that
  // message is lost; the session goes on).
  int fRcvFileRefused();
  // Code and text (printf form).
  void fSetError(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Applies SO_RCVTIMEO and SO_SNDTIMEO from SOCKET_ALARM_TIME when that changed since the
  // last time. 1, or -1 when setsockopt failed (code and text set).
  int fApplyTimeouts();

  int m_nErrorCode;
  char m_strErrorMsg[256];
  int m_nSocketFd;
  int m_nSendBufSize;
  int m_nReceiveBufSize;
  int m_nFileRcvFlag;
  int m_nSocketFileSendSize;
  char m_strSocketFileMsgFile[512];
  char m_strLogMsg[1024];
  int m_nRcvCount;
  time_t m_nRcvOldTime;

 private:
  // Byte dump of a whole send or receive; hideBody 1 dumps the 22 header bytes only, 2
  // nothing (the body of a key exchange or a SET, which carries a key or a value to write).
  void fDumpBytes(const char* bytes, int count, int hideBody) const;
  int fRcvBody(char* l_pstrRcvBuf, int l_nRcvBufSize, int l_nReceived = 0);
  // Takes up to l_nCount bytes without waiting: those read ahead, then the socket's. The count
  // taken; *l_pnStatus 0 when the socket had nothing more, 1 at its end, 2 on an error (left
  // for the poll to report).
  int fTakeAhead(char* l_pstrRcvBuf, int l_nCount, int* l_pnStatus);
  void fRcvOverflowClean();
  // The last look at the message directory that found no file of this session: the
  // directory's identity and modification time then, and when (clock seam) the look was.
  // While the directory is unchanged the look is not repeated, for at most a second.
  // With the directory watch of the waiting loop (fgSocketMsgWatchFd), a look is trusted
  // for as long as the watch, polled since, reported no change.
  struct FileLook {
    bool valid = false;
    int socketFd = -1;
    bool byStat = false;  // dev, ino and mtime hold the directory then (its time settled)
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime = {0, 0};
    bool byWatch = false;  // the watch's counts then
    unsigned long long watchChanges = 0;
    unsigned long long watchPolls = 0;
    long long atUs = 0;
  };
  FileLook m_stFileLook;
  int fRcvHeaderCheck(CQapData* head);
  // A received header: checked (version, error status, length), logged, counted, dumped. 1,
  // or -1 with the error set and logged.
  int fRcvHeaderAccept(CQapData* head);
  // The end of a received message: bindings dumped, "Received data" logged.
  void fRcvMessageDone(CQapData* message, int total);
  // The start of a send: "SEND HEAD DATA" logged, the send-time byte stamped, the message
  // serialised and dumped in print mode; its bytes.
  char* fSendPrepare(CQapData* message, int total);
  // Session stream steps: takes in what the socket holds (*ended 1 at its end, 2 on an
  // error, 3 when a header was refused); checks a header that came in whole; hands out the
  // message at the front (1, or -1); records a failed send; forgets everything (a new or no
  // descriptor).
  void fRcvStreamRead(int* ended);
  int fRcvStreamHead();
  int fRcvStreamTake(CQapData** l_ppclQapData);
  int fSendFailed(int err);
  void fStreamReset();
  void fRcvDropFile();
  // Checks before a send or receive of count bytes: 0 (logged) for a count below 1, -1
  // (logged) without a socket, else 1 with the time-outs applied.
  int fIoReady(int count, const char* verb, const char* sizeName);
  // Peer's (peer 1) or own port of a descriptor; the two port getters.
  int fSGetPort(int l_nSocket, int peer);
  // A SET being sent goes on the list of SETs awaiting their answer. For a received header:
  // 1 when it is the answer to one on the list (which is then taken off), else 0.
  void fSetSent(const CQapData* message);
  int fSetAnswered(const CQapData* head);

  int m_nAppliedAlarmTime;  // SO_RCVTIMEO/SO_SNDTIMEO in force on the descriptor (-1: none)
  int m_nRcvPduType;        // PDU type of the header being received (-1 before one)
  int m_nRcvWaitMs;         // wait of the header read of the current fRcvData
  int m_nRcvFlags;          // D_RCV_* of the current fRcvData
  static constexpr int kRcvAheadSize = 4096;
  std::unique_ptr<char[]> m_pRcvAhead;  // bytes read ahead: m_nAheadLen of them from m_nAheadHead
  int m_nAheadHead = 0;
  int m_nAheadLen = 0;
  bool m_bRcvDrained = false;
  // The session stream's input: m_nInLen bytes from m_nInHead; m_nInTotal is the length of the
  // message at the front once its header is in (0 before); m_llInSinceUs when it last grew.
  std::vector<char> m_vIn;
  size_t m_nInHead = 0;
  int m_nInLen = 0;
  int m_nInTotal = 0;
  long long m_llInSinceUs = 0;
  // Its output: the bytes from m_nOutHead wait; m_llOutSinceUs when the socket last took
  // some (or the wait began); m_nOutFailed once a write failed (every later send fails).
  std::vector<char> m_vOut;
  size_t m_nOutHead = 0;
  long long m_llOutSinceUs = 0;
  int m_nOutFailed = 0;
  // The SETs sent whose answer has not come, oldest first: at most kSetsAwaitedMax of them (one
  // never answered is forgotten once that many were sent after it). m_bRcvSetAnswer: the
  // header received last answers one; m_bRcvTookSetAnswer: the message last handed out did.
  struct SetAwaited {
    unsigned int requestId;
    char managerId;
  };
  static constexpr size_t kSetsAwaitedMax = 64;
  std::vector<SetAwaited> m_vSetsAwaited;
  bool m_bRcvSetAnswer = false;
  bool m_bRcvTookSetAnswer = false;
};

// Deletes the message files "socket_data_<port>_*" waiting in the socket-message directory
// (the reader's files of one peer port). Returns how many were deleted.
int fgSocketMsgFileClear(int l_nPeerPort);
// Message-file reader: a watch on the socket-message directory (inotify) for the loop that
// waits on the sessions to poll with them (POLLIN); -1 when this process is not the reader,
// there is no directory setting, or the watch cannot be made (tried again a second later).
// Made on first use and kept while the setting names the same directory.
int fgSocketMsgWatchFd();
// After every poll that held the watch: its revents. Reads what the watch reported; the
// looks that found nothing are then repeated once the directory's entries changed.
void fgSocketMsgWatchPolled(short l_nRevents);
// Creates the socket-message directory with mode 0700 (the parents must exist); an existing
// directory is left alone. 1, or -1 with errno set.
int fgSocketMsgDirMake(const char* l_pstrPath);
