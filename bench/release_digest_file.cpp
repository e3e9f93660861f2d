// Prints the digest text of a file read whole into memory, as the verifier
// computes it; for side-by-side timing with `openssl dgst -sha256`.
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "orlune/release/digest.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: release_digest_file FILE\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    if (!in) return 1;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::cout << orlune::sha256_hex(bytes) << "\n";
    return in ? 0 : 1;
}
