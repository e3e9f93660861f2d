// Build-time generator: compresses each file of a folder with zlib and writes
// a C++ source holding the compressed bytes and a path table, so that the
// installer carries its page inside the executable.
//
// Usage: orlune_embed_files OUTPUT.cpp ROOT_FOLDER RELATIVE_PATH...

#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool read_whole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool deflate_bytes(const std::string& raw, std::string& out) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    out.resize(size);
    const int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                             reinterpret_cast<const Bytef*>(raw.data()),
                             static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION);
    if (rc != Z_OK) return false;
    out.resize(size);
    return true;
}

// A path as a C++ string literal; paths come from our own build tree but are
// escaped anyway so that any byte is safe.
std::string literal(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: orlune_embed_files OUTPUT.cpp ROOT RELATIVE_PATH...\n";
        return 2;
    }
    const std::string output = argv[1];
    const std::string root = argv[2];

    std::ostringstream code;
    code << "// Generated at build time from " << literal(root)
         << "; do not edit.\n#include \"orlune/host/embedded_content.h\"\n\n"
            "namespace orlune::host {\nnamespace {\n\n";
    std::ostringstream table;
    for (int i = 3; i < argc; ++i) {
        const std::string relative = argv[i];
        std::string raw;
        std::string packed;
        if (!read_whole(root + "/" + relative, raw)) {
            std::cerr << "orlune_embed_files: cannot read " << root << "/" << relative << "\n";
            return 1;
        }
        if (!deflate_bytes(raw, packed)) {
            std::cerr << "orlune_embed_files: cannot compress " << relative << "\n";
            return 1;
        }
        code << "const unsigned char kFile" << i << "[] = {";
        for (std::size_t b = 0; b < packed.size(); ++b) {
            if (b % 20 == 0) code << "\n";
            code << static_cast<unsigned>(static_cast<unsigned char>(packed[b])) << ",";
        }
        code << "};\n";
        table << "    {" << literal("/" + relative) << ", kFile" << i << ", sizeof kFile" << i
              << ", " << raw.size() << "u},\n";
    }
    code << "\nconst EmbeddedFile kFiles[] = {\n"
         << table.str() << "    {nullptr, nullptr, 0, 0},\n};\n\n}  // namespace\n\n"
         << "const EmbeddedFile* embedded_files() {\n    return kFiles;\n}\n\n"
         << "}  // namespace orlune::host\n";

    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << code.str();
    out.close();
    if (!out) {
        std::cerr << "orlune_embed_files: cannot write " << output << "\n";
        return 1;
    }
    return 0;
}
