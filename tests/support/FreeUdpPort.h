// A UDP port for a test's own use.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A UDP port for a test's own use.
#pragma once

#include "support/FreePort.h"

// A UDP port of 127.0.0.1 held for this test (see FreeLoopbackPort).
inline int FreeUdpPort() { return FreeLoopbackPort(SOCK_DGRAM); }
