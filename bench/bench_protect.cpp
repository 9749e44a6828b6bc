// Value protection against its baseline (zlib at the default level plus AES-256-ECB with the
// key derivation): build-rel/bench/bench_protect (use a build without sanitizers).
// "NoPause" runs take out the 1 ms compression pauses, which are reported on their own.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "common/Clock.h"
#include "messaging/crypt/CCompressCrypt.h"
#include "messaging/crypt/CPacketKey.h"

namespace {

const unsigned char kBenchKeyConst[8] = {0x3A, 0x91, 0x5C, 0x07, 0xE2, 0x48, 0xBD, 0x16};
constexpr int kTime = 1700000000;

// The system clock without the compression pauses.
class CNoPauseClock : public CClockSource {
 public:
  void now(struct timeval* tv) override { gettimeofday(tv, nullptr); }
  void sleepUs(long) override {}
};
CNoPauseClock g_clNoPause;

// Log-like text: what protected values mostly carry.
std::string Value(size_t n) {
  std::string s;
  s.reserve(n + 128);
  for (unsigned i = 0; s.size() < n; ++i) {
    s += "Dec 17 01:12:" + std::to_string(i % 60) + " host sshd[" + std::to_string(1000 + i * 7919 % 50000) +
         "]: Accepted publickey for user" + std::to_string(i % 13) + " from 10.0." + std::to_string(i % 256) + "." +
         std::to_string(i * 31 % 256) + "\n";
  }
  s.resize(n);
  return s;
}

std::string ProtectOnce(const std::string& v) {
  CCompressCrypt c;
  c.Init(0, kTime, nullptr, 0, 1);
  c.SetData(v.data(), v.size(), v.size());
  c.Run();
  return std::string(c.GetData(), c.GetDataSize());
}

void Setup(bool pauses) {
  fgPacketKeySet(kBenchKeyConst);
  fgClockSet(pauses ? nullptr : &g_clNoPause);
}

void BM_Protect(benchmark::State& state, bool pauses) {
  Setup(pauses);
  std::string v = Value(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    CCompressCrypt c;
    c.Init(0, kTime, nullptr, 0, 1);
    c.SetData(v.data(), v.size(), v.size());
    if (c.Run() != 1) state.SkipWithError("protect failed");
    benchmark::DoNotOptimize(c.GetData());
  }
  fgClockSet(nullptr);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_Protect, WithPauses, true)->Arg(1024)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Protect, NoPause, false)->Arg(1024)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void BM_Open(benchmark::State& state) {
  Setup(false);
  std::string sealed = ProtectOnce(Value(static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    CCompressCrypt c;
    c.Init(1, kTime, nullptr, 0, 1);
    c.SetData(sealed.data(), sealed.size(), 0);
    if (c.Run() != 1) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(c.GetData());
  }
  fgClockSet(nullptr);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Open)->Arg(1024)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// Baseline: the same work done directly: derive the key, compress, encrypt.
void BM_BaselineCompressEncrypt(benchmark::State& state) {
  fgPacketKeySet(kBenchKeyConst);
  std::string v = Value(static_cast<size_t>(state.range(0)));
  std::vector<unsigned char> z(compressBound(v.size()));
  std::vector<unsigned char> out(z.size() + 32);
  for (auto _ : state) {
    unsigned char key[32];
    fgPacketKeyDerive(kTime, key);
    uLongf zlen = z.size();
    compress2(z.data(), &zlen, reinterpret_cast<const Bytef*>(v.data()), v.size(), Z_DEFAULT_COMPRESSION);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr);
    int n1 = 0, n2 = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n1, z.data(), static_cast<int>(zlen));
    EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BaselineCompressEncrypt)->Arg(1024)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// Baseline of opening: derive the key, decrypt, decompress.
void BM_BaselineDecryptUncompress(benchmark::State& state) {
  Setup(false);
  const size_t n = static_cast<size_t>(state.range(0));
  std::string sealed = ProtectOnce(Value(n));
  fgClockSet(nullptr);
  std::vector<unsigned char> z(sealed.size());
  std::vector<unsigned char> plain(n + 1);
  unsigned long c = (static_cast<unsigned char>(sealed[8]) << 24) | (static_cast<unsigned char>(sealed[9]) << 16) |
                    (static_cast<unsigned char>(sealed[10]) << 8) | static_cast<unsigned char>(sealed[11]);
  for (auto _ : state) {
    unsigned char key[32];
    fgPacketKeyDerive(kTime, key);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n1 = 0, n2 = 0;
    EVP_DecryptUpdate(ctx, z.data(), &n1, reinterpret_cast<const unsigned char*>(sealed.data()) + 12,
                      static_cast<int>(sealed.size() - 12));
    EVP_DecryptFinal_ex(ctx, z.data() + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    uLongf plen = n;
    uncompress(plain.data(), &plen, z.data(), c);
    benchmark::DoNotOptimize(plain.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BaselineDecryptUncompress)->Arg(1024)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
