// Process-wide settings of the QAP sockets and of the socket-message files. Each agent's
// settings loader writes them once at start, before any socket exists; afterwards they are
// only read.
#pragma once

// SOCKET_LOW_SBUF_SIZE / SOCKET_LOW_RBUF_SIZE: the least send and receive buffer sizes of new
// socket objects. Above 0 a buffer the system makes smaller is raised to the size, a larger
// one is left to the system; -1 leaves the system's size; any other value gives 10240.
extern int g_nLowSendBufSize;
extern int g_nLowRcvBufSize;
// SOCKET_SEND_MAX_SIZE: most bytes handed to one send call.
extern int g_nSendMaxBytes;
// SOCKET_RECV_BUF_SIZE (or SOCKET_RECV_MAX_SIZE): most bytes asked of one recv call.
extern int g_nRcvMaxBytes;
// SOCKET_SEND_TRY_COUNT: send calls allowed per message; below 20 counts as 20.
extern int g_nSendTryCount;
// SOCKET_FILE_SEND_SIZE: messages of this many bytes or more are offered to the message files.
extern int g_nSocketFileSendSize;
// SOCKET_ALARM_TIME: seconds one send or recv call may block (0 or less: unbounded).
extern int g_nSocketAlarmTime;
// SOCKET_IPV6_FLAG: 1 asks for an IPv6 mode, which is refused (no socket is created).
extern int g_nIPv6Flag;
// Seconds within which a session's peer that is gone without a word (a link down, a host
// switched off) is found: data it does not acknowledge for this long fails the connection
// (TCP_USER_TIMEOUT), and an idle connection is probed from half of it on (keep-alive).
// 300 by default; the master agent lowers it to its alive-check interval. 0 or less leaves
// the system's times.
extern int g_nSocketDeadTime;

// Role in the socket-message files: 'w' the module agent (writes them), 'r' the master agent
// (reads them); any other value takes no part.
extern char g_chSocketMode;
// The socket-message directory, up to 511 characters; empty: no message files.
extern char g_pstrSocketMsgPath[512];

// Largest total length of one QAP message that is sent or accepted (20 MiB).
constexpr int D_QAP_MAX_MESSAGE = 20 * 1048576;
// Most bytes that may wait in a session's output for a peer that does not read (one message
// of the largest size always fits).
constexpr int D_SOCKET_OUT_MAX = D_QAP_MAX_MESSAGE;
// Seconds a connect may take.
constexpr int D_SOCKET_CONNECT_TIME = 5;
// Milliseconds a receive waits for the first byte of a header or of a body.
constexpr int D_SOCKET_RCV_POLL_MS = 200;
// Milliseconds the listening socket waits for a pending connection.
constexpr int D_SOCKET_LISTEN_POLL_MS = 20;
