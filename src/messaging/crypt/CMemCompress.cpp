// zlib on memory buffers for the "E7EM" value protection.
#include "messaging/crypt/CMemCompress.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "common/Clock.h"

namespace {

constexpr unsigned long kStep = 16384;

unsigned long Min(unsigned long a, unsigned long b) { return a < b ? a : b; }

const char* ZMsg(const z_stream& zs) { return zs.msg != nullptr ? zs.msg : "???"; }

}  // namespace

unsigned long CMemCompress::MemCompressBound(unsigned long len) {
  // compressBound covers the zlib wrapper and stored blocks of incompressible input.
  return static_cast<unsigned long>(compressBound(static_cast<uLong>(len)));
}

int CMemCompress::MemCompress(const char* in, unsigned long len, char* out,
                              unsigned long* produced, int level) {
  return MemCompress(in, len, out, MemCompressBound(len), produced, level);
}

int CMemCompress::MemCompress(const char* in, unsigned long len, char* out, unsigned long outSize,
                              unsigned long* produced, int level) {
  if (in == nullptr || out == nullptr || produced == nullptr) return -1;
  *produced = 0;
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  int rc = deflateInit(&zs, level);
  if (rc != Z_OK) {
    std::fprintf(stderr, "deflateInit: %s\n", ZMsg(zs));
    return rc;
  }
  // zlib's counters are 32-bit on some builds: track the totals here.
  unsigned long consumed = 0, written = 0;
  long step = 0;
  while (consumed < len) {
    if (written >= outSize) {
      deflateEnd(&zs);
      return Z_BUF_ERROR;
    }
    unsigned long chunk = Min(kStep, len - consumed);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in + consumed));
    zs.avail_in = static_cast<uInt>(chunk);
    zs.next_out = reinterpret_cast<Bytef*>(out + written);
    zs.avail_out = static_cast<uInt>(Min(chunk, outSize - written));
    rc = deflate(&zs, Z_NO_FLUSH);
    consumed += chunk - zs.avail_in;
    written = static_cast<unsigned long>(reinterpret_cast<char*>(zs.next_out) - out);
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      deflateEnd(&zs);
      return rc;
    }
    ++step;
    if (step % 10 == 1) fgUSleep(1000);
  }
  for (;;) {
    if (written >= outSize) {
      deflateEnd(&zs);
      return Z_BUF_ERROR;
    }
    zs.next_in = nullptr;
    zs.avail_in = 0;
    zs.next_out = reinterpret_cast<Bytef*>(out + written);
    zs.avail_out = static_cast<uInt>(Min(kStep, outSize - written));
    rc = deflate(&zs, Z_FINISH);
    written = static_cast<unsigned long>(reinterpret_cast<char*>(zs.next_out) - out);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      deflateEnd(&zs);
      return rc;
    }
  }
  *produced = written;
  return deflateEnd(&zs);
}

int CMemCompress::MemUnCompress(const char* in, unsigned long len, unsigned long plainLen, char* out,
                                unsigned long* produced) {
  if (in == nullptr || out == nullptr || produced == nullptr) return -1;
  *produced = 0;
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  int rc = inflateInit(&zs);
  if (rc != Z_OK) {
    std::fprintf(stderr, "inflateInit: %s\n", ZMsg(zs));
    return rc;
  }
  unsigned long consumed = 0, written = 0;
  int result = Z_OK;
  for (;;) {
    if (written >= plainLen || consumed >= len) break;
    unsigned long inChunk = Min(kStep, len - consumed);
    unsigned long outChunk = Min(kStep, plainLen - written);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in + consumed));
    zs.avail_in = static_cast<uInt>(inChunk);
    zs.next_out = reinterpret_cast<Bytef*>(out + written);
    zs.avail_out = static_cast<uInt>(outChunk);
    rc = inflate(&zs, Z_NO_FLUSH);
    unsigned long usedIn = inChunk - zs.avail_in, usedOut = outChunk - zs.avail_out;
    consumed += usedIn;
    written += usedOut;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR) {
      result = Z_DATA_ERROR;
      break;
    }
    if (rc == Z_MEM_ERROR) {
      result = rc;
      break;
    }
    if (usedIn == 0 && usedOut == 0) {  // no progress with room on both sides
      result = Z_BUF_ERROR;
      break;
    }
  }
  inflateEnd(&zs);
  *produced = written;
  return result;
}
