// Helpers shared by the TCP manager unit's sources: session names for log lines, key
// comparison, and the non-blocking look for a complete request on an accepted connection.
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

// Looks, without blocking, whether a whole QAP message waits on the descriptor. 1 when it can
// be read without waiting (or when the connection is closed or broken, so the read reports
// that at once), 0 when it has not all arrived yet.
int fgMessageReady(int fd);

class CQapData;

// The checks both sides make of a key-exchange packet after their own version (and request
// id) checks: PDU type 2, one binding, an OCTET_STRING of at least one byte. 1 with the key
// text in a new heap copy in *key (the caller frees it); -1 with the fault logged.
int fgAuthPacketKey(CQapData* packet, char** key);

// A copy of text in heap memory (the caller frees it), or null.
char* fgDupText(const char* text);
// Copies text into a fixed field of size bytes, cut to fit and always ended.
void fgCopyField(char* field, size_t size, const char* text);
