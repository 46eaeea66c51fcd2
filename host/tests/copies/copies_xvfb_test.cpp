// The copy commands in the real host under a display and a window manager: the folder chooser
// driven with keys, then verified writes of up to 32 MiB from the page, a cancellation, a folder
// forgotten, and grants refused once their folder moved or became a link.
#include <gtest/gtest.h>

#include <cstdint>

#include "copy_chooser.hpp"
#include "desktop_driver.hpp"

namespace {

using namespace velm::test;

constexpr std::size_t big_size = 32 * 1024 * 1024;

/// The copy's byte at `i`, as the page script below computes it.
unsigned char copy_byte(std::size_t i) {
  static const char magic[] = "VELMPK2\n";
  if (i < 8) return static_cast<unsigned char>(magic[i]);
  return static_cast<unsigned char>((static_cast<std::uint32_t>(i) * 2654435761u) >> 24);
}

/// Builds a copy of `size` bytes in the page as unpadded base64url, under `globalThis[name]`.
std::string make_copy_script(std::size_t size, const std::string& name) {
  return "const size = " + std::to_string(size) + "; const bytes = new Uint8Array(size);"
         " bytes.set(new TextEncoder().encode('VELMPK2\\n'));"
         " for (let i = 8; i < size; i++) bytes[i] = Math.imul(i, 2654435761) >>> 24;"
         " const parts = []; for (let i = 0; i < size; i += 0x8000)"
         " parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));"
         " globalThis[" + json(name).dump() + "] = btoa(parts.join('')).replace(/\\+/g, '-').replace(/\\//g, '_')"
         ".replace(/=+$/, ''); return globalThis[" + json(name).dump() + "].length;";
}

std::string write_args(const std::string& id, const std::string& request, int slot, const std::string& copy) {
  return "{ id: " + json(id).dump() + ", requestId: " + json(request).dump() + ", slot: " + std::to_string(slot) +
         ", ciphertext: globalThis[" + json(copy).dump() + "] }";
}

bool holds_copy(const fs::path& file, std::size_t size) {
  const std::string bytes = read_file(file);
  if (bytes.size() != size) return false;
  for (std::size_t i = 0; i < size; ++i)
    if (static_cast<unsigned char>(bytes[i]) != copy_byte(i)) return false;
  return true;
}

std::string sha256sum(const fs::path& file) { return run("sha256sum '" + file.string() + "' | cut -d' ' -f1"); }

class CopiesOnTheDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    target = p.root() / "home" / "velm-copies-here";
    fs::create_directories(target);
    // A sibling sharing the name as a prefix: the chooser's location entry then has no single
    // completion to append (a "/" added to a lone match would make Return open the folder instead).
    fs::create_directories(p.root() / "home" / "velm-copies-here-too");
    h.start();
    main_window = visible_window();
    ASSERT_FALSE(main_window.empty());
  }

  /// Runs copy_choose from the page, types `folder` into the chooser and answers its descriptor
  /// (or the failure).
  json choose(const fs::path& folder) {
    EXPECT_EQ(h.eval("globalThis.__chosen = undefined; __VELM_INVOKE__('copy_choose')"
                     ".then(v => ({ value: v }), e => ({ failure: e })).then(r => { globalThis.__chosen = r; });"
                     " return globalThis.__VELM_NATIVE_COPIES__;"),
              json(true));
    if (!answer_chooser(main_window, folder, "copies-chooser")) return json();
    EXPECT_TRUE(h.eventually("return globalThis.__chosen !== undefined;")) << "copy_choose never answered";
    return h.eval("return globalThis.__chosen;");
  }

  profile p;
  host h{p, chooser_host(p)};
  fs::path target;
  std::string main_window;
  const fs::path grants = p.root() / "config" / "app.velm.writer" / "copy-grants-v1";
};

TEST_F(CopiesOnTheDesktop, ChoosesAFolderAndWritesVerifiedCopiesToBothSlots) {
  const json chosen = choose(target);
  ASSERT_TRUE(chosen.contains("value")) << chosen;
  const json descriptor = chosen["value"];
  EXPECT_EQ(descriptor.value("kind", ""), "native-directory");
  EXPECT_EQ(descriptor.value("name", ""), "velm-copies-here");
  const std::string id = descriptor.value("id", "");
  ASSERT_EQ(id.size(), 64u);
  EXPECT_EQ(read_file(grants / (id + ".json")), "{\"path\":" + json(target.string()).dump() + "}");
  EXPECT_EQ(h.invoke("copy_permission", "{ id: " + json(id).dump() + " }"), json({{"value", true}}));

  // 32 MiB to slot A: the answer is the file's own digest and size.
  ASSERT_EQ(h.eval(make_copy_script(big_size, "big")), json(44'739'243));
  const json a = h.invoke("copy_write", write_args(id, "9b2f4c1e-0d3a-4e5f-8a6b-7c8d9e0f1a2b", 0, "big"));
  ASSERT_TRUE(a.contains("value")) << a.dump().substr(0, 300);
  const fs::path slot_a = target / ("Velm-" + id + "-A.velm"), slot_b = target / ("Velm-" + id + "-B.velm");
  EXPECT_EQ(a["value"].value("bytes", 0u), big_size);
  EXPECT_EQ(a["value"].value("sha256", ""), sha256sum(slot_a));
  EXPECT_TRUE(holds_copy(slot_a, big_size));

  ASSERT_EQ(h.eval(make_copy_script(4000, "small")), json(5334));
  const json b = h.invoke("copy_write", write_args(id, "1b2f4c1e-0d3a-4e5f-8a6b-7c8d9e0f1a2b", 1, "small"));
  ASSERT_TRUE(b.contains("value")) << b;
  EXPECT_EQ(b["value"].value("sha256", ""), sha256sum(slot_b));
  EXPECT_TRUE(holds_copy(slot_b, 4000));

  // A write cancelled before it arrived is refused and leaves slot A as it was.
  const std::string cancelled = "2b2f4c1e-0d3a-4e5f-8a6b-7c8d9e0f1a2b";
  EXPECT_EQ(h.invoke("copy_cancel", "{ requestId: " + json(cancelled).dump() + " }"), json({{"value", nullptr}}));
  EXPECT_EQ(h.invoke("copy_write", write_args(id, cancelled, 0, "small")), json({{"failure", "VELM_COPY_CANCELLED"}}));
  EXPECT_TRUE(holds_copy(slot_a, big_size));

  // Forgotten: the grant goes, the copies stay.
  EXPECT_EQ(h.invoke("copy_forget", "{ id: " + json(id).dump() + " }"), json({{"value", nullptr}}));
  EXPECT_FALSE(fs::exists(grants / (id + ".json")));
  EXPECT_EQ(h.invoke("copy_permission", "{ id: " + json(id).dump() + " }"), json({{"value", false}}));
  EXPECT_EQ(h.invoke("copy_write", write_args(id, "3b2f4c1e-0d3a-4e5f-8a6b-7c8d9e0f1a2b", 0, "small")),
            json({{"failure", "VELM_COPY_PERMISSION"}}));
  EXPECT_TRUE(fs::exists(slot_b));
}

TEST_F(CopiesOnTheDesktop, AMovedOrLinkedFolderIsRefused) {
  const json chosen = choose(target);
  ASSERT_TRUE(chosen.contains("value")) << chosen;
  const std::string id = chosen["value"].value("id", "");
  ASSERT_EQ(h.eval(make_copy_script(1000, "copy")), json(1334));
  const auto write = [&](const std::string& request) {
    return h.invoke("copy_write", write_args(id, request, 0, "copy"));
  };
  ASSERT_TRUE(write("4b2f4c1e-0d3a-4e5f-8a6b-7c8d9e0f1a2b").contains("value"));

  const fs::path moved = p.root() / "home" / "moved-away";
  fs::rename(target, moved);
  EXPECT_EQ(write("5b2f4c1e-0d3a-4e5f-8a6b-7c8d9e0f1a2b"), json({{"failure", "VELM_COPY_PERMISSION"}})) << "moved";
  fs::create_directory_symlink(moved, target);
  EXPECT_EQ(write("6b2f4c1e-0d3a-4e5f-8a6b-7c8d9e0f1a2b"), json({{"failure", "VELM_COPY_PERMISSION"}})) << "linked";
  EXPECT_EQ(h.invoke("copy_permission", "{ id: " + json(id).dump() + " }"), json({{"value", false}}));
  EXPECT_TRUE(holds_copy(moved / ("Velm-" + id + "-A.velm"), 1000)) << "the copy written before is untouched";
}

}  // namespace
