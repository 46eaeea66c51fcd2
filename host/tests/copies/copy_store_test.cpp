/*
 * Checks how a copy store is opened on real directories: the `copy-grants-v1` folder is created or
 * reused below the data folder, its canonical path is kept, and unusable places give an empty
 * result. Each fixture test works below a temporary root of its own, removed afterwards.
 */
#include "copies/copy_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
namespace vc = velm::copies;

namespace {

class CopyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("velm-copy-store-" + std::to_string(std::random_device{}()));
    fs::create_directories(root);
    // `canonical` needs an existing path, so the directory is created first. Without this step a
    // temporary directory reached through a link would break the textual path comparisons below.
    root = fs::canonical(root);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(CopyStoreTest, CreatesTheFolderWithItsParents) {
  const auto data = root / "config" / "app.velm.writer";
  auto store = vc::open_copy_store(data.string());
  ASSERT_TRUE(store);
  EXPECT_EQ(store->grant_folder, (data / "copy-grants-v1").string());
  EXPECT_TRUE(fs::is_directory(data / "copy-grants-v1"));
  EXPECT_FALSE(store->state.active);
  EXPECT_TRUE(store->state.cancellations.empty());
}

TEST_F(CopyStoreTest, AcceptsAnExistingFolderUnchanged) {
  fs::create_directories(root / "copy-grants-v1");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // store opens.
  std::ofstream(root / "copy-grants-v1" / "kept.json") << "{}";
  auto store = vc::open_copy_store(root.string());
  ASSERT_TRUE(store);
  EXPECT_TRUE(fs::exists(root / "copy-grants-v1" / "kept.json"));
}

TEST_F(CopyStoreTest, StoresTheCanonicalPath) {
  fs::create_directories(root / "real");
  fs::create_directory_symlink(root / "real", root / "through-link");
  // The data path passes through a link and ends in a dot component; neither may remain in the
  // stored path.
  auto store = vc::open_copy_store((root / "through-link" / "." ).string());
  ASSERT_TRUE(store);
  EXPECT_EQ(store->grant_folder, (root / "real" / "copy-grants-v1").string());
}

TEST_F(CopyStoreTest, RefusesUnusableFolders) {
  struct {
    const char* name;
    void (*prepare)(const fs::path&);
  } cases[] = {
      {"a link to a real directory",
       [](const fs::path& r) {
         fs::create_directories(r / "elsewhere");
         fs::create_directory_symlink(r / "elsewhere", r / "copy-grants-v1");
       }},
      {"a dangling link", [](const fs::path& r) { fs::create_directory_symlink(r / "gone", r / "copy-grants-v1"); }},
      {"a plain file", [](const fs::path& r) { std::ofstream(r / "copy-grants-v1") << "x"; }},
      {"a parent that is a file", [](const fs::path& r) { std::ofstream(r / "blocked") << "x"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name doubles as a directory name, so no case sees what another one left.
    const auto base = root / c.name;
    fs::create_directories(base);
    c.prepare(base);
    // In the last case the data folder is itself a plain file, so `copy-grants-v1` could not be
    // created below it.
    const auto data = std::string(c.name) == "a parent that is a file" ? base / "blocked" : base;
    EXPECT_FALSE(vc::open_copy_store(data.string()));
  }
}

TEST(OpenCopyStore, NeedsADataFolder) {
  EXPECT_FALSE(vc::open_copy_store(std::nullopt));
  EXPECT_FALSE(vc::open_copy_store(std::string()));
}

}  // namespace
