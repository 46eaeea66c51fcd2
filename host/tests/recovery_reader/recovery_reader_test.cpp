/*
 * Checks that the recovery reader is served only when the file on disk matches an expected length
 * and SHA-256 and is reached without links. The table test arranges a fresh temporary folder for
 * each case, gets back the expectation to apply, and only then asks for the reader. Refusals are
 * compared with one shared text, so a caller learns nothing of the reason. The other tests call
 * the byte verification directly and send the command through a dispatcher with a stub host.
 */
#include "recovery_reader/recovery_reader.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace fs = std::filesystem;
namespace rr = velm::recovery_reader;
namespace vc = velm::commands;

namespace {

const std::string page = "<!doctype html><html lang=\"fr\"><title>Récupération</title></html>\n";

// Gives 64 lowercase hex characters, since SHA-256 sets length to 32 and each byte yields two
// digits, high half first: 0xAF becomes "af". The case matters, because an expectation in capitals
// is refused.
std::string sha256_of(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    static constexpr char digits[] = "0123456789abcdef";
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 15];
  }
  return hex;
}

rr::reader_expectation expect(std::string_view bytes) { return {bytes.size(), sha256_of(bytes)}; }

void write(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// A resource folder of the test's own, removed afterwards.
struct resources {
  // The process id and test name keep parallel runs apart. current_test_info() is null outside a
  // running test, so this type can only be built inside one.
  fs::path root = fs::temp_directory_path() / ("velm-reader-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path folder = root / "app";
  resources() {
    // Clears what an earlier run with the same process id may have left, so the symlink and rename
    // cases find their names free.
    fs::remove_all(root);
    fs::create_directories(folder / "recovery");
  }
  ~resources() { fs::remove_all(root); }
  fs::path reader() const { return folder / "recovery" / "index.html"; }
};

// One row of the table. A row that gives neither window nor served asks from "main" and expects a
// refusal.
struct reader_case {
  const char* name;
  /// Arranges the folder; answers the expectation the host is built with.
  std::function<rr::reader_expectation(resources&)> arrange;
  std::string window = "main";
  bool served = false;
};

}  // namespace

TEST(RecoveryReaderCommand, ServesOnlyTheExactReaderFromRealFolders) {
  // The three bytes of the mark replace the first three of page, so the length stays equal. Its
  // expectation is computed from these same bytes, which leaves the mark itself as the only ground
  // for refusal.
  const std::string bom = "\xEF\xBB\xBF" + page.substr(3);
  std::string bad_utf8 = page;
  // 0xC3 opens a two-byte UTF-8 sequence, and '(' (0x28) is no continuation byte. Two ASCII
  // characters are overwritten, so the length does not change, and the digest is taken from the
  // damaged text.
  bad_utf8[20] = '\xC3';
  bad_utf8[21] = '(';
  const reader_case cases[] = {
      {"the reader as built", [](resources& r) { write(r.reader(), page); return expect(page); }, "main", true},
      {"another window", [](resources& r) { write(r.reader(), page); return expect(page); }, "second"},
      {"a missing reader", [](resources&) { return expect(page); }},
      {"a reader one byte longer", [](resources& r) { write(r.reader(), page + " "); return expect(page); }},
      {"a reader one byte shorter", [](resources& r) { write(r.reader(), page.substr(1)); return expect(page); }},
      {"a byte-order mark fitted to the length",
       [&](resources& r) { write(r.reader(), bom); return expect(bom); }},
      {"bytes that are not UTF-8", [&](resources& r) { write(r.reader(), bad_utf8); return expect(bad_utf8); }},
      {"another digest",
       [](resources& r) {
         std::string other = page;
         // Swaps the 'h' of "html" for 'X': the length still matches and only the digest can tell
         // the difference.
         other[10] = 'X';
         write(r.reader(), other);
         return expect(page);
       }},
      {"an expected digest in capitals",
       [](resources& r) {
         write(r.reader(), page);
         auto e = expect(page);
         for (auto& c : e.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return e;
       }},
      {"a reader that is a link to the real file",
       [](resources& r) {
         // The link leads to the exact expected bytes, so length and digest would both pass. The
         // refusal has to come from the link.
         write(r.root / "elsewhere.html", page);
         fs::create_symlink(r.root / "elsewhere.html", r.reader());
         return expect(page);
       }},
      {"a recovery folder that is a link",
       [](resources& r) {
         // The constructor already made this folder, and creating a symlink over an existing name
         // throws.
         fs::remove_all(r.folder / "recovery");
         fs::create_directories(r.root / "other");
         write(r.root / "other" / "index.html", page);
         fs::create_directory_symlink(r.root / "other", r.folder / "recovery");
         return expect(page);
       }},
      {"a resource folder that is a link",
       [](resources& r) {
         write(r.reader(), page);
         // The rename carries the written reader along and frees the old name for the link, so the
         // path given to the host still leads to the right bytes.
         fs::rename(r.folder, r.root / "real");
         fs::create_directory_symlink(r.root / "real", r.folder);
         return expect(page);
       }},
      {"a reader that is a folder",
       [](resources& r) {
         fs::create_directories(r.reader());
         return rr::reader_expectation{4096, sha256_of(page)};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resources r;
    const auto expected = c.arrange(r);
    // A new resources object in each round empties the folder again, so no case sees another's
    // files. The folder is handed over as a callback that may also answer nothing.
    const auto answer = rr::read_recovery_reader(c.window, [&] { return std::optional<std::string>(r.folder.string()); }, expected);
    if (c.served) {
      ASSERT_TRUE(answer.ok) << answer.text;
      // A served reader travels as a JSON string, so it must be parsed before it is compared with
      // the raw page.
      EXPECT_EQ(nlohmann::json::parse(answer.text).get<std::string>(), page);
    } else {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.text, rr::reader_unavailable);
    }
  }
}

TEST(RecoveryReaderCommand, RefusesAnUnknownResourceFolder) {
  EXPECT_EQ(rr::read_recovery_reader("main", [] { return std::optional<std::string>(); }, expect(page)).text,
            rr::reader_unavailable);
  // Here the callback does answer, but with a path that does not exist; the result is the same
  // text as for no answer at all.
  EXPECT_EQ(rr::read_recovery_reader("main", [] { return std::optional<std::string>("/nonexistent/velm"); }, expect(page)).text,
            rr::reader_unavailable);
}

TEST(RecoveryReaderCommand, VerifiesBytesAgainstTheExpectation) {
  const auto as_bytes = [](std::string_view s) {
    return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  EXPECT_EQ(rr::verify_recovery_reader(as_bytes(page), expect(page)), page);
  // The digest is right and the length is one too large, which shows that the length is checked in
  // its own right.
  EXPECT_FALSE(rr::verify_recovery_reader(as_bytes(page), {page.size() + 1, sha256_of(page)}));
  EXPECT_EQ(rr::recovery_reader_buffer({5, sha256_of(page)}), std::vector<unsigned char>(5, 0));
  // The built-in pair is the web build's: a length within the reader's bound and a lowercase digest.
  const auto built = rr::built_expectation();
  EXPECT_GE(built.bytes, 1u);
  EXPECT_LE(built.bytes, 1'048'576u);
  EXPECT_EQ(built.sha256.size(), 64u);
}

TEST(RecoveryReaderCommand, IsRoutedInlineThroughTheDispatcher) {
  resources r;
  write(r.reader(), page);
  vc::dispatcher dispatcher{{"", ""}, std::make_shared<vc::task_runtime>(1, 1)};
  // The route must be registered before the dispatch below. The callback refers to r, which is
  // declared before the dispatcher and so outlives it.
  ASSERT_TRUE(rr::route_recovery_reader(dispatcher, [&] { return std::optional<std::string>(r.folder.string()); }, expect(page)));
  // A stub that satisfies the host interface with fixed answers.
  struct no_windows final : vc::command_host {
    bool has_window(std::string_view) override { return true; }
    velm::result destroy_window(std::string_view) override { return velm::result::success(); }
    void request_close(std::string_view) override {}
    std::optional<bool> fullscreen(std::string_view) override { return false; }
    velm::result set_fullscreen(std::string_view, bool) override { return velm::result::success(); }
    velm::result open_url(std::string_view) override { return velm::result::success(); }
  } host;
  std::optional<vc::answer> answered;
  // The callback writes into the local answered, which stays empty until the command replies. The
  // test never waits, so a reply from another thread after dispatch would fail the check below.
  vc::command_call call{"velm_recovery_reader", "{}", "main", "velm://localhost/", [&](vc::answer a) { answered = a; }};
  ASSERT_TRUE(dispatcher.dispatch_command(host, call));
  // Inline: answered before dispatch returns.
  ASSERT_TRUE(answered.has_value());
  EXPECT_TRUE(answered->ok);
  EXPECT_EQ(nlohmann::json::parse(answered->text).get<std::string>(), page);
}
