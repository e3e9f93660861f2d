// SHA-256 digest text of a 256 MiB buffer: the OpenSSL digest used by the
// verifier against libsodium's, which it was chosen over.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <vector>

#include "orlune/release/digest.h"

namespace {

const std::vector<std::uint8_t>& package() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(256u << 20);
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
        return b;
    }();
    return bytes;
}

void DigestTextOpenSsl(benchmark::State& state) {
    const auto& bytes = package();
    for (auto _ : state) benchmark::DoNotOptimize(orlune::sha256_hex(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void DigestLibsodium(benchmark::State& state) {
    if (sodium_init() < 0) state.SkipWithError("sodium_init");
    const auto& bytes = package();
    unsigned char out[crypto_hash_sha256_BYTES];
    for (auto _ : state) {
        crypto_hash_sha256(out, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(DigestTextOpenSsl)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(DigestLibsodium)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
