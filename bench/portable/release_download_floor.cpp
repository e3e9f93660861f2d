// The least any in-memory download can do with libcurl: the same 65,536-byte
// reads, each copied into one buffer reserved up front, and nothing else (no
// framing, no events, no checks). The distance from `curl -o /dev/null` to
// this is the cost of holding the bytes; the distance from this to the
// installer's client is the cost of our own work (framing, progress, and the
// SHA-256 computed as the bytes arrive). Like the installer's buffer, this one
// is backed by large pages where the system offers them. Built for Linux and
// for Windows: under Wine it is the floor of the installer's download there.
// Prints the bytes received and the seconds the transfer took.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "orlune/platform/memory.h"

namespace {

constexpr std::size_t kCapacity = std::size_t{512} << 20;

struct Buffer {
    std::unique_ptr<unsigned char[]> bytes{new unsigned char[kCapacity]};  // not zero-filled
    std::size_t used = 0;

    Buffer() { orlune::platform::advise_large_buffer(bytes.get(), kCapacity); }
};

size_t keep(char* data, size_t size, size_t count, void* user) {
    auto& buffer = *static_cast<Buffer*>(user);
    const std::size_t length = size * count;
    if (length > kCapacity - buffer.used) return 0;
    std::memcpy(buffer.bytes.get() + buffer.used, data, length);
    buffer.used += length;
    return length;
}

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: release_download_floor URL [READ_SIZE]\n";
        return 2;
    }
    const long read_size = argc == 3 ? std::atol(argv[2]) : 65'536L;
    Buffer buffer;
    std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
    curl_easy_setopt(easy.get(), CURLOPT_URL, argv[1]);
    curl_easy_setopt(easy.get(), CURLOPT_BUFFERSIZE, read_size);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &buffer);
    const auto start = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(easy.get());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (code != CURLE_OK) {
        std::cerr << curl_easy_strerror(code) << "\n";
        return 1;
    }
    std::cout << buffer.used << " bytes " << took.count() << " s\n";
    return 0;
}
