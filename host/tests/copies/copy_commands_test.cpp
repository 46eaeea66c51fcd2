/*
 * Drives the copy commands as a page would, through `call`, and compares their exact answer text
 * along with the files and state they leave behind. Most tests first call `route`, then get an id
 * from `grant(folder)` and hand it to the permission, forget and write commands. An answer that
 * begins with "!" is a failure, and other answers are JSON text. The tests steer the `host`
 * object's address, chosen folder and elapsed time between calls, and both set and read
 * `store->state`: the active write, the remembered cancellations and the broken flag.
 * `DuringAWrite` acts from inside a running write, and the last tests call the registration
 * functions and the base64url reader directly.
 */
#include "copy_fixture.hpp"

namespace velm::copies::test {
namespace {

// Serves the tests that need one acceptable copy and not a special size. 3,000 bytes divide by
// three, so the base64url text is 4,000 characters with no remainder.
const std::string small_copy = work_copy(3000);

// --- copy_choose, copy_permission, copy_forget -----------------------------------------------

TEST_F(CopyCommands, ChooseRecordsTheCanonicalFolderAndPermissionFollowsIt) {
  route();
  // The chooser answers with a link, yet the name and path expected below are those of the real
  // folder, so the link is resolved before the grant is written.
  fs::create_directory_symlink(folder, root / "through-link");
  host->chosen = (root / "through-link").string();
  const std::string answered = call("copy_choose");
  const std::string id = nlohmann::json::parse(answered, nullptr, false).value("id", "");
  ASSERT_TRUE(is_grant_id(id)) << answered;
  EXPECT_EQ(answered, R"({"kind":"native-directory","id":")" + id + R"(","name":"chosen"})");
  EXPECT_EQ(read_bytes(fs::path(store->grant_folder) / (id + ".json")), R"({"path":)" + nlohmann::json(folder.string()).dump() + "}");
  EXPECT_EQ(call("copy_permission", R"({"id":")" + id + R"("})"), "true");

  // The grant file still exists after this rename, but it records a path, and permission needs a
  // folder at that path.
  fs::rename(folder, root / "moved");
  EXPECT_EQ(call("copy_permission", R"({"id":")" + id + R"("})"), "false") << "a moved folder";
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(call("copy_permission", R"({"id":")" + upper + R"("})"), "false");
  // An argument of the wrong type is answered with a message about the argument, not with one of
  // the VELM_COPY codes.
  EXPECT_EQ(call("copy_permission", R"({"id":7})"), "!invalid args `id` for command `copy_permission`: invalid type: number, expected a string");
}

TEST_F(CopyCommands, ChooseAnswersNullWhenDismissedAndNamesARootVelm) {
  route();
  host->chosen = std::nullopt;
  EXPECT_EQ(call("copy_choose"), "null");
  // The root has no last path component to show, so the descriptor falls back to a fixed name.
  host->chosen = "/";
  const auto descriptor = nlohmann::json::parse(call("copy_choose"));
  EXPECT_EQ(descriptor.value("name", ""), "Velm");
}

TEST_F(CopyCommands, ChooseRefusesWhatCannotBeGranted) {
  route();
  write_bytes(root / "file", "x");
  // `picker_opened` separates the two stages of checking. A foreign window or address is refused
  // before a dialog appears, while a bad choice, a page that changed meanwhile or a full grant
  // folder is refused after it.
  struct {
    const char* name;
    std::function<void()> prepare;
    bool picker_opened;
  } cases[] = {
      {"another window", [] {}, false},
      {"another origin", [&] { host->url = "https://evil.example/"; }, false},
      {"an unreadable address", [&] { host->url = std::nullopt; }, false},
      {"a page changed while the dialog was open", [&] { host->after_picker = "https://evil.example/"; }, true},
      {"a plain file chosen", [&] { host->chosen = (root / "file").string(); }, true},
      {"a missing folder chosen", [&] { host->chosen = (root / "gone").string(); }, true},
      {"an empty answer", [&] { host->chosen = ""; }, true},
      {"a grant folder holding 1,024 entries", [&] {
         // These fillers have no .json extension, so the limit counts entries of whatever name,
         // and the grant count below still sees only real grants.
         for (int i = 0; i < 1024; ++i) write_bytes(fs::path(store->grant_folder) / ("entry-" + std::to_string(i)), "");
       }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one host and store, so everything an earlier case changed is put back first.
    // `prepare` must come after these resets, or they would undo the one fault it sets up.
    for (const auto& e : fs::directory_iterator(store->grant_folder)) fs::remove(e.path());
    host->url = "velm://localhost/index.html";
    host->after_picker = std::nullopt;
    host->chosen = folder.string();
    host->picker_opened = false;
    c.prepare();
    // The calling window is an argument of `call` and not a field of the host, so this case is
    // recognized by its name. Renaming it in the table would turn it into an ordinary call from
    // the main window, which succeeds.
    const bool other_window = std::string(c.name) == "another window";
    EXPECT_EQ(call("copy_choose", "{}", other_window ? "second" : "main"), "!VELM_COPY_PERMISSION");
    EXPECT_EQ(host->picker_opened, c.picker_opened);
    std::size_t grants = 0;
    for (const auto& e : fs::directory_iterator(store->grant_folder)) grants += e.path().extension() == ".json";
    EXPECT_EQ(grants, 0u) << "no grant file is left behind";
  }
  // 1,023 entries leave room for one more grant.
  for (const auto& e : fs::directory_iterator(store->grant_folder)) fs::remove(e.path());
  // The last case above changed only the grant folder, so the host still holds an accepted
  // address. The new grant becomes entry 1,024, which shows that the count is compared before the
  // file is added.
  for (int i = 0; i < 1023; ++i) write_bytes(fs::path(store->grant_folder) / ("entry-" + std::to_string(i)), "");
  host->chosen = folder.string();
  EXPECT_TRUE(is_grant_id(grant(folder)));
}

TEST_F(CopyCommands, ForgetRemovesOnlyAPlainGrantFile) {
  route();
  const std::string id = grant(folder);
  const auto file = fs::path(store->grant_folder) / (id + ".json");
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(call("copy_forget", R"({"id":")" + id + R"("})"), "null");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(call("copy_permission", R"({"id":")" + id + R"("})"), "false");

  // Forgetting a grant that is already gone succeeds, so the command can be repeated. Something
  // other than a plain file under the grant's name is refused and must stay, which `left` records.
  struct {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    std::string answer;
    bool left;
  } cases[] = {
      {"a missing grant", [](const fs::path&) {}, "null", false},
      {"a folder of that name", [](const fs::path& f) { fs::create_directory(f); }, "!VELM_COPY_PERMISSION", true},
      {"a link of that name", [&](const fs::path& f) { write_bytes(root / "target", "{}"); fs::create_symlink(root / "target", f); },
       "!VELM_COPY_PERMISSION", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string other = new_copy_id();
    const auto path = fs::path(store->grant_folder) / (other + ".json");
    c.prepare(path);
    EXPECT_EQ(call("copy_forget", R"({"id":")" + other + R"("})"), c.answer);
    // `symlink_status` looks at the entry itself. A link would still count as present here if its
    // target had been deleted, which is why the target gets its own check after the loop.
    EXPECT_EQ(fs::exists(fs::symlink_status(path)), c.left);
  }
  // The id has the right length but is in upper case. `copy_forget` answers this with the
  // permission code, whereas `copy_write` answers the same id with VELM_COPY_FILE_INVALID.
  EXPECT_EQ(call("copy_forget", R"({"id":")" + std::string(64, 'A') + R"("})"), "!VELM_COPY_PERMISSION");
  EXPECT_TRUE(fs::exists(root / "target")) << "a link's target is never removed";
}

TEST_F(CopyCommands, ForeignCallersAreRefusedByEveryCommand) {
  route();
  // The grant has to be made before the address changes, because `copy_choose` refuses foreign
  // callers as well.
  const std::string id = grant(folder);
  const std::string forget = R"({"id":")" + id + R"("})";
  const std::string cancel = R"({"requestId":")" + request_id(1) + R"("})";
  const std::string write_a = write_args(id, request_id(2), 0, base64url(small_copy));
  // Each pair has one fault only: a foreign window on a good address, then the main window on a
  // foreign address. The arguments are all well formed, so the refusals can come only from the
  // caller check.
  for (const auto& [label, url] : {std::pair<std::string, std::string>{"second", "velm://localhost/"},
                                   {"main", "https://evil.example/"}}) {
    SCOPED_TRACE(label + " " + url);
    host->url = url;
    EXPECT_EQ(call("copy_permission", forget, label), "!VELM_COPY_PERMISSION");
    EXPECT_EQ(call("copy_forget", forget, label), "!VELM_COPY_PERMISSION");
    EXPECT_EQ(call("copy_cancel", cancel, label), "!VELM_COPY_PERMISSION");
    EXPECT_EQ(call("copy_write", write_a, label), "!VELM_COPY_PERMISSION");
  }
  EXPECT_TRUE(fs::exists(fs::path(store->grant_folder) / (id + ".json")));
  EXPECT_FALSE(fs::exists(slot_path(id, 0)));
  // A refused cancel must not be remembered, or a foreign page could stop a later write by its
  // request id.
  EXPECT_TRUE(store->state.cancellations.empty());
}

// --- copy_write ------------------------------------------------------------------------------

TEST_F(CopyCommands, WritesVerifiedCopiesToBothSlots) {
  route();
  const std::string id = grant(folder);
  // The sizes cover a plain copy, the smallest one accepted (39 bytes are refused in
  // `ChecksRunInTheirOrder`), and one that ends in a partial chunk, two full chunks plus 17 bytes.
  const auto a = work_copy(3000, 1), b = work_copy(40, 2), a2 = work_copy(2 * write_chunk + 17, 3);
  EXPECT_EQ(write(id, request_id(1), 0, a), expected_answer(a));
  EXPECT_EQ(write(id, request_id(2), 1, b), expected_answer(b));
  EXPECT_EQ(read_bytes(slot_path(id, 0)), a);
  EXPECT_EQ(read_bytes(slot_path(id, 1)), b);
  EXPECT_EQ(write(id, request_id(3), 0, a2), expected_answer(a2)) << "a slot is replaced";
  EXPECT_EQ(read_bytes(slot_path(id, 0)), a2);
  EXPECT_EQ(read_bytes(slot_path(id, 1)), b) << "the other slot is untouched";
  EXPECT_TRUE(temporaries(folder).empty());
  EXPECT_FALSE(store->state.active);
  struct stat st {};
  ASSERT_EQ(::stat(slot_path(id, 0).c_str(), &st), 0);
  // The mask drops the file type bits. The slot must be readable and writable by its owner alone,
  // also after it was replaced.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CopyCommands, ChecksRunInTheirOrder) {
  route();
  const std::string id = grant(folder);
  const std::string good = base64url(small_copy);
  const std::string uuid = request_id(1);
  // The early cases carry later faults as well, so the answer shows which check came first. The
  // caller case, for one, also has a bad grant id, a bad request id, slot 7 and "=" as ciphertext,
  // yet answers with the permission code. Likewise the lock case also has an active write, and the
  // busy case also has a remembered cancellation of its own request. Slot 7 fits a u8, so it
  // passes argument reading and is left for the command to refuse.
  struct {
    const char* step;
    std::function<void()> prepare;
    std::string args;
    std::string answer;
  } cases[] = {
      // Arguments of another type are the bridge's, before the command runs.
      {"slot out of u8", [] {}, write_args(id, uuid, 256, good),
       "!invalid args `slot` for command `copy_write`: invalid value: integer `256`, expected u8"},
      {"caller", [&] { host->url = "https://evil.example/"; }, write_args(std::string(64, 'A'), "x", 7, "="), "!VELM_COPY_PERMISSION"},
      {"grant id", [] {}, write_args(std::string(64, 'A'), uuid, 7, "="), "!VELM_COPY_FILE_INVALID"},
      {"request id", [] {}, write_args(id, "not-a-request", 7, "="), "!VELM_COPY_FILE_INVALID"},
      {"lock", [&] { store->state.broken = true; store->state.active = ActiveWrite{uuid, id}; }, write_args(id, uuid, 7, "="),
       "!VELM_COPY_READBACK_FAILED"},
      {"busy", [&] { store->state.active = ActiveWrite{request_id(9), id}; store->state.cancellations.push_back({uuid, host->now()}); },
       write_args(id, uuid, 7, "="), "!VELM_COPY_BUSY"},
      {"remembered cancellation", [&] { store->state.cancellations.push_back({uuid, host->now()}); }, write_args(id, uuid, 7, "="),
       "!VELM_COPY_CANCELLED"},
      {"slot", [] {}, write_args(id, uuid, 2, "="), "!VELM_COPY_FILE_INVALID"},
      {"ciphertext length", [] {}, write_args(id, uuid, 0, std::string(ciphertext_limit + 1, 'A')), "!VELM_COPY_FILE_INVALID"},
      {"base64url", [] {}, write_args(id, uuid, 0, good + "="), "!VELM_COPY_FILE_INVALID"},
      {"size", [] {}, write_args(id, uuid, 0, base64url(work_copy(39))), "!VELM_COPY_FILE_INVALID"},
      {"magic", [] {}, write_args(id, uuid, 0, base64url("VELMPK1\n" + small_copy.substr(8))), "!VELM_COPY_FILE_INVALID"},
      {"grant", [&] { fs::rename(folder, root / "moved"); }, write_args(id, uuid, 0, good), "!VELM_COPY_PERMISSION"},
      {"slot name", [&] { fs::create_directory(slot_path(id, 0)); }, write_args(id, uuid, 0, good), "!VELM_COPY_PERMISSION"},
      {"written", [] {}, write_args(id, uuid, 0, good), expected_answer(small_copy)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    host->url = "velm://localhost/index.html";
    store->state.broken = false;
    // The lock, busy and cancellation cases set this state by hand, and leftovers would answer for
    // the cases after them.
    store->state.active.reset();
    store->state.cancellations.clear();
    // The folder has to be back in place before the next line, since the slot being cleared lies
    // inside it.
    if (fs::exists(root / "moved")) fs::rename(root / "moved", folder);
    fs::remove_all(slot_path(id, 0));
    c.prepare();
    EXPECT_EQ(call("copy_write", c.args), c.answer);
    // In the grant case the folder sits under its new name by now, so leftovers are looked for
    // there.
    EXPECT_TRUE(temporaries(fs::exists(folder) ? folder : root / "moved").empty());
  }
}

TEST_F(CopyCommands, ASlotHeldByAFolderOrALinkLeavesTheOtherSlotWritable) {
  route();
  const std::string id = grant(folder);
  // This file lies outside the granted folder and is the target of one of the links. Its content
  // shows whether a write followed the link.
  write_bytes(root / "outside", "kept");
  struct {
    const char* name;
    std::function<void()> prepare;
  } cases[] = {
      {"a folder", [&] { fs::create_directory(slot_path(id, 0)); }},
      {"a link to a file", [&] { fs::create_symlink(root / "outside", slot_path(id, 0)); }},
      {"a link to a folder", [&] { fs::create_directory_symlink(root, slot_path(id, 0)); }},
  };
  unsigned n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // `remove_all` deletes a link without following it. That matters for the last case, whose link
    // points at the test's whole root folder.
    fs::remove_all(slot_path(id, 0));
    c.prepare();
    // Every write takes a new request id, and the failure in slot A must not keep the following
    // write from registering.
    EXPECT_EQ(write(id, request_id(++n), 0, small_copy), "!VELM_COPY_PERMISSION");
    EXPECT_EQ(write(id, request_id(++n), 1, small_copy), expected_answer(small_copy));
  }
  EXPECT_EQ(read_bytes(root / "outside"), "kept");
  EXPECT_TRUE(temporaries(folder).empty());
}

TEST_F(CopyCommands, ADanglingLinkAtASlotCountsAsEmptyAndIsReplaced) {
  route();
  const std::string id = grant(folder);
  // A link whose target exists is refused at a slot, but one that leads nowhere is treated like a
  // free slot.
  fs::create_symlink(root / "nowhere", slot_path(id, 0));
  EXPECT_EQ(write(id, request_id(1), 0, small_copy), expected_answer(small_copy));
  EXPECT_EQ(fs::symlink_status(slot_path(id, 0)).type(), fs::file_type::regular);
  EXPECT_FALSE(fs::exists(root / "nowhere")) << "the link's target was never written";
}

TEST_F(CopyCommands, RemembersACancellationForUpTo59Seconds) {
  route();
  const std::string id = grant(folder);
  // The two cases sit on either side of the limit: at 59,999 ms the cancellation still stops the
  // write, at 60,000 ms it has expired and the write goes through.
  struct {
    std::chrono::milliseconds later;
    std::string answer;
  } cases[] = {{59'999ms, "!VELM_COPY_CANCELLED"}, {60'000ms, expected_answer(small_copy)}};
  unsigned n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.later.count());
    const std::string uuid = request_id(++n);
    // The clock goes back to zero before the cancel, so `later` is exactly the age of the
    // cancellation when the write arrives.
    host->elapsed = 0ms;
    EXPECT_EQ(call("copy_cancel", R"({"requestId":")" + uuid + R"("})"), "null");
    host->elapsed = c.later;
    EXPECT_EQ(write(id, uuid, 0, small_copy), c.answer);
    // A remembered cancellation is used once.
    EXPECT_EQ(write(id, uuid, 0, small_copy), expected_answer(small_copy));
  }
}

TEST_F(CopyCommands, KeepsTheLast32Cancellations) {
  route();
  const std::string id = grant(folder);
  // With room for 32, the 33rd cancel drops id 1 and leaves ids 2 to 33.
  for (unsigned n = 1; n <= 33; ++n) EXPECT_EQ(call("copy_cancel", R"({"requestId":")" + request_id(n) + R"("})"), "null");
  // Cancelling a remembered id again changes nothing.
  EXPECT_EQ(call("copy_cancel", R"({"requestId":")" + request_id(33) + R"("})"), "null");
  // The size alone would not reveal a duplicate of id 33, because a second entry would push out id
  // 2 and keep the count at 32. The check on id 2 below catches that.
  EXPECT_EQ(store->state.cancellations.size(), 32u);
  EXPECT_EQ(write(id, request_id(1), 0, small_copy), expected_answer(small_copy)) << "the first one was pushed out";
  EXPECT_EQ(write(id, request_id(2), 0, small_copy), "!VELM_COPY_CANCELLED");
  EXPECT_EQ(write(id, request_id(33), 0, small_copy), "!VELM_COPY_CANCELLED");
  EXPECT_EQ(call("copy_cancel", R"({"requestId":"nope"})"), "!VELM_COPY_FILE_INVALID");
}

TEST_F(CopyCommands, UppercaseRequestIdsAreAccepted) {
  route();
  const std::string id = grant(folder);
  std::string upper = request_id(0xabcdef);
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  // Request ids differ here from grant ids, which are refused in upper case.
  EXPECT_EQ(write(id, upper, 0, small_copy), expected_answer(small_copy));
}

// --- during a write --------------------------------------------------------------------------

/// A write of four chunks whose hook runs `during` once the first chunk is written.
class DuringAWrite : public CopyCommands {
 protected:
  // Stores the hook, makes the grant and fills slot A with `old_copy`, so that a test can show
  // what a failed write left there. `during` does not run yet; it runs inside a later `write`
  // call, so whatever it captures by reference must live until then.
  void with_hook(std::function<void()> during) {
    write_hooks hooks;
    hooks.after_chunk = [this, during = std::move(during)](std::size_t written) {
      // `written` is the running total, so this holds once per write, after the first chunk. The
      // hook stays installed and fires again in each further write that gets that far.
      if (written == write_chunk) during();
    };
    route(std::move(hooks));
    id = grant(folder);
    host->chosen.reset();
    EXPECT_EQ(write(id, request_id(100), 0, old_copy), expected_answer(old_copy));
  }
  std::string id;
  // Must stay shorter than one chunk: it is written through the same hooks during setup, and
  // `during` must not fire then.
  const std::string old_copy = work_copy(5000, 7);
  // Four chunks leave three still to be written when the hook runs.
  const std::string new_copy = work_copy(4 * write_chunk, 8);
};

TEST_F(DuringAWrite, ACancelStopsBeforeTheNextChunk) {
  const std::string uuid = request_id(1);
  with_hook([&] {
    // copy_cancel runs inline, as on the main thread.
    EXPECT_EQ(call("copy_cancel", R"({"requestId":")" + uuid + R"("})"), "null");
  });
  EXPECT_EQ(write(id, uuid, 0, new_copy), "!VELM_COPY_CANCELLED");
  EXPECT_TRUE(temporaries(folder).empty());
  EXPECT_EQ(read_bytes(slot_path(id, 0)), old_copy);
  EXPECT_TRUE(store->state.cancellations.empty()) << "a cancel of the running write is not remembered";
  // The hook fires in this write too, but it cancels the earlier request id while another one is
  // running, so this write completes.
  EXPECT_EQ(write(id, request_id(2), 0, new_copy), expected_answer(new_copy)) << "the write was released";
}

TEST_F(DuringAWrite, ACorruptedTemporaryFailsItsReadBack) {
  with_hook([&] {
    const auto files = temporaries(folder);
    // A failed assertion here leaves only the lambda, and the write carries on.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().rfind(".Velm-" + id + "-", 0), 0u);
    // Opening for both reading and writing keeps the existing content; output alone would truncate
    // the file. The stream closes at the end of the lambda, so the change has reached the file
    // before the write goes on.
    std::fstream f(files[0], std::ios::in | std::ios::out | std::ios::binary);
    // Offset 100 lies in the chunk already written, so later chunks do not cover the damage. The
    // byte put there has to differ from the copy's own byte, or the read-back would match.
    f.seekp(100);
    f.put('\x5a');
  });
  EXPECT_EQ(write(id, request_id(1), 0, new_copy), "!VELM_COPY_READBACK_FAILED");
  EXPECT_TRUE(temporaries(folder).empty());
  EXPECT_EQ(read_bytes(slot_path(id, 0)), old_copy);
}

TEST_F(DuringAWrite, AFolderSwappedForALinkIsRefused) {
  with_hook([&] {
    // The link leads to the very same folder, so the path still reaches the same files. The write
    // is refused all the same, because the granted path itself is no longer a real folder.
    fs::rename(folder, root / "moved");
    fs::create_directory_symlink(root / "moved", folder);
  });
  EXPECT_EQ(write(id, request_id(1), 0, new_copy), "!VELM_COPY_PERMISSION");
  // The temporary file moved along with its folder and must be cleaned up there, although the
  // granted path has changed.
  EXPECT_TRUE(temporaries(root / "moved").empty());
  EXPECT_EQ(read_bytes(root / "moved" / slot_file_name(id, 0)), old_copy);
}

TEST_F(DuringAWrite, AFolderSwappedForAnotherFolderIsRefused) {
  with_hook([&] {
    // A plain folder now stands at the granted path, so checking the path alone would pass. The
    // refusal shows that the write compares the folder with the one it started in.
    fs::rename(folder, root / "moved");
    fs::create_directory(folder);
  });
  EXPECT_EQ(write(id, request_id(1), 0, new_copy), "!VELM_COPY_PERMISSION");
  EXPECT_TRUE(fs::is_empty(folder)) << "nothing is written into the new folder";
  EXPECT_EQ(read_bytes(root / "moved" / slot_file_name(id, 0)), old_copy);
}

TEST_F(DuringAWrite, ForgetAndASecondWriteAreBusyMeanwhile) {
  with_hook([&] {
    // Only the grant of the running write is held: forgetting it is refused, while forgetting a
    // different id goes through. The nested write is refused even though it aims at the other
    // slot, since one write runs at a time.
    EXPECT_EQ(call("copy_forget", R"({"id":")" + id + R"("})"), "!VELM_COPY_BUSY");
    EXPECT_EQ(write(id, request_id(2), 1, old_copy), "!VELM_COPY_BUSY");
    EXPECT_EQ(call("copy_forget", R"({"id":")" + new_copy_id() + R"("})"), "null") << "another grant";
  });
  EXPECT_EQ(write(id, request_id(1), 0, new_copy), expected_answer(new_copy));
  EXPECT_TRUE(fs::exists(fs::path(store->grant_folder) / (id + ".json")));
  // The nested write targeted slot B, so a file there would mean the refused write had still
  // touched the disk.
  EXPECT_FALSE(fs::exists(slot_path(id, 1)));
}

TEST_F(DuringAWrite, AThrowingWriteIsAnsweredAndReleased) {
  // The exception comes from the middle of writing, after registration. It has to become an
  // ordinary answer, with the temporary file removed and the active write cleared, or later writes
  // would stay busy.
  with_hook([] { throw std::runtime_error("disk gone"); });
  EXPECT_EQ(write(id, request_id(1), 0, new_copy), "!VELM_COPY_READBACK_FAILED");
  EXPECT_TRUE(temporaries(folder).empty());
  EXPECT_FALSE(store->state.active);
  EXPECT_EQ(read_bytes(slot_path(id, 0)), old_copy);
}

TEST_F(CopyCommands, AThrowUnderTheLockBreaksIt) {
  write_hooks hooks;
  // This hook throws during registration, while the lock on the state is held, and that marks the
  // state as broken for good. The commands that need the lock then fail with their own codes:
  // write and cancel with the read-back code, forget with the permission code.
  hooks.registering = [] { throw std::runtime_error("registration failed"); };
  route(std::move(hooks));
  const std::string id = grant(folder);
  EXPECT_EQ(write(id, request_id(1), 0, small_copy), "!VELM_COPY_READBACK_FAILED");
  EXPECT_TRUE(store->state.broken);
  EXPECT_EQ(call("copy_cancel", R"({"requestId":")" + request_id(2) + R"("})"), "!VELM_COPY_READBACK_FAILED");
  EXPECT_EQ(call("copy_forget", R"({"id":")" + id + R"("})"), "!VELM_COPY_PERMISSION");
  EXPECT_EQ(call("copy_permission", R"({"id":")" + id + R"("})"), "true") << "permission takes no lock";
  EXPECT_FALSE(fs::exists(slot_path(id, 0)));
}

TEST_F(CopyCommands, ALateReleaseNeverClearsANewerWriteOfTheSameRequestId) {
  const std::string uuid = request_id(1);
  // Calls the registration functions directly, so the ids need no grant behind them. Both writes
  // use one request id on purpose: a release that matched by request id would clear the second
  // write when the first is released again. Matching by `registration` keeps them apart.
  auto first = register_copy_write(store->state, host->now(), new_copy_id(), uuid);
  ASSERT_TRUE(first.write);
  release_active_write(store->state, first.write->registration);
  auto second = register_copy_write(store->state, host->now(), new_copy_id(), uuid);
  ASSERT_TRUE(second.write);
  release_active_write(store->state, first.write->registration);  // the first write's second release
  ASSERT_TRUE(store->state.active) << "the newer write is still registered";
  // A third registration is refused only while the second write is still held, which confirms it
  // through behaviour as well as through the field.
  EXPECT_EQ(register_copy_write(store->state, host->now(), new_copy_id(), request_id(2)).refusal.text, "VELM_COPY_BUSY");
  release_active_write(store->state, second.write->registration);
  EXPECT_FALSE(store->state.active);
}

// --- the base64url reader --------------------------------------------------------------------

TEST(Base64Url, AcceptsOnlyTheCanonicalUnpaddedForm) {
  // An empty text is valid and yields empty bytes, which is not the same as `nullopt` for a
  // refusal. Spare bits must be zero: "YQ" holds 12 bits, 01100001 for "a" and then 0000, while
  // "YR" ends in 0001 and is refused although it would give the same byte. A single character has
  // six bits, too few for a byte.
  struct {
    std::string text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", std::string()},
      {"YQ", std::string("a")},
      {"YWI", std::string("ab")},
      {"YWJj", std::string("abc")},
      {"-_-_", std::string("\xfb\xff\xbf", 3)},
      {"YQ==", std::nullopt},
      {"YWI=", std::nullopt},
      {"YR", std::nullopt},   // spare bits set
      {"YWJ", std::nullopt},  // spare bits set
      {"Y", std::nullopt},
      {"+/+/", std::nullopt},
      {"YW Jj", std::nullopt},
      {"YWJj\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode_base64url(c.text), c.bytes);
  }
  const auto random = work_copy(1000, 3);
  // The lengths cover each remainder by three: 0, 3 and 999 leave none, 1 and 1,000 leave one
  // byte, and 2 leaves two. Those are the three ways an unpadded text can end.
  for (std::size_t size : {0u, 1u, 2u, 3u, 999u, 1000u}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(decode_base64url(base64url(random.substr(0, size))), random.substr(0, size));
  }
}

}  // namespace
}  // namespace velm::copies::test
