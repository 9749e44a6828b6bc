// The file-transfer framing (an 8-byte big-endian header of code, transfer id and length before
// every message) and the session the two transfer clients xferrecv and xfersend share: their
// log file, settings, signals, and the connection with its time limits.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

constexpr int kXferHeaderSize = 8;
// Message codes.
constexpr int kXferStartSend = 1;  // xfersend is about to send
constexpr int kXferStartRecv = 2;  // xferrecv is ready to receive
constexpr int kXferFirst = 3;      // first data packet of a longer file
constexpr int kXferMiddle = 4;     // a middle data packet; with length 0: the client's file failed
constexpr int kXferLast = 5;       // the last data packet, or the only one
constexpr int kXferEnd = 6;        // end of the transfer
// Time limits: the connect, and each read or send of a message.
constexpr int kXferConnectMs = 2000;
constexpr int kXferIoMs = 5000;
// Bytes of one data packet: the length field is 16 bits and a packet carries at least one.
constexpr long kXferMaxPacket = 65535;

// Writes the 8 header bytes.
void fSetHeader(unsigned char* buf, int code, int tsid, int length);
// Reads them back (code and length unsigned).
void fgXferGetHeader(const unsigned char* buf, int* code, int* tsid, int* length);

// Installs the clients' signal handling: SIGHUP, SIGTTIN, SIGTTOU, SIGTSTP, SIGPIPE, SIGUSR1 and
// SIGUSR2 are only noted (the session logs them from its loop); SIGSEGV and SIGBUS write a line
// to standard error and end the process with 128 + the signal.
void fgXferSignalSetup(const char* program);

// The arguments both clients take: server, port, packets between pauses, pause, transfer id,
// transfer size, and the file's full name (at its own place in each client's list).
struct XferArgs {
  const char* ip = nullptr;
  int port = 0;
  int count = 0;
  long pauseUs = 0;
  int tsid = 0;
  long packet = 0;
  const char* full = nullptr;
};

// One transfer client's run: owns the log descriptor and the socket. Single-threaded.
class CXferSession {
 public:
  // dir: the working directory the client's relative files are taken from ("." in the
  // programs); program: "xferrecv" or "xfersend".
  CXferSession(std::string dir, const char* program);
  ~CXferSession();
  CXferSession(const CXferSession&) = delete;
  CXferSession& operator=(const CXferSession&) = delete;

  // dir + "/" + relative.
  std::string fPath(const std::string& relative) const;
  // Opens "./file/<program>_<tsid>.log" for appending (created 0644). Returns 1, or -1 with
  // "fopen failed[%s]\n" on standard error.
  int fOpenLog(int tsid);
  // Writes one whole log line (printf format), after the lines of signals noted since the last.
  void fLog(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // The start every client makes: the log of the transfer id (argv[5]), "Recv start\n" or
  // "Send start\n" and one line per argument (labels: its formats), the usage lines (usageLog
  // to the log, usageErr to standard error, %s the program) when fewer than needed arguments
  // came; then the common arguments into *args (the full name from argv[fullIndex]), refusing
  // a transfer size outside 1 to 65535, a full name that is not an absolute path of a file and
  // the IPv6 setting, each with a log line. Returns 1 to go on, 0 to end with status 0 (nothing
  // connected), -1 to end with status 1 (usage).
  int fStart(int argc, char** argv, const char* const* labels, int needed, const char* usageLog,
             const char* usageErr, int fullIndex, XferArgs* args);
  // SOCKET_IPV6_FLAG of "../conf/TAVAgent.conf": the first line holding the key and ending in a
  // line feed gives it; 0 when the file or the key is missing (logged).
  int fGetIPv6Flag();
  // Creates the TCP socket and connects to ip:port within the connect limit. Returns 1, or -1
  // after the log line (nothing was sent).
  int fConnect(const char* ip, int port);
  // Sends all n bytes within the limit. Returns 1; 0 when the peer took nothing or the send
  // failed (logged); -1 when the limit ran out (fExpired() then holds).
  int fSendAll(const void* buf, size_t n);
  // Sends a header-only message. The same values as fSendAll.
  int fSendHeader(int code, int tsid, int length);
  // Reads until n bytes have arrived, each wait within the limit. Returns the bytes read; a
  // read that ends or fails is logged "recv failed[%s]\n"; an expired wait sets fExpired().
  size_t fRcvBytes(void* buf, size_t n);
  // Closes the connection (no-op when none).
  void fClose();
  bool fExpired() const { return m_bExpired; }
  // Creates the empty check file rel (1) or removes it (0).
  void fCheckFile(const std::string& rel, bool present) const;

 private:
  // Waits for events on the socket until the deadline; 1 ready, 0 expired, -1 error.
  int fWait(short events, long long deadlineUs);
  void fLogSignals();

  std::string m_strDir;
  const char* m_strProgram;
  int m_nLogFd = -1;
  int m_nSocketFd = -1;
  bool m_bExpired = false;
};

// Parses a transfer size argument: the value when it is a whole number within 1 to 65535,
// else -1.
long fgXferPacketSize(const char* arg);
// True when name is an absolute path whose last part is not empty.
bool fgXferFullNameOk(const char* name);
