// Extracts one archive file with extract_package, the whole process timed by
// the caller (bench/install_extract.sh) against other extractors that read
// the same file. The file is mapped into memory, read-only, and extracted
// through the same in-memory interface the installer uses for the package it
// downloaded; mapping it is part of what the whole process costs, as reading
// it is for the others. A Linux benchmark tool: it maps the file itself.
//   install_extract_bench ARCHIVE DESTINATION [WORKERS]
// WORKERS defaults to the installer's own choice (one per hardware thread, at
// most four). Prints the seconds taken by extract_package alone.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "orlune/install/extract.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fputs("usage: install_extract_bench ARCHIVE DESTINATION [WORKERS]\n", stderr);
        return 2;
    }
    const long workers = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 0;
    if (argc == 4 && workers < 1) {
        std::fputs("WORKERS must be a positive number\n", stderr);
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size <= 0) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    // Populated at once: the pages are in the page cache already (tmpfs), so
    // this maps them in one pass instead of faulting on each first touch.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) {
        std::fprintf(stderr, "cannot map %s\n", argv[1]);
        return 2;
    }
    const std::span<const std::uint8_t> package(static_cast<const std::uint8_t*>(mapped), size);

    const auto start = std::chrono::steady_clock::now();
    const auto result =
        workers > 0 ? orlune::extract_package(package, argv[2], static_cast<std::size_t>(workers))
                    : orlune::extract_package(package, argv[2]);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().c_str());
        return 1;
    }
    std::printf("%.3f\n", took.count());
    return 0;
}
