/* Run by hand through bench/xfer_bench.py: the plain floor and the file server of the transfer
 * benchmark, on 127.0.0.1.
 *   xfer_peer sink PORTFILE OUT          accepts one connection, writes all it reads to OUT
 *   xfer_peer plain PORT FILE            sends FILE as it is in 65535-byte writes
 *   xfer_peer serve PORTFILE FILE        accepts one xferrecv, sends FILE in framed packets of
 *                                        65535 bytes (code 4, the last code 5), reads to the end
 * Exit status 0 on success. */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#define PACKET 65535

static int listen_on(const char *port_file) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in sa;
  socklen_t len = sizeof sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, (struct sockaddr *)&sa, sizeof sa) != 0 || listen(s, 1) != 0) return -1;
  getsockname(s, (struct sockaddr *)&sa, &len);
  char tmp[4096];
  snprintf(tmp, sizeof tmp, "%s.tmp", port_file);
  FILE *f = fopen(tmp, "w");
  fprintf(f, "%d\n", ntohs(sa.sin_port));
  fclose(f);
  rename(tmp, port_file);
  int c = accept(s, NULL, NULL);
  close(s);
  return c;
}

static int send_all(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return -1;
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

int main(int argc, char **argv) {
  static char buf[8 + PACKET];
  if (argc != 4) return 2;
  if (strcmp(argv[1], "sink") == 0) {
    int c = listen_on(argv[2]);
    int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ssize_t r;
    while ((r = recv(c, buf, sizeof buf, 0)) > 0) {
      if (write(out, buf, (size_t)r) != r) return 1;
    }
    close(out);
    return 0;
  }
  if (strcmp(argv[1], "plain") == 0) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons((unsigned short)atoi(argv[2]));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, (struct sockaddr *)&sa, sizeof sa) != 0) return 1;
    int in = open(argv[3], O_RDONLY);
    ssize_t r;
    while ((r = read(in, buf, PACKET)) > 0) {
      if (send_all(s, buf, (size_t)r) != 0) return 1;
    }
    return 0;
  }
  if (strcmp(argv[1], "serve") == 0) {
    int c = listen_on(argv[2]);
    int in = open(argv[3], O_RDONLY);
    struct stat st;
    fstat(in, &st);
    if (recv(c, buf, 8, MSG_WAITALL) != 8) return 1;
    unsigned long long left = (unsigned long long)st.st_size;
    while (left > 0) {
      size_t n = left > PACKET ? PACKET : (size_t)left;
      if (read(in, buf + 8, n) != (ssize_t)n) return 1;
      int code = left == n ? 5 : 4;
      buf[0] = 0; buf[1] = (char)code;
      buf[2] = buf[3] = buf[4] = buf[5] = 0;
      buf[6] = (char)(n >> 8); buf[7] = (char)(n & 0xff);
      if (send_all(c, buf, 8 + n) != 0) return 1;
      left -= n;
    }
    while (recv(c, buf, sizeof buf, 0) > 0) {
    }
    return 0;
  }
  return 2;
}
