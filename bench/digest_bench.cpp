// The credential digest beside OpenSSL's MD5, on the same bytes: the library
// digests UTF-16 code units (two bytes each, low byte first), OpenSSL the
// bytes those units occupy on this little-endian host. Sizes are in bytes.
#define OPENSSL_SUPPRESS_DEPRECATED  // MD5() and MD5_*: the low-level interface
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <cstring>
#include <vector>

#include "core/digest.h"
#include "counters.h"

namespace {

using zf::bench::CountBytes;

const std::vector<zwchar>& Units(std::size_t bytes) {
    static std::vector<zwchar> units;
    if (units.size() < bytes / 2 + 1) {
        units.resize(bytes / 2 + 1);
        for (std::size_t i = 0; i < units.size(); ++i) {
            units[i] = static_cast<zwchar>(0x41 + i % 26 + (i % 7 == 0 ? 0x4E00 : 0));
        }
    }
    return units;
}

const unsigned char* Bytes(std::size_t bytes) {
    return static_cast<const unsigned char*>(static_cast<const void*>(Units(bytes).data()));
}

void DigestZeffram(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    const zwchar* units = Units(bytes).data();
    unsigned char digest[16];
    for (auto _ : state) {
        zf::CredentialDigest(units, bytes / 2, digest);
        benchmark::DoNotOptimize(digest);
    }
    CountBytes(state, bytes);
}

void DigestOpensslMd5(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    const unsigned char* in = Bytes(bytes);
    unsigned char digest[16];
    for (auto _ : state) {
        MD5(in, bytes, digest);
        benchmark::DoNotOptimize(digest);
    }
    CountBytes(state, bytes);
}

void DigestOpensslMd5Steps(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    const unsigned char* in = Bytes(bytes);
    unsigned char digest[16];
    for (auto _ : state) {
        MD5_CTX context;
        MD5_Init(&context);
        MD5_Update(&context, in, bytes);
        MD5_Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    CountBytes(state, bytes);
}

// EVP_Digest: the one-call form, which sets up and frees a context each time.
void DigestOpensslEvpOneShot(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    const unsigned char* in = Bytes(bytes);
    const EVP_MD* md5 = EVP_md5();
    unsigned char digest[16];
    for (auto _ : state) {
        EVP_Digest(in, bytes, digest, nullptr, md5, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    CountBytes(state, bytes);
}

// The fastest EVP use: one context and one fetched algorithm for all
// iterations.
void DigestOpensslEvpReused(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    const unsigned char* in = Bytes(bytes);
    EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char digest[16];
    for (auto _ : state) {
        EVP_DigestInit_ex(context, md5, nullptr);
        EVP_DigestUpdate(context, in, bytes);
        EVP_DigestFinal_ex(context, digest, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    EVP_MD_free(md5);
    CountBytes(state, bytes);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int bytes : {0, 16, 64, 1024, 65536}) b->Arg(bytes);
}

BENCHMARK(DigestZeffram)->Name("digest/zeffram")->Apply(Sizes);
BENCHMARK(DigestOpensslMd5)->Name("digest/openssl_MD5")->Apply(Sizes);
BENCHMARK(DigestOpensslMd5Steps)->Name("digest/openssl_MD5_Init_Update_Final")->Apply(Sizes);
BENCHMARK(DigestOpensslEvpOneShot)->Name("digest/openssl_EVP_Digest")->Apply(Sizes);
BENCHMARK(DigestOpensslEvpReused)->Name("digest/openssl_EVP_reused_ctx")->Apply(Sizes);

}  // namespace
