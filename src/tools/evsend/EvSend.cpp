// evsend: argument parsing, the datagram pair and the wait for the answer.
#include "tools/evsend/EvSend.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/Clock.h"

namespace evsend {
int g_nSocketFd = -1;
struct sockaddr_in g_stClientAddr;
socklen_t g_nClientAddrLen = sizeof(g_stClientAddr);
}  // namespace evsend

using evsend::g_nClientAddrLen;
using evsend::g_nSocketFd;
using evsend::g_stClientAddr;

namespace {

constexpr int kSendTries = 20;
constexpr int kRespTries = 20;
constexpr int kSendLimitMs = 5000;
constexpr int kRespPollMs = 200;
const char kPhoneTail[] = "|ZARV_PHONE_LIST:";
const char kNodeTail[] = "|ZARV_NODEID:";

// Waits until fd is writable within the limit: 1, 0 expired, -1 error.
int WaitWritable(int fd, int limitMs) {
  const long long deadline = fgClockMonoUs() + limitMs * 1000LL;
  for (;;) {
    const long long left = deadline - fgClockMonoUs();
    if (left <= 0) return 0;
    struct pollfd p {fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, static_cast<int>((left + 999) / 1000));
    if (r > 0) return 1;
    if (r < 0 && errno != EINTR) return -1;
  }
}

void PutInt(unsigned char* at, int32_t v) { std::memcpy(at, &v, sizeof v); }
int32_t GetInt(const unsigned char* at) {
  int32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

}  // namespace

void gfPrintUsage(const char* p) {
  std::fprintf(stderr, "\nUsage : %s [-port <port-no>] <event-id> <fault-no> <event-message> [-phone=<\"phone-no1|...|phone-noN\">]\n", p);
  std::fprintf(stderr, "        ex1) %s -port 21104 evsend1 3 \"service error.\"\n", p);
  std::fprintf(stderr, "        ex2) %s evsend1 3 \"service error.\"\n", p);
  std::fprintf(stderr, "        ex3) %s evsend1 3 \"service error.\" -phone=\"0101234567|0109876543\"\n\n", p);
  std::fputs("        [-port <port-no>] : agent-user event listen udp port\n"
             "                            <AgentInstall path>/TAVAgent.conf\n"
             "                            -> [USEREVENT_UDP_PORT=21004]\n"
             "                            default port = 21004\n"
             "        <event-id>        : event identity(max length=30 Bytes)\n"
             "        <fault-no>        : <event-message> fault grade\n"
             "                            0 - Normal, 1 - Info,     2 - Minor\n"
             "                            3 - Major,  4 - Critical, 5 - Down\n"
             "        <event-message>   : event message(max length=1000 Bytes)\n"
             "        <phone-noN>       : phone number(max phone number=100 cnts)\n"
             "        [-nodeid]         : event source node id\n",
             stderr);
}

int gfParseArgs(int argc, char** argv, EvSendArgs* out) {
  if (argc < 3) {
    gfPrintUsage(argv[0]);
    return 0;
  }
  int counter = 0;
  int words = 0;
  bool cut = false;
  for (int i = 1; i < argc && !cut; ++i) {
    const char* a = argv[i];
    const bool last = i == argc - 1;
    if (std::strncmp(a, "-port", 5) == 0) {
      if (last) {
        std::fputs("input port argument error!!\n", stderr);
        gfPrintUsage(argv[0]);
        return 0;
      }
      out->port = std::atoi(argv[++i]);
      continue;
    }
    if (std::strncmp(a, "-phone=", 7) == 0) {
      out->phone = a + 7;
      std::fprintf(stderr, "phone list : %s\n", out->phone.c_str());
      if (last) ++counter;
      continue;
    }
    if (std::strncmp(a, "-nodeid=", 8) == 0) {
      out->nodeId = a + 8;
      std::fprintf(stderr, "NodeID : %s\n", out->nodeId.c_str());
      if (last) ++counter;
      continue;
    }
    if (counter == 0) {
      if (std::strlen(a) > static_cast<size_t>(kEvIdSize)) {
        std::fputs("input <event-id> error[max length = 30 Bytes].\n", stderr);
        gfPrintUsage(argv[0]);
        return 0;
      }
      out->id = a;
      counter = 1;
    } else if (counter == 1) {
      out->level = std::atoi(a);
      if (out->level < 0 || out->level > 5) {
        std::fputs("input <fault-no> error[0-5].\n", stderr);
        gfPrintUsage(argv[0]);
        return 0;
      }
      counter = 2;
    } else {
      if (words++ > 0) out->message += ' ';
      out->message += a;
      if (out->message.size() > kEvMaxMessage) {
        // The cut event is still sent; the arguments after this word are not read.
        std::fputs("warning : input <event-message> max length over[max length = 1000 Bytes].\n", stderr);
        out->message.resize(kEvMaxMessage);
        cut = true;
        counter = 3;
      } else if (last) {
        ++counter;
      }
    }
  }
  if (counter != 3) {
    gfPrintUsage(argv[0]);
    return 0;
  }
  if (out->phone.size() > kEvMaxPhone) {
    std::fprintf(stderr, "input phone list error[max length = %zu Bytes].\n", kEvMaxPhone);
    return 0;
  }
  if (out->nodeId.size() > kEvMaxNodeId) {
    std::fprintf(stderr, "input node id error[max length = %zu Bytes].\n", kEvMaxNodeId);
    return 0;
  }
  return 1;
}

int gfSetPort(int port) {
  if (port <= 0 || port > 65535) {
    std::fprintf(stderr, "user event udp port(%d) is not setting.\n", port);
    return -1;
  }
  g_nSocketFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (g_nSocketFd < 0) {
    std::fprintf(stderr, "socket creat fail : %s", std::strerror(errno));
    g_nSocketFd = -1;
    return -1;
  }
  std::memset(&g_stClientAddr, 0, sizeof g_stClientAddr);
  g_stClientAddr.sin_family = AF_INET;
  g_stClientAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  g_stClientAddr.sin_port = htons(static_cast<uint16_t>(port));
  g_nClientAddrLen = sizeof g_stClientAddr;
  if (::connect(g_nSocketFd, reinterpret_cast<sockaddr*>(&g_stClientAddr), g_nClientAddrLen) != 0) {
    std::fprintf(stderr, "socket connect fail : %s\n", std::strerror(errno));
    gfCloseSocket();
    return -1;
  }
  return 1;
}

std::string gfEventText(const std::string& message, const std::string& phone, const std::string& nodeId) {
  std::string text = message;
  if (!phone.empty()) text.append(kPhoneTail).append(phone);
  if (!nodeId.empty()) text.append(kNodeTail).append(nodeId);
  return text;
}

int gfDataSend(const char* id, int level, const std::string& text) {
  if (g_nSocketFd <= 0) {
    std::fprintf(stderr, "send fail : socket fd(%d) error", g_nSocketFd);
    return -1;
  }
  std::vector<unsigned char> buf(kEvHeadSize + text.size());
  PutInt(&buf[0], kEvHeadMarker);
  PutInt(&buf[4], static_cast<int32_t>(text.size()));
  // The id field holds up to 30 bytes; one of exactly 30 has no terminator.
  std::strncpy(reinterpret_cast<char*>(&buf[8]), id, kEvIdSize);
  PutInt(&buf[38], level);
  if (!text.empty()) std::memcpy(&buf[kEvHeadSize], text.data(), text.size());
  size_t sent = 0;
  int tries = 0;
  int err = 0;
  while (sent < buf.size() && tries < kSendTries) {
    ++tries;
    const size_t end = sent < static_cast<size_t>(kEvHeadSize) ? kEvHeadSize : buf.size();
    const int w = WaitWritable(g_nSocketFd, kSendLimitMs);
    const ssize_t r = w > 0 ? ::send(g_nSocketFd, &buf[sent], end - sent, MSG_NOSIGNAL) : -1;
    if (r <= 0) {
      err = w == 0 ? ETIMEDOUT : errno;
      break;
    }
    sent += static_cast<size_t>(r);
  }
  if (sent == buf.size()) return static_cast<int>(sent);
  if (tries < kSendTries) {
    std::fprintf(stderr, "send fail(sendto call error) : %s\n", std::strerror(err));
  } else {
    std::fputs("send fail : send try count over\n", stderr);
  }
  return -1;
}

int gfRcvResp(int expectedLength, int* result) {
  if (g_nSocketFd <= 0) {
    std::fprintf(stderr, "resp receive fail : socket fd(%d) error\n", g_nSocketFd);
    return -1;
  }
  struct pollfd p {g_nSocketFd, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, kRespPollMs);
  } while (r < 0 && errno == EINTR);
  if (r <= 0 || p.revents != POLLIN) {
    // An error queued on the connected socket (nobody at the port) is taken off with it.
    if (r > 0) (void)::recv(g_nSocketFd, nullptr, 0, MSG_DONTWAIT);
    return 0;
  }
  unsigned char resp[kEvRespSize];
  const ssize_t n = ::recv(g_nSocketFd, resp, sizeof resp, MSG_DONTWAIT);
  if (n != kEvRespSize || GetInt(resp) != kEvRespMarker || GetInt(resp + 4) != expectedLength) return 0;
  *result = GetInt(resp + 8);
  return 1;
}

int gfCloseSocket() {
  if (g_nSocketFd > 0) ::close(g_nSocketFd);
  g_nSocketFd = -1;
  return 1;
}

int gfEvSendRun(int argc, char** argv) {
  EvSendArgs args;
  if (gfParseArgs(argc, argv, &args) != 1) return 0;
  if (gfSetPort(args.port) != 1) return 0;
  const std::string text = gfEventText(args.message, args.phone, args.nodeId);
  if (gfDataSend(args.id.c_str(), args.level, text) < 0) {
    gfCloseSocket();
    return 0;
  }
  for (int attempt = 0; attempt < kRespTries; ++attempt) {
    int result = 0;
    if (gfRcvResp(static_cast<int>(text.size()), &result) != 1) continue;
    gfCloseSocket();
    if (result == 1) {
      std::fputs("event message send success.\n", stderr);
      return 1;
    }
    std::fprintf(stderr, "event message send fail (resp value=%d).\n", result);
    return 0;
  }
  std::fputs("response packet receive time out. phone version\n", stderr);
  gfCloseSocket();
  return 0;
}
