// The NFS responsiveness check and the IPv4 address helper it stands on.
#pragma once

#include <netinet/in.h>

// Fills addr (family, address, port 0) from dotted IPv4 text or by a host-name lookup.
// 1, or 0 when the name can't be resolved (also for null arguments).
int get_inaddr(struct sockaddr_in* addr, const char* host);

// source is "host:path". Asks the host's portmapper over UDP for the port of NFS version 2
// (2 seconds allowed) and calls NFS's null procedure there (5 seconds allowed).
// 1 when the NFS server answers, else 0. Safe to call from several threads.
int chknfsmnt(const char* source);
