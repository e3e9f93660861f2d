// Downloads one package into memory exactly as the installer does, with the
// product's settings and a sink that drops the progress events.
#include <iostream>

#include "orlune/release/download.h"

namespace {
class DropEvents final : public orlune::EventSink {
public:
    void emit(std::string_view, std::string) override { ++count; }
    std::size_t count = 0;
};
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: release_download_client URL\n";
        return 2;
    }
    DropEvents sink;
    auto package = orlune::download_package(argv[1], sink);
    if (!package) {
        std::cerr << package.error() << "\n";
        return 1;
    }
    std::cout << package->size() << " bytes, " << sink.count << " events\n";
    return 0;
}
