// Build tool: turns the front-end build output and context.json into the generated context source.
//
//   generate_context <context.json> <web dist folder> <gateway origin> <output folder>
//
// Writes <output>/context_data.cpp and one brotli file per asset (<output>/assets/N.br), embedded
// with .incbin so large fonts do not become huge C++ arrays. Files are rewritten only when their
// content changes, so an unchanged front-end costs no recompilation.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "html_scripts.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;

using velm::generator::inline_scripts;
using velm::generator::lower;
using velm::generator::sha256_source;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_if_changed(const fs::path& path, const std::string& bytes) {
  std::error_code ignored;
  if (fs::exists(path, ignored)) {
    if (read_file(path) == bytes) return;
  }
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string brotli(const std::string& bytes) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = 16;  // empty input still needs a stream
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string content_type(const fs::path& path) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html;charset=utf-8"},   {".js", "text/javascript;charset=utf-8"},
      {".mjs", "text/javascript;charset=utf-8"}, {".css", "text/css;charset=utf-8"},
      {".json", "application/json"},          {".webmanifest", "application/manifest+json"},
      {".woff2", "font/woff2"},               {".svg", "image/svg+xml"},
      {".png", "image/png"},                  {".ico", "image/x-icon"},
      {".txt", "text/plain;charset=utf-8"},
  };
  auto found = types.find(lower(path.extension().string()));
  return found == types.end() ? "application/octet-stream" : found->second;
}

/// A C++ string literal of any bytes.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    }
  }
  return out + "\"";
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

struct asset {
  std::string path;
  std::string type;
  std::size_t size = 0;
  std::string brotli_file;
  std::string source_digest;
  std::vector<std::string> inline_hashes;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: generate_context <context.json> <dist> <gateway origin> <output>\n");
    return 2;
  }
  try {
    const json config = json::parse(read_file(argv[1]));
    const fs::path dist = argv[2];
    const std::string gateway = argv[3];
    const fs::path output = fs::absolute(argv[4]);
    if (!fs::is_regular_file(dist / "release.json")) {
      throw std::runtime_error(dist.string() + "/release.json is missing: build the front-end first (make web)");
    }
    const json release = json::parse(read_file(dist / "release.json"));
    const std::string release_id = release.at("id").get<std::string>();
    // The page and the offline shell accept only this form; a host carrying another could never
    // match its own release.
    if (release_id.size() != 64 || release_id.find_first_not_of("0123456789abcdef") != std::string::npos)
      throw std::runtime_error("release.json: the id must be 64 lower-case hexadecimal digits");

    std::vector<asset> assets;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::vector<std::pair<std::string, fs::path>> by_path;
    for (const auto& file : files) by_path.emplace_back("/" + fs::relative(file, dist).generic_string(), file);
    std::sort(by_path.begin(), by_path.end());

    std::vector<std::string> global_hashes;
    std::string icon_symbol;
    const std::string icon_path = config.value("windowIcon", "");
    std::size_t index = 0;
    for (const auto& [path, file] : by_path) {
      const std::string bytes = read_file(file);
      asset a;
      a.path = path;
      a.type = content_type(file);
      a.size = bytes.size();
      a.brotli_file = (output / "assets" / (std::to_string(index) + ".br")).string();
      // Compressing at the highest quality takes seconds: skip files whose bytes did not change.
      a.source_digest = sha256_source(bytes);
      const fs::path key = output / "assets" / (std::to_string(index) + ".key");
      const std::string key_text = path + "\n" + a.source_digest + "\n";
      std::error_code missing;
      if (!fs::exists(key, missing) || !fs::exists(a.brotli_file, missing) || read_file(key) != key_text) {
        write_if_changed(a.brotli_file, brotli(bytes));
        write_if_changed(key, key_text);
      }
      if (a.type.rfind("text/javascript", 0) == 0) global_hashes.push_back(sha256_source(bytes));
      if (a.type.rfind("text/html", 0) == 0) {
        for (const auto& script : inline_scripts(bytes)) a.inline_hashes.push_back(sha256_source(script));
      }
      if (path == icon_path) icon_symbol = "velm_asset_" + std::to_string(index);
      assets.push_back(std::move(a));
      ++index;
    }

    std::vector<std::string> directives;
    for (const auto& directive : config.at("policy")) {
      directives.push_back(replace_all(directive.get<std::string>(), "${gatewayOrigin}", gateway));
    }
    std::string policy;
    for (const auto& directive : directives) policy += (policy.empty() ? "" : "; ") + directive;

    std::ostringstream cpp;
    cpp << "// Generated by generate_context from the front-end build; do not edit.\n"
        << "#include \"app_context/app_context.hpp\"\n\n"
        << "#include <array>\n\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
      const std::string symbol = "velm_asset_" + std::to_string(i);
      // The digest makes this file change whenever an embedded file does, so it is recompiled.
      cpp << "// " << assets[i].path << " " << assets[i].source_digest << "\n";
      cpp << "asm(\".section .rodata\\n.balign 16\\n.global " << symbol << "\\n.hidden " << symbol << "\\n"
          << symbol << ":\\n.incbin " << replace_all(literal(assets[i].brotli_file), "\"", "\\\"") << "\\n"
          << symbol << "_end:\\n.global " << symbol << "_end\\n.hidden " << symbol << "_end\\n.previous\");\n"
          << "extern \"C\" const unsigned char " << symbol << "[];\n"
          << "extern \"C\" const unsigned char " << symbol << "_end[];\n";
    }
    cpp << "\nnamespace velm::app_context {\nnamespace {\n\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
      if (assets[i].inline_hashes.empty()) continue;
      cpp << "constexpr std::string_view inline_hashes_" << i << "[] = {";
      for (const auto& hash : assets[i].inline_hashes) cpp << literal(hash) << ", ";
      cpp << "};\n";
    }
    cpp << "\nconst std::array<embedded_asset, " << assets.size() << "> table = {{\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
      const std::string symbol = "velm_asset_" + std::to_string(i);
      cpp << "  {" << literal(assets[i].path) << ", " << literal(assets[i].type) << ", "
          << "std::span<const unsigned char>(" << symbol << ", static_cast<std::size_t>(" << symbol << "_end - "
          << symbol << ")), " << assets[i].size << "u, ";
      if (assets[i].inline_hashes.empty()) {
        cpp << "{}";
      } else {
        cpp << "std::span<const std::string_view>(inline_hashes_" << i << ")";
      }
      cpp << "},\n";
    }
    cpp << "}};\n\n}  // namespace\n\n";

    const json& product = config.at("product");
    const json& window = config.at("window");
    const json& capability = config.at("capability");
    cpp << "context build_context() {\n  context ctx;\n"
        << "  ctx.product = {" << literal(product.at("name").get<std::string>()) << ", "
        << literal(product.at("version").get<std::string>()) << ", "
        << literal(product.at("identifier").get<std::string>()) << ", "
        << literal(product.at("packageName").get<std::string>()) << ", "
        << literal(product.at("packageDescription").get<std::string>()) << ", "
        << literal(product.at("frontendDist").get<std::string>()) << ", "
        << literal(product.at("bundleIcon").get<std::string>()) << "};\n"
        << "  ctx.window = {" << literal(window.at("label").get<std::string>()) << ", "
        << literal(window.at("title").get<std::string>()) << ", " << literal(window.at("url").get<std::string>())
        << ", " << window.at("width").get<int>() << ", " << window.at("height").get<int>() << ", "
        << window.at("minWidth").get<int>() << ", " << window.at("minHeight").get<int>() << "};\n"
        << "  ctx.policy = std::string(" << literal(policy) << ");\n"
        << "  ctx.permission.identifier = " << literal(capability.at("identifier").get<std::string>()) << ";\n"
        << "  ctx.permission.local = " << (capability.at("local").get<bool>() ? "true" : "false") << ";\n";
    for (const auto& w : capability.at("windows")) {
      cpp << "  ctx.permission.windows.push_back(" << literal(w.get<std::string>()) << ");\n";
    }
    for (const auto& p : capability.at("permissions")) {
      cpp << "  ctx.permission.permissions.push_back(" << literal(p.get<std::string>()) << ");\n";
    }
    cpp << "  ctx.assets = asset_table(table);\n";
    for (const auto& hash : global_hashes) cpp << "  ctx.global_script_hashes.push_back(" << literal(hash) << ");\n";
    if (!icon_symbol.empty()) {
      cpp << "  if (auto icon = decompress(*ctx.assets.find(" << literal(icon_path) << "))) ctx.icon_png = *icon;\n";
    }
    cpp << "  ctx.release_id = " << literal(release_id) << ";\n"
        << "  return ctx;\n}\n\n}  // namespace velm::app_context\n";
    write_if_changed(output / "context_data.cpp", cpp.str());

    // Stale brotli files of a larger earlier build are harmless; drop them anyway.
    for (std::size_t i = assets.size();; ++i) {
      fs::path stale = output / "assets" / (std::to_string(i) + ".br");
      if (!fs::exists(stale)) break;
      fs::remove(stale);
      fs::remove(output / "assets" / (std::to_string(i) + ".key"));
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "generate_context: %s\n", e.what());
    return 1;
  }
}
