// Helpers shared by the TCP manager unit's sources: session names for log lines, key
// comparison, and the checks of a key-exchange packet.
#pragma once

#include <cstddef>

struct ST_TCPSESSION_LNKLST_;

// "INDEX:%d, PROCESS-ID:%d, IP:%s, PORT:%d" of a session: what log lines name a session by.
// Never the key.
class CSessionTag {
 public:
  explicit CSessionTag(const ST_TCPSESSION_LNKLST_* session);
  const char* c_str() const { return m_strText; }

 private:
  char m_strText[128];
};

// 1 when both keys are present and equal; the time taken does not depend on where they differ.
int fgKeyEqual(const char* a, const char* b);

// 1 when the connection on fd is over: the peer closed it (end of input, even with unread
// data before it), it broke (error, reset), or there is no descriptor. 0 while it stands.
// Looks without waiting.
int fgSocketGone(int fd);

class CQapData;

// The checks both sides make of a key-exchange packet after their own version (and request
// id) checks: PDU type 2, one binding, an OCTET_STRING of at least one byte. 1 with the key
// text in a new heap copy in *key (the caller frees it); -1 with the fault logged.
int fgAuthPacketKey(CQapData* packet, char** key);

// Frees a session record held outside any list, with its key and socket; *record becomes
// null (nothing for null).
void fgFreeSessionRecord(ST_TCPSESSION_LNKLST_** record);

// A copy of text in heap memory (the caller frees it), or null.
char* fgDupText(const char* text);
// Copies text into a fixed field of size bytes, cut to fit and always ended.
void fgCopyField(char* field, size_t size, const char* text);
