// Memory of large messages: glibc keeps freed heap for reuse (and once a large block is freed
// it serves blocks of that size from the heap rather than from their own mappings), so a
// process that handled one message of many MiB would go on holding that memory. The session
// stream notes every message of D_SOCKET_LARGE_MESSAGE bytes or more that it takes in or
// sends, and every buffer that large it gives back; the loop gives free memory back to the
// system once a pass is over (the message and its answer freed by then).
#pragma once

#include <cstddef>

// A message or stream buffer this large is followed by a give-back.
constexpr size_t D_SOCKET_LARGE_MESSAGE = 4 << 20;

// Notes a message or buffer of l_nBytes that was received, sent or given back (only sizes of
// D_SOCKET_LARGE_MESSAGE or more count). Any thread.
void fgSocketNoteSize(size_t l_nBytes);
// 1 when something large was noted since the last call and free heap memory was handed back
// to the system (malloc_trim), 0 otherwise. Called by one thread, once a pass is over.
int fgSocketGiveBackMemory();
