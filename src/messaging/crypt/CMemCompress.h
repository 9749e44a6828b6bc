// zlib compression and decompression between memory buffers, in bounded steps.
#pragma once

// Stateless; one object per protected value.
class CMemCompress {
 public:
  // Room that MemCompress needs for `len` input bytes at any level: a complete zlib stream
  // of incompressible input included.
  static unsigned long MemCompressBound(unsigned long len);

  // Compresses all `len` bytes into one complete zlib stream at `out`, which must hold
  // MemCompressBound(len) bytes; *produced = the stream's length. Works in 16 KiB steps and
  // pauses 1 ms after the first step and every tenth one after it, so that a large value does
  // not hold the processor. Returns 0 (Z_OK), a zlib error code, or -1 for an absent buffer;
  // the zlib texts go to standard error.
  int MemCompress(const char* in, unsigned long len, char* out, unsigned long* produced, int level);
  // The same into `outSize` bytes at `out`; Z_BUF_ERROR when the stream does not fit.
  int MemCompress(const char* in, unsigned long len, char* out, unsigned long outSize,
                  unsigned long* produced, int level);

  // Decompresses at most `len` input bytes into at most `plainLen` bytes at `out`;
  // *produced = the bytes written. Stops with success at the end of the stream, when the
  // output is full or when the input is used up. Returns 0, Z_MEM_ERROR or Z_DATA_ERROR
  // (also for a stream that needs a dictionary), Z_BUF_ERROR when zlib can make no progress,
  // or -1 for an absent buffer.
  int MemUnCompress(const char* in, unsigned long len, unsigned long plainLen, char* out,
                    unsigned long* produced);
};
