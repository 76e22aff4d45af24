// Build step: converts one published EXPRESS text into the blob that the library embeds.
//   quillmont-express-embed <schema.exp> <expected schema name> <out.inc>
// The output is the blob's bytes as a comma-separated list for an array initialiser. The
// text must parse and hold exactly one schema of the expected name; otherwise the build stops
// with the reason.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "quillmont-express/blob.hpp"
#include "quillmont-express/parser.hpp"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "quillmont-express-embed: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quillmont::express;
    if (argc != 4) return fail("usage: quillmont-express-embed <schema.exp> <name> <out.inc>");
    const std::string source = argv[1];
    const std::string name = argv[2];
    try {
        std::ifstream in(source, std::ios::binary);
        if (!in) return fail("cannot read " + source);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        auto schemas = parse_express(text);
        if (!schemas) return fail(source + ": " + to_string(schemas.error()));
        if (schemas->size() != 1 || (*schemas)[0].name != name) {
            return fail(source + ": expected exactly one schema named " + name);
        }
        const std::vector<std::uint8_t> blob = write_schema_blob(*schemas);
        // The blob must read back to the same declarations.
        const auto back = read_schema_blob(blob);
        if (!back || *back != *schemas) return fail(source + ": the blob does not read back");

        std::ostringstream out;
        for (std::size_t i = 0; i < blob.size(); ++i) {
            out << static_cast<unsigned>(blob[i]) << (i % 24 == 23 ? ",\n" : ",");
        }
        out << '\n';
        std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
        file << out.str();
        if (!file) return fail(std::string("cannot write ") + argv[3]);
        return 0;
    } catch (const std::exception& e) {
        return fail(source + ": " + e.what());
    }
}
