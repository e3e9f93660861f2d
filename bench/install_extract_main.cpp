// Extracts one archive file with extract_package, timing only the extraction:
// the archive is read into memory first, as the pipeline holds it.
//   install_extract_bench ARCHIVE DESTINATION
// Prints the wall time in seconds on standard output.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

#include "orlune/install/extract.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: install_extract_bench ARCHIVE DESTINATION\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> package(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(package.data()), static_cast<std::streamsize>(package.size()));
    if (package.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto result = orlune::extract_package(package, argv[2]);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().c_str());
        return 1;
    }
    std::printf("%.3f\n", took.count());
    return 0;
}
