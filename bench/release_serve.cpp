// Serves N MiB of package bytes with a Content-Length on a loopback port and
// prints the URL; runs until it is killed.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "loopback_server.h"

int main(int argc, char** argv) {
    const std::size_t mebibytes = argc > 1 ? std::stoul(argv[1]) : 256;
    const std::string body(mebibytes << 20, 'z');
    orlune::testing_support::LoopbackServer server(
        [&](const orlune::testing_support::HttpRequest&,
            orlune::testing_support::ResponseWriter& out) { out.respond(200, body); });
    std::cout << server.url("/Orlune.zip") << std::endl;
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
