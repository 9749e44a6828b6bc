// Keypost: tells the update server this host's master agent key in one short TCP message,
// "<key> AGENT", read with the server's address from MasterAgent.conf.
#pragma once

// What the program reads of its configuration file. Texts are cut to their width less one.
struct ST_KEYPOST_CONF {
  char m_strIP[64];    // AUTO_UPGRADE_IP
  int m_nPort;         // AUTO_UPGRADE_PORT, taken as a 16-bit port
  char m_strKey[128];  // MASTER_AGENT_KEY
};

// Reads file: a line (its first 255 characters) counts for a key when it begins with the key;
// the value follows the first run of "=", less a trailing "\n" or "\r\n" when one is there;
// later lines win. Returns 1, or -1 when the file can't be opened.
int fgKeypostRead(const char* file, ST_KEYPOST_CONF* conf);

// The program: Keypost <conf>. Another argument count prints "usage2 error" and ends with 0;
// an unreadable file, an address that is not dotted IPv4 or a failed connect ends with 255;
// the key sent ends with 1. A 2-second alarm, never cancelled and without a handler, ends a
// connect or send that takes longer.
int fgKeypostMain(int argc, char** argv);
