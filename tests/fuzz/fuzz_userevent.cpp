// Fuzz target: the user-event reader fed with datagrams cut from the input. Each datagram is a
// one-byte sender number, a one-byte length and that many bytes; the reader pairs headers and
// texts, refuses, expires, and every record it returns must carry a sound text.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "labors/filemon/UserEventDatagram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CUserEventReader reader;
  std::vector<UserEventAnswer> answers;
  long long now = 0;
  size_t at = 0;
  while (at + 2 <= size) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    from.sin_port = htons(static_cast<uint16_t>(1000 + data[at] % 80));
    // Lengths 0 to 254 as given; 255 stands for a 42-byte header.
    size_t len = data[at + 1] == 255 ? D_USEREVENT_HEADER_SIZE : data[at + 1];
    at += 2;
    if (len > size - at) len = size - at;
    std::vector<char> bytes(data + at, data + at + len);
    at += len;
    // Some datagrams claim to have been cut by the receive.
    const size_t whole = (len % 7 == 3) ? len + 5 : len;
    _ST_USEREVENT_INFO rec;
    answers.clear();
    const int got = reader.fFeed(bytes.data(), bytes.size(), whole, from, now, static_cast<int>(len & 1), &rec, &answers);
    if (got == 1 && (answers.empty() || answers.back().m_nResult != 1)) std::abort();
    if (got == 1 && rec.m_strEventMsg.size() > static_cast<size_t>(D_USEREVENT_TEXT_MAX) + 16) std::abort();
    if (reader.fPendingCount() > D_USEREVENT_PENDING_MAX) std::abort();
    now += 1000000;
  }
  return 0;
}
