#pragma once
// Runs a script in Node's V8 (the engine of the WebView2 runtime), for tests
// of what the host sends to the page. Only where the build found Node.

#ifdef ORLUNE_NODE

#include <cstdio>
#include <fstream>
#include <string>

#include "temp_folder.h"

namespace orlune::testing_support {

struct NodeRun {
    int status = -1;     // as pclose reports it
    std::string output;  // standard output and error together
};

inline NodeRun run_in_node(const std::string& script) {
    TempFolder folder;
    const std::string file = (folder.path() / "script.js").string();
    std::ofstream(file) << script;
    NodeRun run;
    FILE* node = popen((std::string(ORLUNE_NODE) + " " + file + " 2>&1").c_str(), "r");
    if (!node) return run;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, node)) run.output += buffer;
    run.status = pclose(node);
    return run;
}

}  // namespace orlune::testing_support

#endif
