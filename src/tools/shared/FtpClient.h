// A small FTP client: one control connection and passive-mode data connections, the commands
// to log in, store and retrieve files, list and change folders, and the upload and download of
// whole folder trees. Results are 1 for success and 0 for failure unless said otherwise; the
// last reply line (or the client's own error text) stays in the control record's response.
//
// Time limits are deadlines on CLOCK_MONOTONIC (through the clock seam): every call that waits
// for the peer polls in slices of at most a second until the deadline of its connection and
// then fails with the connection marked timed out. Nothing here uses signals; SIGPIPE cannot
// strike (sends use MSG_NOSIGNAL).
//
// Commands are built without a fixed cap. An argument holding a carriage return, a line feed
// or a NUL byte would let a value smuggle in a second command: the call fails before anything
// is sent. The password is never echoed, logged or kept.
#pragma once

#include <netinet/in.h>

#include <string>

// Size of the control and ASCII data buffers, and of the blocks a transfer moves.
constexpr int D_FTP_BUFSIZ = 8192;

// NetBuf::dir
constexpr int FTPLIB_CONTROL = 0;
constexpr int FTPLIB_READ = 1;
constexpr int FTPLIB_WRITE = 2;

// Kinds of FtpAccess and FtpXfer.
constexpr int FTPLIB_DIR = 1;          // NLST
constexpr int FTPLIB_DIR_VERBOSE = 2;  // LIST
constexpr int FTPLIB_FILE_READ = 3;    // RETR
constexpr int FTPLIB_FILE_WRITE = 4;   // STOR

// Transfer types.
constexpr char FTPLIB_ASCII = 'A';
constexpr char FTPLIB_IMAGE = 'I';

// One connection, control or data. Owned by whoever opened it (FtpConnect: until FtpQuit or
// FtpRelease; FtpAccess: until FtpClose). One thread at a time.
struct NetBuf {
  char* cput = nullptr;   // where the next received bytes go, inside buf
  char* cget = nullptr;   // where the next line is taken, inside buf
  int handle = 0;         // the socket, 0 when closed
  int cavail = 0;         // received bytes not yet taken
  int cleft = 0;          // free space after cput
  char* buf = nullptr;    // D_FTP_BUFSIZ bytes: control and ASCII data connections; null for image data
  int dir = FTPLIB_CONTROL;
  char response[256] = "";  // last reply line (control), or the client's error text
  NetBuf* ctrl = nullptr;   // a data connection's control connection
  long long deadlineUs = 0; // fgClockMonoUs() value after which waits fail; 0: none
  int timedOut = 0;         // 1 once a wait of this connection (or of its data connection) ran out
  char lastOut = 0;         // ASCII writing: the last byte handed over, so a CR LF split between
                            // two writes is not doubled
};

// Above 1 every reply line is echoed to standard error, above 2 every command too (the
// password as "PASS ****").
extern int ftplib_debug;
// Byte count and time-out flag of the listing calls that have no parameters for them.
extern unsigned long long g_ulTransSize;
extern int g_nTimeoutFlag;

// Does nothing (kept for callers that initialise the library).
void FtpInit();

// The last reply line of a control connection; null for a data connection or null.
const char* FtpLastResponse(NetBuf* nControl);

// The server of a host text: "name" (port of the "ftp" service), "name:port" with a decimal
// port 1 to 65535, or "name:service" looked up for tcp. The name is a dotted IPv4 address or a
// host name to resolve, resolution bounded by deadlineUs (0: none). 1 with *out set; 0 with
// the reason in *error.
int FtpResolve(const char* host, long long deadlineUs, struct sockaddr_in* out, std::string* error);

// Connects to the host text (FtpResolve) and reads the greeting, which must begin with '2'.
// Every wait, the name lookup included, ends at deadlineUs (0: none). Returns the control
// record, or null (the reason on standard error; nothing is left open).
NetBuf* FtpConnect(const char* host, long long deadlineUs = 0);

// Sets the deadline of the control connection and of data connections opened after it.
void FtpSetDeadline(NetBuf* nControl, long long deadlineUs);
// 1 when a wait of the connection or of one of its data connections ran out, else 0.
int FtpTimedOut(const NetBuf* nControl);

// Closes the control connection without a QUIT and frees the record (what the end of a process
// does to it). Null is ignored.
void FtpRelease(NetBuf* nControl);

// Reads one line (control and reading connections only, else -1) into buf, at most max - 1
// bytes and a NUL, up to and including its line feed; a line ending in CR LF is stored ending
// in LF. Returns the bytes stored (a longer line is continued by the next call), the bytes
// gathered so far when the peer closed (0 at the end), or -1 on a read error or time-out.
int readline(char* buf, int max, NetBuf* ctl);

// Writes len bytes on an ASCII writing connection, every LF that does not follow a CR as CR LF,
// gathered in its buffer and sent whenever it fills and at the end. Returns len, or -1 when a
// send failed or timed out ("write(n) returned %d, errno = %d" on standard output).
int writeline(const char* buf, int len, NetBuf* nData);

// Reads one reply into response (a multi-line reply "xyz-" up to its "xyz " line, whose text
// stays; longer lines are read to their end and cut). 1 when it begins with c.
int readresp(char c, NetBuf* nControl);

// Sends the command and CR LF on the control connection and reads the reply. 1 when the reply
// begins with expected; 0 when it does not, when the command holds CR, LF or NUL (nothing
// sent), on a send failure or a time-out.
int FtpSendCmd(const std::string& cmd, char expected, NetBuf* nControl);

// "USER user", expecting 3 (a 2xx answer logs in without a password), then "PASS password"
// expecting 2. 1 when logged in.
int FtpLogin(const char* user, const char* pass, NetBuf* nControl);

// Reads a PASV reply: the text after its "(" as six decimal numbers, each 0 to 255, separated
// by commas: the address into addr and the port (first * 256 + second) into *port. 1, or 0
// when the reply has no such list or the port is 0.
int FtpParsePasv(const char* reply, unsigned char addr[4], int* port);

// Opens a data connection for a kind (FTPLIB_DIR, FTPLIB_DIR_VERBOSE, FTPLIB_FILE_READ,
// FTPLIB_FILE_WRITE) and type ('A' or 'I'): TYPE, PASV, the connect and the transfer command
// (with the path after a blank), which must be answered with a 1xx reply. The data connection
// always goes to the control connection's peer, at the port of the PASV reply; another address
// in the reply is reported and logged, never followed. 1 with *nData open, 0 otherwise.
int FtpAccess(const char* path, int kind, char type, NetBuf* nControl, NetBuf** nData);

// Writes len bytes on a writing data connection: through writeline for ASCII, otherwise in a
// loop until all has gone. Returns the bytes written (short only when a send failed or timed
// out), 0 for a connection that does not write.
int FtpWrite(const void* buf, int len, NetBuf* nData);

// Reads from a reading data connection: one line (readline) for ASCII, else what one read
// brings, up to max. Returns the bytes, 0 at the end, -1 on a failure or time-out; 0 for a
// connection that does not read.
int FtpRead(void* buf, int max, NetBuf* nData);

// Shuts down and closes a data connection and frees its record. 1; 0 for a control connection.
int FtpClose(NetBuf* nData);

// One transfer: the local file (null: standard input when storing, standard output otherwise)
// is read in D_FTP_BUFSIZ blocks for FTPLIB_FILE_WRITE and written otherwise (created or
// emptied, never through a symbolic link); the data connection is opened by FtpAccess; then the
// final reply must begin with '2'. *bytes counts the bytes moved. The transfer stops when
// *timeoutFlag is 1 (it becomes 1 when the connection's deadline passes). 1 on success.
int FtpXfer(const char* localfile, const char* path, NetBuf* nControl, int kind, char type, unsigned long long* bytes,
            int* timeoutFlag);
// Storing and retrieving (FtpXfer with FTPLIB_FILE_WRITE and FTPLIB_FILE_READ).
int FtpPut(const char* localfile, const char* path, char type, NetBuf* nControl, unsigned long long* bytes,
           int* timeoutFlag);
int FtpGet(const char* localfile, const char* path, char type, NetBuf* nControl, unsigned long long* bytes,
           int* timeoutFlag);

// As FtpXfer without byte count and time-out flag; for the reading kinds *count becomes the
// lines (ASCII) or blocks (image) received. list is not read.
int FtpXfer2(void* list, const char* localfile, const char* path, NetBuf* nControl, int kind, char type, int* count);

// Listings in ASCII type into a local file (standard output when null): names (NLST) or full
// lines (LIST). The first pair counts bytes into g_ulTransSize and stops on g_nTimeoutFlag;
// the second counts lines into *count.
int FtpNlst(const char* outputfile, const char* path, NetBuf* nControl);
int FtpDir(const char* outputfile, const char* path, NetBuf* nControl);
int FtpNlst2(void* list, int* count, const char* outputfile, const char* path, NetBuf* nControl);
int FtpDir2(void* list, int* count, const char* outputfile, const char* path, NetBuf* nControl);

// Single commands: SITE, MKD, CWD, RMD and DELE expecting 2; RNFR expecting 3 then RNTO
// expecting 2; "PASSIVE" expecting 2.
int FtpSite(const char* cmd, NetBuf* nControl);
int FtpMkdir(const char* path, NetBuf* nControl);
int FtpChdir(const char* path, NetBuf* nControl);
int FtpRmdir(const char* path, NetBuf* nControl);
int FtpRename(const char* src, const char* dst, NetBuf* nControl);
int FtpDelete(const char* fnm, NetBuf* nControl);
int FtpPassive(NetBuf* nControl);
// "QUIT" expecting 2, then the connection is closed and its record freed whatever the reply.
// 0 for a data connection (left alone).
int FtpQuit(NetBuf* nControl);

// Uploads the local folder tree into the remote folder, which must exist: every sub-folder is
// made (MKD) and sent recursively, every regular file stored in image type under "%s/%s";
// symbolic links and other entries are passed over. *total adds the bytes sent. A failed MKD
// or store, or a set *timeoutFlag, ends the call with 0 (the reason on standard output).
int FtpPutDir(const char* localDir, const char* remoteDir, NetBuf* nControl, unsigned long long* total,
              int* timeoutFlag);

// Downloads the remote folder tree into the local folder: the LIST of the remote folder goes
// through the file ".dir_list" of the local folder; of each listed line the last blank-separated
// word is the name ("." and "..", names holding "/" and lines beginning with "." are passed
// over); a line beginning with 'd' makes the local folder (mode 0700) and recurses, any other
// is retrieved in image type. *total adds the bytes received. A failed retrieve ends the call
// with 0.
int FtpGetDir(const char* remoteDir, const char* localDir, NetBuf* nControl, unsigned long long* total,
              int* timeoutFlag);
