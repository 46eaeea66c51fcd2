// Files the page saves (an object URL behind <a download>, as the save routine does it) in the
// real host under a display: where they land, under which names, and what a failure leaves.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "desktop_driver.hpp"

namespace {

using namespace velm::test;

/// A page script that saves `bytes_js` (a JavaScript expression of the file's bytes) under `name`.
std::string save(const std::string& name, const std::string& bytes_js, int url_lifetime_ms = 1000) {
  return "const url = URL.createObjectURL(new Blob([" + bytes_js + "], { type: 'text/markdown' }));"
         " const link = document.createElement('a'); link.href = url; link.download = " + json(name).dump() + ";"
         " link.style.display = 'none'; document.body.append(link); link.click(); link.remove();"
         " setTimeout(() => URL.revokeObjectURL(url), " + std::to_string(url_lifetime_ms) + ");"
         " return location.href;";
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

/// Whether a download's temporary file is in `folder`.
bool writing_in(const fs::path& folder) {
  const auto names = names_in(folder);
  return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.rfind(".velm-download-", 0) == 0; });
}

/// Waits until `path` holds `size` bytes.
bool lands(const fs::path& path, std::uintmax_t size, std::chrono::milliseconds deadline = 20s) {
  return wait_for(
      [&] {
        std::error_code ignored;
        return fs::exists(path, ignored) && fs::file_size(path, ignored) == size;
      },
      deadline);
}

bool writable(const fs::path& folder) {
  const fs::path probe = folder / ".probe";
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

/// Makes `folder` a place where nothing can be created, for this process and the host: no write
/// permission and, where the user may ignore permissions (root), the immutable attribute. Undone
/// when the object goes.
class unwritable_folder {
 public:
  explicit unwritable_folder(fs::path folder) : folder_(std::move(folder)) {
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    if (::writable(folder_)) set_immutable(true);
  }
  ~unwritable_folder() { undo(); }
  void undo() {
    if (immutable_) set_immutable(false);
    fs::permissions(folder_, fs::perms::owner_all);
  }
  bool works() const { return !::writable(folder_); }

 private:
  void set_immutable(bool on) {
    const int fd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      if (ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) immutable_ = on;
    }
    close(fd);
  }
  fs::path folder_;
  bool immutable_ = false;
};

// Bytes a text conversion would spoil: UTF-8, a NUL and bytes that are no UTF-8 at all.
const std::string first_js = "new Uint8Array([0x23, 0x20, 0xc3, 0xa9, 0x00, 0xff, 0x0a])";
const std::string first_bytes("# \xc3\xa9\x00\xff\n", 7);

TEST(DesktopDownloads, SavesOfOneNameNeverReplaceEachOther) {
  profile p;
  host h(p);
  ASSERT_NO_FATAL_FAILURE(h.start());
  const fs::path folder = p.downloads();

  EXPECT_EQ(h.eval(save("manuscrit.md", first_js)), "velm://localhost/index.html");
  ASSERT_TRUE(lands(folder / "manuscrit.md", first_bytes.size()));
  EXPECT_EQ(h.eval(save("manuscrit.md", "'second save'")), "velm://localhost/index.html");
  ASSERT_TRUE(lands(folder / "manuscrit (2).md", 11));
  EXPECT_EQ(read_file(folder / "manuscrit.md"), first_bytes);
  EXPECT_EQ(read_file(folder / "manuscrit (2).md"), "second save");

  // Three saves one after the other, none waiting for the one before to land: three files, each
  // with one save's bytes whole. (Clicks in one turn of the page are one navigation: the webview
  // keeps only the last.)
  for (const char* text : {"'A'.repeat(300000)", "'B'.repeat(200000)", "'C'.repeat(100000)"}) {
    EXPECT_EQ(h.eval(save("atelier.velm", text)), "velm://localhost/index.html");
  }
  const std::vector<std::string> expected_names = {"atelier (2).velm", "atelier (3).velm", "atelier.velm",
                                                   "manuscrit (2).md", "manuscrit.md"};
  wait_for([&] { return names_in(folder) == expected_names; });
  ASSERT_EQ(names_in(folder), expected_names) << "no temporary file is left and nothing else lands";
  // A file is moved in place only once complete, so its bytes are whole as soon as its name shows.
  std::multiset<std::string> contents;
  for (const char* name : {"atelier.velm", "atelier (2).velm", "atelier (3).velm"}) {
    contents.insert(read_file(folder / name));
  }
  EXPECT_EQ(contents, (std::multiset<std::string>{std::string(300000, 'A'), std::string(200000, 'B'),
                                                   std::string(100000, 'C')}));
  EXPECT_EQ(h.eval("return location.href;"), "velm://localhost/index.html");
}

TEST(DesktopDownloads, ASuggestedPathStaysOneNameInTheDownloadFolder) {
  profile p;
  host h(p);
  ASSERT_NO_FATAL_FAILURE(h.start());
  const fs::path folder = p.downloads();
  for (const char* suggested : {"../../outside.md", "/tmp/outside.md", "..", ".hidden.md"}) {
    SCOPED_TRACE(suggested);
    const auto before = names_in(folder).size();
    EXPECT_EQ(h.eval(save(suggested, "'x'")), "velm://localhost/index.html");
    // Landed: one name more, and no temporary file left (that would be one more too).
    wait_for([&] { return names_in(folder).size() == before + 1 && !writing_in(folder); });
    EXPECT_EQ(names_in(folder).size(), before + 1);
  }
  // The webview keeps the last part of a path; the host makes the rest one visible name.
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"download", "hidden.md", "outside (2).md", "outside.md"}));
  EXPECT_FALSE(fs::exists(p.root() / "outside.md"));
  EXPECT_FALSE(fs::exists(p.root().parent_path() / "outside.md"));
}

TEST(DesktopDownloads, AnUnwritableFolderLeavesNothingBehind) {
  profile p;
  host h(p);
  ASSERT_NO_FATAL_FAILURE(h.start());
  const fs::path folder = p.downloads();
  unwritable_folder locked(folder);
  if (!locked.works()) GTEST_SKIP() << "this user can write into any folder here";

  EXPECT_EQ(h.eval(save("manuscrit.md", first_js)), "velm://localhost/index.html");
  EXPECT_TRUE(h.error_output_has("velm: download failed")) << h.error_output();
  // The page was told the file left it: the author hears of the failure from the host, in the
  // interface's language, with the file's name.
  const std::string notice = run("xdotool search --sync --onlyvisible --name '^Fichier non enregistré$' 2>/dev/null | head -n 1");
  EXPECT_FALSE(notice.empty()) << "no notice of the failed save";
  locked.undo();
  EXPECT_EQ(names_in(folder), std::vector<std::string>{});

  // The next save lands under the name itself: the failed one reserved nothing.
  EXPECT_EQ(h.eval(save("manuscrit.md", first_js)), "velm://localhost/index.html");
  ASSERT_TRUE(lands(folder / "manuscrit.md", first_bytes.size()));
  EXPECT_EQ(read_file(folder / "manuscrit.md"), first_bytes);
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"manuscrit.md"});
}

TEST(DesktopDownloads, AFileBeingWrittenWhenTheWindowClosesStillLands) {
  profile p;
  const fs::path folder = p.downloads();
  constexpr int size = 120'000'000;
  host h(p);
  ASSERT_NO_FATAL_FAILURE(h.start());
  ASSERT_EQ(h.eval(save("copie.velm", "new Uint8Array(" + std::to_string(size) + ").fill(66)", 60000)),
            "velm://localhost/index.html");
  ASSERT_TRUE(wait_for([&] { return !names_in(folder).empty(); }, 30s));
  const auto writing = names_in(folder);
  ASSERT_EQ(writing.size(), 1u);
  EXPECT_EQ(writing[0].rfind(".velm-download-", 0), 0u) << "the file landed before the close: " << writing[0];
  h.send("CLOSE");
  EXPECT_EQ(h.wait_exit(90s), std::optional<int>(0)) << h.error_output();
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"copie.velm"}) << "was writing: " << writing[0];
  EXPECT_EQ(fs::file_size(folder / "copie.velm"), static_cast<std::uintmax_t>(size));
}

TEST(DesktopDownloads, ADownloadCutOffWhileWritingLeavesNoPartialFile) {
  profile p;
  const fs::path folder = p.downloads();
  constexpr int size = 160'000'000;
  {
    host h(p);
    ASSERT_NO_FATAL_FAILURE(h.start());
    bool caught = false;
    for (int attempt = 0; attempt < 3 && !caught; ++attempt) {
      for (const auto& name : names_in(folder)) fs::remove(folder / name);
      ASSERT_EQ(h.eval(save("gros.md", "new Uint8Array(" + std::to_string(size) + ").fill(65)", 60000)),
                "velm://localhost/index.html");
      // Freeze the network process while it writes the temporary file, then end it there.
      const auto network = descendants(h.pid(), "WebKitNetworkPr");
      ASSERT_EQ(network.size(), 1u);
      bool writing = false;
      for (int i = 0; i < 20000 && !writing; ++i) {
        const auto names = names_in(folder);
        writing = names.size() == 1 && names[0].rfind(".velm-download-", 0) == 0;
        if (writing) kill(network[0], SIGSTOP);
        if (!names.empty() && !writing) break;  // it landed already: try again
        if (!writing) std::this_thread::sleep_for(1ms);
      }
      const auto names = names_in(folder);
      caught = writing && names.size() == 1 && names[0].rfind(".velm-download-", 0) == 0 &&
               fs::file_size(folder / names[0]) < static_cast<std::uintmax_t>(size);
      kill(network[0], SIGKILL);
    }
    ASSERT_TRUE(caught) << "the download always finished before it could be cut off";

    // The webview starts a new network process and a save lands again (the webview drops the first
    // download asked for after the crash). It never reports the cut download as failed, so that
    // one's hidden temporary file waits for the end of the program.
    bool landed = false;
    for (int attempt = 0; attempt < 3 && !landed; ++attempt) {
      EXPECT_EQ(h.eval(save("petit.md", "'ok'")), "velm://localhost/index.html");
      landed = lands(folder / "petit.md", 2, 5s);
    }
    EXPECT_TRUE(landed) << h.error_output();
    EXPECT_EQ(h.eval("return location.href;"), "velm://localhost/index.html");
    h.send("DESTROY");
    EXPECT_EQ(h.wait_exit(30s), std::optional<int>(0));
  }
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"petit.md"}) << "the partial file is removed";
}

}  // namespace
