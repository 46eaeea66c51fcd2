// The platform calls that need no display.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/platform.hpp"

namespace pf = velm::platform;

TEST(PlatformFolders, JoinTheUserFoldersWithTheIdentifier) {
  // GLib reads the variables once per process, at its first use: this test comes first.
  setenv("XDG_CONFIG_HOME", "/tmp/velm-xdg/config", 1);
  setenv("XDG_DATA_HOME", "/tmp/velm-xdg/data", 1);
  setenv("XDG_CACHE_HOME", "/tmp/velm-xdg/cache", 1);
  struct {
    pf::folder kind;
    const char* expected;
  } cases[] = {
      {pf::folder::config, "/tmp/velm-xdg/config/app.velm.writer"},
      {pf::folder::data, "/tmp/velm-xdg/data/app.velm.writer"},
      {pf::folder::cache, "/tmp/velm-xdg/cache/app.velm.writer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(pf::app_folder(c.kind), std::optional<std::string>(c.expected));
  }
  char self[4096];
  // readlink adds no terminating NUL and returns the byte count, so the string is built from n
  // bytes. Cutting at the last slash turns /a/b/test into /a/b, the expected resource folder.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  std::string exe(self, static_cast<std::size_t>(n));
  EXPECT_EQ(pf::resource_folder(), std::optional<std::string>(exe.substr(0, exe.rfind('/'))));
}

TEST(PlatformThreads, RunsTheBodyOnAThreadWithTheStackAsked) {
  std::size_t stack = 0;
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  pf::status done = pf::run_on_thread_with_stack(8 * 1024 * 1024, [&] {
    pthread_attr_t attributes;
    // This assertion returns from the lambda alone. After a failure stack stays 0, so the size
    // check below fails too.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    other_thread = !pthread_equal(caller, pthread_self());
  });
  EXPECT_TRUE(done.ok()) << done.message();
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, 8u * 1024 * 1024);

  EXPECT_THROW(pf::run_on_thread_with_stack(1 << 20, [] { throw std::runtime_error("inside"); }),
               std::runtime_error) << "a failure inside the body reaches the caller";
  EXPECT_FALSE(pf::run_on_thread_with_stack(1, [] {}).ok()) << "a stack below the system minimum";
}

// Every case expects the same message, which shows that the scheme check refused the URL and not a
// launch that was tried and failed.
TEST(PlatformOpener, HandsOutOnlyWebAddresses) {
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "velm://localhost/index.html", "no-scheme",
                          "", "smb://host/share"}) {
    SCOPED_TRACE(url);
    auto opened = pf::open_url(url);
    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(opened.message(), "only http and https URLs can be opened");
  }
}

TEST(PlatformOrigin, OnlyTheExactOwnOriginIsOurs) {
  struct {
    const char* url;
    bool own;
  } cases[] = {
      {"velm://localhost", true},        {"velm://localhost/index.html", true}, {"velm://localhost?x", true},
      {"velm://localhost#x", true},      {"velm://localhost:80/", false},      {"velm://localhost.evil/", false},
      {"velm://user@localhost/", false}, {"VELM://localhost/", false},         {"https://localhost/", false},
      {"blob:velm://localhost/id", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(pf::is_own_origin_url(c.url), c.own);
  }
}
