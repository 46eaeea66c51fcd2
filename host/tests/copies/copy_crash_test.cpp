// A write killed half way: the process dies between two chunks of the temporary file.
#include "copy_fixture.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velm::copies::test {
namespace {

/// One write straight through the copy functions, without the dispatcher's threads (the test
/// forks, and a child of a process with running threads may inherit a held lock).
std::string write_directly(CopyStore& store, const std::string& id, unsigned n, std::string_view bytes,
                           const write_hooks& hooks = {}) {
  auto registered = register_copy_write(store.state, std::chrono::steady_clock::now(), id, request_id(n));
  if (!registered.write) return "!" + registered.refusal.text;
  const auto answered = blocking_copy_write(store, *registered.write, 0, base64url(bytes), hooks);
  release_active_write(store.state, registered.write->registration);
  return answered.ok ? answered.text : "!" + answered.text;
}

TEST_F(CopyCommands, AWriteKilledBetweenChunksLeavesTheOldSlotByteIdentical) {
  const std::string id = new_copy_id();
  {
    auto file = platform::create_new_file(grant_file_path(store->grant_folder, id));
    ASSERT_TRUE(file && write_grant(folder.string(), *file));
  }
  const auto old_copy = work_copy(100'000, 1), new_copy = work_copy(8 * write_chunk, 2);
  ASSERT_EQ(write_directly(*store, id, 1, old_copy), expected_answer(old_copy));

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    write_hooks hooks;
    hooks.after_chunk = [&](std::size_t written) {
      if (written < 3 * write_chunk) return;
      (void)!::write(ready[1], "x", 1);
      for (;;) ::pause();  // killed here
    };
    write_directly(*store, id, 2, new_copy, hooks);
    ::_exit(3);  // never reached: the write is killed first
  }
  ::close(ready[1]);
  pollfd waiting{ready[0], POLLIN, 0};
  ASSERT_EQ(::poll(&waiting, 1, 30'000), 1) << "the child never reached its third chunk";
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  EXPECT_EQ(read_bytes(slot_path(id, 0)), old_copy);
  const auto left = temporaries(folder);
  ASSERT_EQ(left.size(), 1u) << "the half-written temporary file is all that is left";
  EXPECT_EQ(fs::file_size(left[0]), 3 * write_chunk);
  // The next write goes through beside the leftover.
  EXPECT_EQ(write_directly(*store, id, 3, new_copy), expected_answer(new_copy));
  EXPECT_EQ(read_bytes(slot_path(id, 0)), new_copy);
}

}  // namespace
}  // namespace velm::copies::test
