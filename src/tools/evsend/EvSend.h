// evsend: hands one user event to the monitoring agent's user-event port on 127.0.0.1 and waits
// for its answer. The user-event datagram: a 42-byte head (marker, text length, 30-byte event
// id, fault level; 32-bit host-order integers) and then the text, as two datagrams.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

constexpr int32_t kEvHeadMarker = 0x0F0F0F0F;
constexpr int32_t kEvRespMarker = 0x0FFF0F0F;
constexpr int kEvHeadSize = 42;
constexpr int kEvIdSize = 30;
constexpr int kEvRespSize = 12;
constexpr int kEvDefaultPort = 21004;
constexpr size_t kEvMaxMessage = 1000;
constexpr size_t kEvMaxPhone = 5119;
constexpr size_t kEvMaxNodeId = 149;

// The socket and the destination (127.0.0.1 and the port). Touched by the one thread only;
// in a namespace of their own, as other programs' state has the same names.
namespace evsend {
extern int g_nSocketFd;
extern struct sockaddr_in g_stClientAddr;
extern socklen_t g_nClientAddrLen;
}  // namespace evsend

// What the command line asks for.
struct EvSendArgs {
  int port = kEvDefaultPort;
  std::string id;
  int level = 0;
  std::string message;
  std::string phone;
  std::string nodeId;
};

// Parses the command line (argv[0] the program). Returns 1 when an event is to be sent; 0 when
// the run ends here with exit status 0 (its lines, usage included, already on standard error).
int gfParseArgs(int argc, char** argv, EvSendArgs* out);
// Prints the usage text with the program name.
void gfPrintUsage(const char* program);
// Checks the port and opens a UDP socket connected to 127.0.0.1:port, so that only that
// address's answers are read. Returns 1, or -1 after its line.
int gfSetPort(int port);
// The text of the event: the message, then the phone tail and the node id tail when given.
std::string gfEventText(const std::string& message, const std::string& phone, const std::string& nodeId);
// Sends the head and the text (the head alone when the text is empty), each send bounded to 5
// seconds, at most 20 sends. Returns the bytes sent, or -1 after its line.
int gfDataSend(const char* id, int level, const std::string& text);
// Waits once (200 ms) for an answer with the marker and the expected length echo. Returns 1
// with the answer's result field in *result (1: the event was taken); 0 when no such answer
// came in this attempt; -1 without a socket (line printed).
int gfRcvResp(int expectedLength, int* result);
// Closes the socket when it is open. Returns 1.
int gfCloseSocket();
// The whole run. Returns the exit status: 1 when the receiver confirmed the event, else 0.
int gfEvSendRun(int argc, char** argv);
