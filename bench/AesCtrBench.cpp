// Key-stream throughput of both CAesCtr paths against libcrypto's
// AES-128-CTR on the same buffer sizes, and EncryptFile on one file with the
// 4096-byte buffers of the original format code against the larger content
// buffers. Target: the hardware path at least 0.8x of libcrypto.
// Usage: kv_bench_aes [--benchmark_filter=...]; BENCH_DIR picks the folder
// of the file benchmark (default /var/tmp/kestrovane-bench).

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "crypto/AesCtr.h"
#include "crypto/CryptoContext.h"
#include "crypto/CryptoStreamHelper.h"
#include "platform/FileSystem.h"

namespace {

using kv::AesBlock;

const AesBlock kKey = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                       0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

void KeyStream(benchmark::State& state, kv::AesPath path) {
    if (path == kv::AesPath::kHardware && !kv::CAesCtr::HardwareAvailable()) {
        state.SkipWithError("no AES instructions");
        return;
    }
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> in(size, 0x5a), out(size);
    kv::CAesCtr engine(path);
    engine.Load(kKey, AesBlock{});
    for (auto _ : state) {
        engine.Process(in.data(), size, out.data(), size);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_TablePath(benchmark::State& state) {
    KeyStream(state, kv::AesPath::kTable);
}
void BM_HardwarePath(benchmark::State& state) {
    KeyStream(state, kv::AesPath::kHardware);
}

void BM_Libcrypto(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> in(size, 0x5a), out(size + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const AesBlock counter{};
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, kKey.data(), counter.data());
    int n = 0;
    for (auto _ : state) {
        EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(size));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

BENCHMARK(BM_TablePath)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_HardwarePath)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Libcrypto)->Arg(4096)->Arg(1 << 20);

// ENCRYPT then DECRYPT of one 64 MiB file in place, with the given buffer size.
void BM_EncryptDecryptFile(benchmark::State& state) {
    const char* root = std::getenv("BENCH_DIR");
    const std::string folder = root ? root : "/var/tmp/kestrovane-bench";
    kv::IFileSystem& fs = kv::IFileSystem::Default();
    fs.CreateDirectories(folder);
    const std::string path = folder + "/aes-bench.bin";
    const int64_t size = 64 << 20;
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        std::string block(1 << 20, 'k');
        for (int64_t i = 0; i < size; i += static_cast<int64_t>(block.size())) file << block;
    }
    auto context = kv::CCryptoContext::CreateForFiles("bench", "");
    kv::CryptoFileEnvironment env;
    env.bufferSize = static_cast<uint32_t>(state.range(0));
    std::string error;
    for (auto _ : state) {
        int64_t bytes = 0;
        if (kv::CCryptoStreamHelper::EncryptFile(*context, env, path, &bytes, &error) != 0 ||
            kv::CCryptoStreamHelper::DecryptFile(*context, env, path, &bytes, &error) != 0) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size * 2);
    fs.RemoveFile(path);
}

BENCHMARK(BM_EncryptDecryptFile)
    ->Arg(4096)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
