/*
 * Exercises the grant records and the small checks around them: loading and writing a record, the
 * forms of grant and request ids, the caller check and the display name. The file tests take a
 * fresh store and a `chosen` folder from the fixture and call the functions directly, so they
 * route no commands and need no dispatcher. Most records are placed as raw bytes in the store's
 * grant folder, which lets the loader meet contents and file kinds that a normal write would not
 * leave there. The remaining tests work on text alone and touch no files.
 */
#include "copy_fixture.hpp"

#include <sys/types.h>

#include <thread>

namespace velm::copies::test {
namespace {

using GrantFiles = CopyCommands;

// The library's `dump` adds the quotes and escapes, so a path with a quote or backslash still
// gives valid JSON. It throws on text that is not UTF-8, so such paths cannot go through this
// helper.
std::string record_of(const fs::path& p) { return R"({"path":)" + nlohmann::json(p.string()).dump() + "}"; }

// The fixture made `root` canonical, so `folder` is its own canonical path and the plain record
// loads. Each refused case changes one thing about the record, the grant file or the folder.
TEST_F(GrantFiles, LoadOnlyWhileTheFolderIsStillItsOwnCanonicalPath) {
  const std::string id(64, 'a');
  const auto file = fs::path(store->grant_folder) / (id + ".json");
  // `size` must be at least the record's length, because the unsigned subtraction would wrap
  // otherwise. A 60-byte record padded to 16,384 gets 16,324 spaces, which puts the two size cases
  // exactly on either side of the limit.
  const auto padded_to = [&](std::size_t size) {
    std::string text = record_of(folder);
    text.append(size - text.size(), ' ');  // white space may follow the object
    return text;
  };
  struct {
    const char* name;
    std::function<void()> prepare;
    bool loads;
  } cases[] = {
      {"the record as written", [&] { write_bytes(file, record_of(folder)); }, true},
      {"a record of 16,384 bytes", [&] { write_bytes(file, padded_to(16384)); }, true},
      {"a record of 16,385 bytes", [&] { write_bytes(file, padded_to(16385)); }, false},
      {"an extra key", [&] { write_bytes(file, R"({"kind":[1,{"path":2}],"path":)" + nlohmann::json(folder.string()).dump() + "}"); }, true},
      {"path twice", [&] { write_bytes(file, R"({"path":"/","path":)" + nlohmann::json(folder.string()).dump() + "}"); }, false},
      {"path twice, spelled with an escape", [&] { write_bytes(file, R"({"pa\u0074h":"/x","path":)" + nlohmann::json(folder.string()).dump() + "}"); }, false},
      {"no path", [&] { write_bytes(file, R"({"folder":"/"})"); }, false},
      {"a path that is not text", [&] { write_bytes(file, R"({"path":["/"]})"); }, false},
      {"text after the object", [&] { write_bytes(file, record_of(folder) + "x"); }, false},
      {"an array", [&] { write_bytes(file, "[" + record_of(folder) + "]"); }, false},
      {"an edited path (another folder)", [&] { fs::create_directory(root / "other"); write_bytes(file, record_of(root / "other" / ".." / "chosen")); }, false},
      {"an edited path (a trailing space)", [&] { write_bytes(file, record_of(folder.string() + " ")); }, false},
      {"a path cut by a NUL", [&] { write_bytes(file, R"({"path":)" + nlohmann::json(folder.string() + std::string("\0/x", 3)).dump() + "}"); }, false},
      {"a moved folder", [&] { write_bytes(file, record_of(folder)); fs::rename(folder, root / "moved"); }, false},
      {"a folder replaced by a link", [&] {
         // The record is written first and stays unchanged. Its path still opens a directory
         // through the link, but now resolves to `moved`, so only a comparison of canonical paths
         // can tell the difference.
         write_bytes(file, record_of(folder));
         fs::rename(folder, root / "moved");
         fs::create_directory_symlink(root / "moved", folder);
       }, false},
      {"a plain file at the folder's path", [&] { write_bytes(file, record_of(folder)); fs::remove(folder); write_bytes(folder, "x"); }, false},
      {"a grant file that is a link", [&] {
         // The link's target holds a valid record, so the refusal can only come from the grant
         // file being a link.
         write_bytes(root / "elsewhere.json", record_of(folder));
         fs::create_symlink(root / "elsewhere.json", file);
       }, false},
      {"a grant file that is a folder", [&] { fs::create_directory(file); }, false},
  };
  // Every case starts with no grant file, no `moved` and a real, empty `folder`. `remove_all`
  // deletes a link itself and not its target, which is why `moved` needs a removal of its own
  // after the link case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file);
    fs::remove_all(folder);
    fs::remove_all(root / "moved");
    fs::create_directory(folder);
    c.prepare();
    const auto loaded = load_grant(store->grant_folder, id);
    EXPECT_EQ(loaded.has_value(), c.loads);
    // `EXPECT_EQ` does not stop the test, so `loaded` is tested again before it is dereferenced.
    if (c.loads && loaded) {
      EXPECT_EQ(*loaded, folder.string());
    }
  }
}

TEST_F(GrantFiles, MalformedIdsNeverReachTheFolder) {
  const std::string id(64, 'a');
  write_bytes(fs::path(store->grant_folder) / (id + ".json"), record_of(folder));
  // A loadable record also waits under the uppercase name, so a refusal of that id shows that its
  // form was checked and not merely that no file was found.
  write_bytes(fs::path(store->grant_folder) / (std::string(64, 'A') + ".json"), record_of(folder));
  ASSERT_TRUE(load_grant(store->grant_folder, id));
  // The `../` id is 3 + 61 = 64 characters long, so a length check alone would let it through; `g`
  // is the first letter past the hex digits.
  for (const std::string& bad : {std::string(64, 'A'), std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'g'),
                                "../" + std::string(61, 'a'), std::string()}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(load_grant(store->grant_folder, bad));
  }
}

// Links must be judged as links: `link` leads to a regular file and is still refused. `chosen` is
// the directory made by the fixture, and `missing` is never created.
TEST_F(GrantFiles, PlainFilesAreRegularFilesOnly) {
  write_bytes(root / "file", "x");
  fs::create_symlink(root / "file", root / "link");
  fs::create_symlink(root / "gone", root / "dangling");
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
  struct {
    const char* name;
    bool plain;
  } cases[] = {{"file", true}, {"link", false}, {"dangling", false}, {"chosen", false}, {"fifo", false}, {"missing", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_plain_file((root / c.name).string()), c.plain);
  }
}

// The id is well formed and the name matches, so the refusal has to come from the kind of the
// file.
TEST_F(GrantFiles, AFifoNamedLikeAGrantAnswersAtOnce) {
  const std::string id(64, 'b');
  ASSERT_EQ(::mkfifo((fs::path(store->grant_folder) / (id + ".json")).c_str(), 0600), 0);
  // The check runs on a thread of its own: an open that waited for a writer would never return.
  std::promise<bool> loaded;
  auto answer = loaded.get_future();
  std::thread([&] { loaded.set_value(load_grant(store->grant_folder, id).has_value()); }).detach();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << "the read waited on the FIFO";
  EXPECT_FALSE(answer.get());
}

TEST(CopyIds, AreFreshLowercaseHex) {
  const auto a = new_copy_id(), b = new_copy_id();
  EXPECT_TRUE(is_grant_id(a)) << a;
  EXPECT_NE(a, b);
}

TEST(CopyIds, RequestIdsTakeEitherCase) {
  // The refused ids are, in order, one digit short, of the right length with the first hyphen one
  // place late, ending in a non-hex letter, and with an underscore for a hyphen.
  struct {
    std::string id;
    bool valid;
  } cases[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"0f8fad5b-d9cb-469f-a165-70867728950", false},
      {"0f8fad5bd-9cb-469f-a165-70867728950e", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950g", false},
      {"0f8fad5b-d9cb-469f-a165_70867728950e", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(is_request_id(c.id), c.valid);
  }
}

TEST(CopyCaller, OnlyTheMainWindowAtTheOwnOrigin) {
  struct {
    const char* label;
    std::optional<std::string> url;
    bool allowed;
  } cases[] = {
      {"main", "velm://localhost/index.html", true},
      {"main", "velm://localhost", true},
      {"main", "velm://localhost/?q#f", true},
      {"other", "velm://localhost/index.html", false},
      {"main", "https://evil.example/", false},
      {"main", "velm://localhost.evil/", false},
      {"main", "velm://user@localhost/", false},
      {"main", "about:blank", false},
      {"main", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.url.value_or("(unreadable)"));
    const auto checked = check_copy_caller(c.label, c.url);
    EXPECT_EQ(checked.ok(), c.allowed);
    if (!c.allowed) {
      EXPECT_EQ(checked.code(), "VELM_COPY_PERMISSION");
    }
  }
}

TEST(GrantDisplayName, IsTheFinalComponentAsTextCutTo256Characters) {
  const std::string e_acute = "\xC3\xA9";
  // 300 characters of two bytes make 600 bytes, and the expected cut keeps 256 characters, or 512
  // bytes. A limit counted in bytes would stop after 128 characters.
  std::string long_name;
  for (int i = 0; i < 300; ++i) long_name += e_acute;
  std::string cut;
  for (int i = 0; i < 256; ++i) cut += e_acute;
  // `\xEF\xBF\xBD` is the replacement character U+FFFD. A sequence cut short gives one of them,
  // while the three bytes of an encoded surrogate give one each. The literal before `"b"` is split
  // because the hex escape would otherwise take the `b` as another digit.
  struct {
    const char* name;
    std::string component, shown;
  } cases[] = {
      {"plain", "Copies", "Copies"},
      {"empty (a root)", "", "Velm"},
      {"300 two-byte characters", long_name, cut},
      {"a byte that is not UTF-8", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"a cut sequence", "a\xE2\x82", "a\xEF\xBF\xBD"},
      {"a surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"four bytes", "\xF0\x9F\x93\x9A", "\xF0\x9F\x93\x9A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(grant_display_name(c.component), c.shown);
  }
}

TEST_F(GrantFiles, WriteGrantRefusesPathsThatAreNotText) {
  auto file = platform::create_new_file((root / "grant.json").string());
  ASSERT_TRUE(file);
  // The byte 0xFF never occurs in UTF-8. The refusal must leave the file empty, since the same
  // handle then takes the good record and the whole content is compared below.
  EXPECT_EQ(write_grant("/tmp/\xFF", *file).code(), "VELM_COPY_PERMISSION");
  const std::string quoted = "/tmp/a\"b\\c";
  ASSERT_TRUE(write_grant(quoted, *file));
  file->close();
  EXPECT_EQ(read_bytes(root / "grant.json"), R"({"path":"/tmp/a\"b\\c"})");
  EXPECT_EQ(parse_grant(read_bytes(root / "grant.json")), quoted);
}

}  // namespace
}  // namespace velm::copies::test
