// The installation's key-derivation constant for protected values and the per-message key
// derived from it. The constant lives in a file that the agents' settings name
// (PACKET_ENCRYPTION_KEY_FILE); it is never compiled in, logged or printed.
#pragma once

#include <cstddef>

// Name of the setting (TAVAgent.conf, MasterAgent.conf) that names the constant's file.
#define D_PACKET_KEY_FILE_SETTING "PACKET_ENCRYPTION_KEY_FILE"

// Length of the constant in bytes and of a derived key.
constexpr int D_PACKET_KEY_CONST_LEN = 8;
constexpr int D_PACKET_KEY_LEN = 32;

// Loads the constant from `path`: a regular file (not a symbolic link) owned by the
// effective user, closed to group and others (mode 0600 or stricter), holding exactly 16
// hexadecimal digits, optionally surrounded by blanks and line ends.
// Returns 1 when loaded; 0 when path is null or empty (nothing configured; any constant held
// before is dropped); -1 on any error, with "[%d] %s" (errno) or "[-1] ..." in errText
// (never the file's content), and no constant held afterwards.
// Called by the agents' settings loaders at start, before threads protect values.
int fgPacketKeyLoad(const char* path, char* errText, size_t errSize);

// Installs the constant from 8 bytes (the loader's last step; tests and tools give their own).
void fgPacketKeySet(const unsigned char* constant);
// Drops the constant (the held bytes are wiped).
void fgPacketKeyClear();
// 1 when a constant is held, else 0.
int fgPacketKeyLoaded();

// The 32-byte key of a message time: the time's four bytes at positions 0, 8, 16 and 31 of
// a zero block, the constant XORed in at i, i+4, ..., i+24 for each of its bytes i, then the
// SHA-256 digest of the block. Returns 1; 0 for time 0 (such a message has no key); -1 when
// no constant is held or the digest fails. key is left untouched unless 1 is returned.
int fgPacketKeyDerive(unsigned int time, unsigned char* key);
