// Rows of the socket table: one netstat line of the socket script, or one line of the kernel's
// /proc/net/{tcp,tcp6,udp,udp6}, turned into a table row by pure functions.
#pragma once

#include <string>

// The state name of a kernel TCP state code: 1 "ESTABLISHED" ... 11 "CLOSING"; 0 and codes
// outside 1..11 give the empty text. Never null.
const char* fgTcpStateName(int code);

// Appends to out the row of one line of `netstat -antu` output: the row separator, then
// INDEX (index), PROTOCOL, LOCAL_IP, LOCAL_PORT, FOREIGN_IP, FOREIGN_PORT and STATE, each
// followed by the column separator. line may end in a newline (it is not part of the last
// field) and is cut into fields in place. Only the wildcard addresses "0.0.0.0", "::" and "*"
// read "*", an address starting "::ffff:" loses that prefix, and only the port text "*" (or a
// field without ':') reads port 0. Returns 1 when a row was appended; 0 when the line is not a
// socket line (no digit or '*', no "tcp" or "udp"), and out is left as it was.
int fgNetstatScriptRow(char* line, int index, std::string* out);

// Appends to out the row of one line of a kernel socket file (header line excluded): family is
// 4 or 6, udp 1 for the UDP files. Addresses print in dotted or IPv6 text form (an IPv4-mapped
// one without "::ffff:"), port 0 as "*". TCP rows carry the kernel state's name, UDP rows
// "ESTABLISHED" for state 1 and "-" otherwise. Returns 1 when a row was appended; -1 when not
// even the slot number parses (out left as it was).
int fgNetstatKernelRow(int family, int udp, const char* line, int index, std::string* out);
