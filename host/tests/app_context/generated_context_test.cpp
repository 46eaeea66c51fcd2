// The context generated from the front-end build: every file of web/dist, byte for byte.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "app_context/app_context.hpp"

namespace ac = velm::app_context;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps line ends as they are on disk. A file that can't be opened reads as an empty
// string, so it shows up as a mismatch and not as an exception.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The 32 digest bytes become 44 base64 characters. EVP_EncodeBlock also writes a closing NUL, 45
// bytes in all, but leaves it out of n, so it stays out of the result. The single quotes are part
// of a policy source.
std::string hash_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char text[64];
  int n = EVP_EncodeBlock(text, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(n)) + "'";
}

// The folder is read when the tests run, while the context was generated earlier, so both must
// come from the same front-end build or the comparisons fail.
const fs::path dist = VELM_WEB_DIST;

}  // namespace

TEST(GeneratedContext, EmbedsEveryBuiltFileByteForByte) {
  const ac::context ctx = ac::build_context();
  std::size_t files = 0;
  std::vector<std::string> script_hashes;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Asset paths start at the dist folder and use forward slashes on each platform:
    // dist/assets/a.js becomes "/assets/a.js".
    const std::string path = "/" + fs::relative(entry.path(), dist).generic_string();
    SCOPED_TRACE(path);
    const ac::embedded_asset* asset = ctx.assets.find(path);
    ASSERT_NE(asset, nullptr);
    const std::string bytes = read_file(entry.path());
    EXPECT_EQ(asset->size, bytes.size());
    auto stored = ac::decompress(*asset);
    ASSERT_TRUE(stored.has_value());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole files.
    EXPECT_TRUE(*stored == bytes);
    if (entry.path().extension() == ".js") {
      EXPECT_EQ(asset->content_type, "text/javascript;charset=utf-8");
      script_hashes.push_back(hash_source(bytes));
    }
  }
  // The loop shows that each file has an entry; the equal count shows that the table has no
  // entries beyond those files.
  EXPECT_EQ(ctx.assets.entries().size(), files);
  // Directory order is unspecified, so both lists are sorted first. Duplicates count: two scripts
  // with the same bytes need two equal hashes.
  std::sort(script_hashes.begin(), script_hashes.end());
  auto global = ctx.global_script_hashes;
  std::sort(global.begin(), global.end());
  EXPECT_EQ(global, script_hashes) << "one hash per JavaScript asset, of its own bytes";
}

// These values are written out here a second time, so a change to the configuration needs the same
// change in this test.
TEST(GeneratedContext, CarriesTheConfiguredValues) {
  const ac::context ctx = ac::build_context();
  EXPECT_EQ(ctx.product.name, "VELM");
  EXPECT_EQ(ctx.product.identifier, "app.velm.writer");
  EXPECT_EQ(ctx.window.label, "main");
  EXPECT_EQ(ctx.window.title, "VELM");
  EXPECT_EQ(ctx.window.url, "index.html");
  EXPECT_EQ(ctx.window.width, 1280);
  EXPECT_EQ(ctx.window.height, 860);
  EXPECT_EQ(ctx.window.min_width, 480);
  EXPECT_EQ(ctx.window.min_height, 480);
  ASSERT_TRUE(ctx.policy.has_value());
  // The gateway origin is a macro joined into the literal when compiling. script-src holds no
  // hashes yet, as they are kept apart in global_script_hashes.
  EXPECT_EQ(*ctx.policy,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; "
            "img-src 'self' blob: data:; connect-src 'self' " VELM_GATEWAY_ORIGIN "; worker-src 'self'; "
            "object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'");
  EXPECT_EQ(ctx.permission.identifier, "close-main");
  EXPECT_EQ(ctx.permission.windows, std::vector<std::string>{"main"});
  EXPECT_EQ(ctx.permission.permissions, std::vector<std::string>{"core:window:allow-close"});

  const auto release = nlohmann::json::parse(read_file(dist / "release.json"));
  // at() throws when the id is missing, which fails the test instead of comparing with an empty
  // value.
  EXPECT_EQ(ctx.release_id, release.at("id").get<std::string>());
  // The icon is optional in a build: without the file the context must hold no icon bytes.
  if (fs::exists(dist / "icon-192.png")) {
    EXPECT_TRUE(ctx.icon_png == read_file(dist / "icon-192.png"));
  } else {
    EXPECT_TRUE(ctx.icon_png.empty());
  }
}
