// NFS server check over ONC RPC: portmapper query, then the NFS null procedure.
#include "common/NfsCheck.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <rpc/rpc.h>
// after rpc.h, which defines the types it uses
#include <rpc/pmap_prot.h>

#include <cstdio>
#include <cstring>

namespace {

// XDR routines have differing C signatures; the RPC calls take them through one type.
template <typename F>
xdrproc_t fgXdr(F f) {
  return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(f));
}

constexpr unsigned long D_NFS_PROGRAM = 100003;
constexpr unsigned long D_NFS_VERSION = 2;
constexpr unsigned short D_PMAP_PORT = 111;

// A UDP client of program/version at addr with the given total and retry time-outs.
CLIENT* fgNfsClient(struct sockaddr_in* addr, unsigned long prog, unsigned long vers, long seconds) {
  struct timeval wait = {seconds, 0};
  int sock = RPC_ANYSOCK;
  CLIENT* client = clntudp_create(addr, prog, vers, wait, &sock);
  if (client == nullptr) return nullptr;
  if (!clnt_control(client, CLSET_TIMEOUT, reinterpret_cast<char*>(&wait)) ||
      !clnt_control(client, CLSET_RETRY_TIMEOUT, reinterpret_cast<char*>(&wait))) {
    std::fprintf(stderr, "unable to set timeout\n");
  }
  return client;
}

}  // namespace

int get_inaddr(struct sockaddr_in* addr, const char* host) {
  if (addr == nullptr || host == nullptr) return 0;
  std::memset(addr, 0, sizeof *addr);
  addr->sin_family = AF_INET;
  if (inet_aton(host, &addr->sin_addr) != 0) return 1;
  struct addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  struct addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) return 0;
  addr->sin_addr = reinterpret_cast<struct sockaddr_in*>(res->ai_addr)->sin_addr;
  freeaddrinfo(res);
  return 1;
}

int chknfsmnt(const char* source) {
  if (source == nullptr) return 0;
  char host[4096];
  size_t len = std::strcspn(source, ":");
  if (len >= sizeof host) len = sizeof host - 1;
  std::memcpy(host, source, len);
  host[len] = '\0';

  struct sockaddr_in addr;
  if (get_inaddr(&addr, host) != 1) return 0;

  // The portmapper: which UDP port does NFS version 2 use?
  addr.sin_port = htons(D_PMAP_PORT);
  CLIENT* pmap = fgNfsClient(&addr, PMAPPROG, PMAPVERS, 2);
  if (pmap == nullptr) return 0;
  struct pmap parms;
  parms.pm_prog = D_NFS_PROGRAM;
  parms.pm_vers = D_NFS_VERSION;
  parms.pm_prot = IPPROTO_UDP;
  parms.pm_port = 0;
  u_long port = 0;
  struct timeval total = {2, 0};
  enum clnt_stat st = clnt_call(pmap, PMAPPROC_GETPORT, fgXdr(xdr_pmap),
                                reinterpret_cast<char*>(&parms), fgXdr(xdr_u_long),
                                reinterpret_cast<char*>(&port), total);
  clnt_destroy(pmap);
  if (st != RPC_SUCCESS || port == 0 || port > 65535) return 0;

  // NFS itself: its null procedure answers when the server is alive.
  addr.sin_port = htons(static_cast<unsigned short>(port));
  CLIENT* nfs = fgNfsClient(&addr, D_NFS_PROGRAM, D_NFS_VERSION, 5);
  if (nfs == nullptr) return 0;
  total.tv_sec = 5;
  st = clnt_call(nfs, NULLPROC, fgXdr(xdr_void), nullptr,
                 fgXdr(xdr_void), nullptr, total);
  clnt_destroy(nfs);
  return st == RPC_SUCCESS ? 1 : 0;
}
