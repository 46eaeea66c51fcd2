// Download names made from the page's suggestion, their numbered candidates, and the final move
// that never replaces a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/downloads.hpp"

namespace fs = std::filesystem;
namespace dl = velm::platform::downloads;

namespace {

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(DownloadNames, SuggestionsBecomeOneSafeName) {
  // The suggestion is a std::string so that the NUL case can carry its full six bytes. Invalid
  // UTF-8 gives one underscore per byte, so the three-byte surrogate becomes three, while a valid
  // two-byte control character becomes one. In "../../.bashrc" the slashes turn into underscores
  // and the leading dots go, which leaves "_.._.bashrc".
  const struct {
    const char* why;
    std::string suggested;
    std::string expected;
  } cases[] = {
      {"plain", "manuscrit.md", "manuscrit.md"},
      {"accents and spaces kept", "Le Grand Été — brouillon.velm", "Le Grand Été — brouillon.velm"},
      {"a path is one name", "../../.bashrc", "_.._.bashrc"},
      {"an absolute path is one name", "/etc/passwd", "_etc_passwd"},
      {"backslashes too", "..\\..\\x.md", "_.._x.md"},
      {"dot dot", "..", "download"},
      {"dot", ".", "download"},
      {"hidden file", ".velm", "velm"},
      {"empty", "", "download"},
      {"only spaces and dots", " . . ", "download"},
      {"trailing dots and spaces", "notes. . ", "notes"},
      {"line feed", "a\nb.md", "a_b.md"},
      {"NUL cannot cut the name", std::string("a\0b.md", 6), "a_b.md"},
      {"DEL and a C1 control", "a\x7f" "b\xc2\x85" "c.md", "a_b_c.md"},
      {"invalid UTF-8 bytes", "a\xff\xfe.md", "a__.md"},
      {"truncated sequence", "a\xc3", "a_"},
      {"overlong slash", "a\xc0\xaf" "b", "a__b"},
      {"surrogate half", "a\xed\xa0\x80" "b", "a___b"},
      {"four-byte character kept", "\xf0\x9f\x93\x9d.md", "\xf0\x9f\x93\x9d.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(dl::safe_download_name(c.suggested), c.expected);
  }
}

TEST(DownloadNames, LongNamesAreCutOnACharacterAndKeepTheirExtension) {
  // The limit is 200 bytes, extension included: 198 letters and ".md" make 201, so one letter
  // goes. In the multi-byte case 195 bytes remain for the stem; "xx" and 96 "é" fill 194, and half
  // a character is not kept, so the name ends at 199.
  const struct {
    const char* why;
    std::string suggested;
    std::string expected;
  } cases[] = {
      {"at the limit", std::string(197, 'a') + ".md", std::string(197, 'a') + ".md"},
      {"one past", std::string(198, 'a') + ".md", std::string(197, 'a') + ".md"},
      // "xx", 99 "é" and ".velm" (205 bytes): byte 195, where the cut would fall, is inside an "é".
      {"multi-byte", "xx" + repeat("é", 99) + ".velm", "xx" + repeat("é", 96) + ".velm"},
      {"no extension", std::string(300, 'b'), std::string(200, 'b')},
      {"a long tail after a dot is no extension", "a." + std::string(300, 'c'), "a." + std::string(198, 'c')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string name = dl::safe_download_name(c.suggested);
    EXPECT_EQ(name, c.expected);
    EXPECT_LE(name.size(), dl::max_name_bytes);
    // The number is added after the cut, so the longest candidate must still fit the 255 bytes
    // Linux allows for a file name. A suffix such as " (10000)" adds 8 bytes, making 208.
    EXPECT_LE(dl::numbered_name(name, dl::max_candidates).size(), 255u);
  }
}

TEST(DownloadNames, CandidatesAreNumberedBeforeTheExtension) {
  // Number 1 is the name itself, so the first visible number is 2. Only the last dot starts the
  // extension: "archive.tar.gz" becomes "archive.tar (2).gz".
  const struct {
    std::string name;
    unsigned n;
    std::string expected;
  } cases[] = {
      {"manuscrit.md", 1, "manuscrit.md"},
      {"manuscrit.md", 2, "manuscrit (2).md"},
      {"manuscrit.velm", 3, "manuscrit (3).velm"},
      {"atelier.velmworkshop", 10000, "atelier (10000).velmworkshop"},
      {"VELM-lecteur.html", 2, "VELM-lecteur (2).html"},
      {"archive.tar.gz", 2, "archive.tar (2).gz"},
      {"notes", 2, "notes (2)"},
      {"download", 4, "download (4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " #" + std::to_string(c.n));
    EXPECT_EQ(dl::numbered_name(c.name, c.n), c.expected);
  }
}

TEST(DownloadNames, TheFolderIsTheDesktopsOrDownloadsInHome) {
  // An absolute folder from the desktop is used as it is. A null or relative one falls back to
  // Downloads in the home folder, joined without doubling a slash that ends the home path.
  EXPECT_EQ(dl::download_folder("/home/a/Téléchargements", "/home/a"), "/home/a/Téléchargements");
  EXPECT_EQ(dl::download_folder(nullptr, "/home/a"), "/home/a/Downloads");
  EXPECT_EQ(dl::download_folder("relative/dir", "/home/a/"), "/home/a/Downloads");
  EXPECT_EQ(dl::download_folder("", "/"), "/Downloads");
  // Without an absolute home folder there is no fallback, and the result is empty, not a path
  // relative to the working directory.
  EXPECT_EQ(dl::download_folder(nullptr, nullptr), std::nullopt);
  EXPECT_EQ(dl::download_folder(nullptr, "home"), std::nullopt);
}

class PlaceDownload : public ::testing::Test {
 protected:
  // The process id keeps test programs that run at the same time apart. Tests within one process
  // share the path, so SetUp clears it first.
  fs::path folder = fs::temp_directory_path() / ("velm-place-download-" + std::to_string(getpid()));
  void SetUp() override {
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override {
    // Deleting entries needs write permission on the folder, so the owner's permissions are
    // restored before the removal.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder);
  }
  // The file is created in the destination folder itself, so one that is left behind shows up in
  // names().
  std::string temporary(const std::string& bytes) {
    const fs::path path = folder / (".velm-download-" + std::to_string(++count_) + ".part");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Directory order is unspecified, so the names are sorted to be comparable. Hidden files are
  // included, and a space sorts before a dot: "manuscrit (2).md" comes before "manuscrit.md".
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  int count_ = 0;
};

TEST_F(PlaceDownload, TakesTheFirstFreeNameAndReplacesNothing) {
  std::ofstream(folder / "manuscrit (2).md") << "older";
  fs::create_symlink(folder / "nowhere", folder / "manuscrit (3).md");  // a dangling link is taken too
  const char* bytes[] = {"one", "two", "three"};
  std::vector<std::string> placed;
  // The first save takes the plain name. The second finds 1, 2 and 3 taken and gets number 4, and
  // the third gets 5.
  for (const char* b : bytes) {
    auto result = dl::place_download(temporary(b), folder.string(), "manuscrit.md");
    ASSERT_TRUE(result.ok) << result.error;
    placed.push_back(fs::path(result.path).filename().string());
  }
  EXPECT_EQ(placed, (std::vector<std::string>{"manuscrit.md", "manuscrit (4).md", "manuscrit (5).md"}));
  EXPECT_EQ(read(folder / "manuscrit.md"), "one");
  EXPECT_EQ(read(folder / "manuscrit (2).md"), "older");
  EXPECT_TRUE(fs::is_symlink(folder / "manuscrit (3).md"));
  // Writing through the dangling link would have created its target, so the absence of that file
  // shows the link was not followed.
  EXPECT_FALSE(fs::exists(folder / "nowhere"));
  EXPECT_EQ(read(folder / "manuscrit (5).md"), "three");
  EXPECT_EQ(names(), (std::vector<std::string>{"manuscrit (2).md", "manuscrit (3).md", "manuscrit (4).md",
                                                "manuscrit (5).md", "manuscrit.md"}))
      << "no temporary file is left";
}

TEST_F(PlaceDownload, AFailedMoveRemovesTheTemporaryFile) {
  const std::string tmp = temporary("bytes");
  // The folder "gone" was not created, so the move has no place to go. The call must report an
  // error and still delete the temporary file it was given.
  auto result = dl::place_download(tmp, (folder / "gone").string(), "manuscrit.md");
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.error.empty());
  EXPECT_EQ(names(), std::vector<std::string>{});

  // A missing temporary (the webview wrote nothing) is a failure, not a success.
  auto missing = dl::place_download((folder / ".velm-download-none.part").string(), folder.string(), "x.md");
  EXPECT_FALSE(missing.ok);
  // The failed call must not leave an empty "x.md" behind as a reserved name.
  EXPECT_EQ(names(), std::vector<std::string>{});
}

}  // namespace
