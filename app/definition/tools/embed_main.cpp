// Build-time generator of the definition's constant data.
//
//   pilloscope_embed assets OUT.cpp [--script-hash KEY]... KEY FILE [KEY FILE]...
//       The asset table: every FILE as one Brotli stream under its KEY (an absolute path),
//       and the content-security hash of each --script-hash KEY in the global list.
//   pilloscope_embed data OUT.cpp ICON.png BRIDGE.js UPDATER.js
//       The default window icon's pixels (the PNG must be 32 x 32) and the page scripts.
//
// The output is written only when it changed, so an unchanged input rebuilds nothing.
#include <sodium.h>

#include <cstdio>
#include <expected>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cpp_source.hpp"
#include "encode.hpp"
#include "png_rgba.hpp"

namespace {

using namespace pilloscope::embed;

// Written at the top of each generated file.
constexpr const char* header =
    "// Generated at build time by pilloscope_embed; edit the sources, not this file.\n";

// Reads a whole file as binary; false if it cannot be opened or a read error leaves the stream
// bad.
bool read_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Returns true without writing when the file already holds this text; otherwise it truncates and
// rewrites the file and checks the stream after close, so errors raised while flushing at close
// are caught too.
bool write_if_changed(const std::string& path, const std::string& text) {
    std::string old;
    if (read_file(path, old) && old == text) {
        return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

using Generated = std::expected<std::string, std::string>;

// Wraps a message as the error side of Generated, so each step can return it directly.
std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

// Options must come first: --script-hash pairs are taken from the front, then the rest is read as
// key and file pairs, e.g. "--script-hash /a.js /a.js a.js /b.html b.html" hashes /a.js and embeds
// two files.
Generated make_assets(const std::vector<std::string>& args) {
    std::vector<std::string> hashed;
    std::size_t i = 0;
    // A lone trailing --script-hash is not taken as an option and is read as a key instead.
    while (i + 1 < args.size() && args[i] == "--script-hash") {
        hashed.push_back(args[i + 1]);
        i += 2;
    }
    if ((args.size() - i) % 2 != 0) {
        return fail("asset arguments come in pairs of key and file");
    }
    std::map<std::string, std::string> files; // key to contents, in byte order
    // Each key must be absolute and unique; the first failure stops generation with its message,
    // and nothing is written.
    for (; i < args.size(); i += 2) {
        const auto& key = args[i];
        if (!key.starts_with('/')) {
            return fail("asset key is not an absolute path: " + key);
        }
        std::string bytes;
        if (!read_file(args[i + 1], bytes)) {
            return fail("cannot read " + args[i + 1]);
        }
        if (!files.emplace(key, std::move(bytes)).second) {
            return fail("two files for the asset key " + key);
        }
    }
    std::ostringstream out;
    out << header << "#include \"pilloscope/definition/asset_table.hpp\"\n\n"
        << "namespace pilloscope {\nnamespace {\n\n";
    std::ostringstream entries;
    std::size_t n = 0;
    // Streams are compressed and named asset_0, asset_1 and so on in key order; each array goes
    // straight into the output, while its table entry, with the real stream size that byte_array's
    // padding of empty input would otherwise hide, collects in entries.
    for (const auto& [key, bytes] : files) {
        const auto stream = brotli_compress(bytes);
        if (!stream) {
            return fail(key + ": " + stream.error());
        }
        const auto name = "asset_" + std::to_string(n++);
        out << "// " << string_literal(key) << ": " << bytes.size() << " bytes, " << stream->size()
            << " stored\n"
            << byte_array(name, *stream) << '\n';
        entries << "            {" << string_literal(key) << ", {reinterpret_cast<const char*>("
                << name << "), " << stream->size() << "}},\n";
    }
    out << "} // namespace\n\nAssetTable embedded_assets() {\n"
        << "    ContentHashes hashes;\n";
    // Each hashed key must name a file given in this same run; hashes are added in command-line
    // order.
    for (const auto& key : hashed) {
        const auto file = files.find(key);
        if (file == files.end()) {
            return fail("no asset to hash under the key " + key);
        }
        out << "    hashes.global.push_back(" << string_literal(sha256_source(file->second))
            << ");\n";
    }
    out << "    return AssetTable(\n        std::vector<StoredAsset>{\n"
        << entries.str() << "        },\n        std::move(hashes));\n}\n\n"
        << "} // namespace pilloscope\n";
    return out.str();
}

// Takes exactly the icon, bridge and updater paths; the icon is decoded to RGBA pixels and must be
// 32 by 32.
Generated make_data(const std::vector<std::string>& args) {
    if (args.size() != 3) {
        return fail("data takes the icon and the two page scripts");
    }
    const auto icon = read_png_rgba(args[0]);
    if (!icon) {
        return fail(args[0] + ": " + icon.error());
    }
    if (icon->width != 32 || icon->height != 32) {
        return fail(args[0] + " is not 32 x 32 pixels");
    }
    std::string bridge;
    std::string updater;
    if (!read_file(args[1], bridge) || !read_file(args[2], updater)) {
        return fail("cannot read the page scripts");
    }
    std::ostringstream out;
    // Each accessor returns its array together with the size written out, so an empty script still
    // comes back empty despite byte_array's single padding byte.
    out << header << "#include \"generated_data.hpp\"\n\n"
        << "namespace pilloscope::generated {\nnamespace {\n\n"
        << byte_array("icon", icon->pixels) << '\n'
        << byte_array("bridge", bridge) << '\n'
        << byte_array("updater", updater) << '\n'
        << "} // namespace\n\n"
        << "std::span<const std::uint8_t> default_window_icon_rgba() {\n"
        << "    return {icon, " << icon->pixels.size() << "};\n}\n\n"
        << "std::string_view bridge_script() {\n"
        << "    return {reinterpret_cast<const char*>(bridge), " << bridge.size() << "};\n}\n\n"
        << "std::string_view updater_script() {\n"
        << "    return {reinterpret_cast<const char*>(updater), " << updater.size() << "};\n}\n\n"
        << "} // namespace pilloscope::generated\n";
    return out.str();
}

} // namespace

// Starts from the usage error, so too few arguments, a failed sodium_init or an unknown mode all
// print the usage and exit with 1.
int main(int argc, char** argv) {
    Generated text = fail("usage: pilloscope_embed assets|data OUT.cpp ...");
    if (argc >= 3 && sodium_init() >= 0) {
        const std::string mode = argv[1];
        // argv[1] is the mode and argv[2] the output path; the mode's own arguments start at
        // argv[3].
        const std::vector<std::string> args(argv + 3, argv + argc);
        if (mode == "assets") {
            text = make_assets(args);
        } else if (mode == "data") {
            text = make_data(args);
        }
    }
    // Nothing is written unless the whole text was made.
    if (text && !write_if_changed(argv[2], *text)) {
        text = fail(std::string("cannot write ") + argv[2]);
    }
    if (!text) {
        std::fprintf(stderr, "pilloscope_embed: %s\n", text.error().c_str());
        return 1;
    }
    return 0;
}
