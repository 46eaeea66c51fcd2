/*
 * Decodes a copy sent as base64url, writes it under a temporary name in a granted folder, checks
 * the bytes on disk by hash and renames the file over one of two slots. A write is first
 * registered under the state's lock, then run without the lock, and last released by its
 * registration number. A cancel reaches the running write through an atomic flag that both copies
 * of its record share; a cancel with no matching write is remembered and refuses that request when
 * it tries to register. Forgetting a grant takes the same lock, so it cannot overlap a
 * registration.
 */
#include "copies/copy_writes.hpp"

#include <algorithm>
#include <array>
#include <future>
#include <memory>

#include <openssl/evp.h>

#include "copies/copy_grants.hpp"
#include "platform/copy_files.hpp"

namespace velm::copies {
namespace {

using commands::answer;

answer failure(std::string_view code) { return answer::failure(std::string(code)); }

// Maps a byte to its six-bit value, or to -1 outside the alphabet. The values are signed so that
// OR-ing several of them gives a negative number as soon as one is -1.
constexpr std::array<signed char, 256> base64url_values = [] {
  std::array<signed char, 256> values{};
  values.fill(-1);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  return values;
}();

struct digest_context_free {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

/// Incremental SHA-256.
class sha256 {
 public:
  sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
  }
  void update(const void* data, std::size_t size) {
    if (EVP_DigestUpdate(context_.get(), data, size) != 1) throw std::runtime_error("SHA-256 update failed");
  }
  // Ends the digest: OpenSSL allows no further update or second final on this context without a
  // new init, so call it once and last. The 32 digest bytes become 64 digits, high half first, so
  // 0x3F is written as "3f".
  std::string hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &size) != 1) throw std::runtime_error("SHA-256 failed");
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
      text += digits[digest[i] >> 4];
      text += digits[digest[i] & 0x0F];
    }
    return text;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, digest_context_free> context_;
};

void drop_aged_cancellations(CopyState& state, std::chrono::steady_clock::time_point now) {
  auto& list = state.cancellations;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const RememberedCancellation& c) {
                              // Whole seconds: one remembered 59.9 seconds ago still holds.
                              return std::chrono::duration_cast<std::chrono::seconds>(now - c.at) >=
                                     cancellation_lifetime;
                            }),
             list.end());
}

/// The file `name` in `folder` holds exactly `size` bytes hashing to `hash`, read through a
/// descriptor that follows no link.
bool verify_copy_file(const platform::open_folder& folder, const std::string& name, std::size_t size,
                      const std::string& hash) {
  // A wrong kind or length is refused before any hashing. The count at the end is still needed,
  // because the file may change between this look and the last read.
  const auto own = folder.attributes_of(name, false);
  if (!own || own->kind != platform::entry_kind::regular || own->size != size) return false;
  auto file = folder.open_plain_file(name);
  if (!file) return false;
  sha256 digest;
  std::vector<unsigned char> piece(read_piece);
  std::size_t total = 0;
  for (;;) {
    const auto got = file->read_some(piece.data(), piece.size());
    if (!got) return false;
    if (*got == 0) break;
    digest.update(piece.data(), *got);
    total += *got;
  }
  return total == size && digest.hex() == hash;
}

struct write_target {
  const platform::open_folder& folder;
  const std::string& canonical_folder;
  const std::string& temporary_name;
  const std::string& slot_name;
};

/// However the write ends, a temporary file still in the folder goes (a failure to remove it is
/// only a leftover, never the answer).
struct temporary_cleanup {
  const platform::open_folder& folder;
  const std::string& name;
  // Runs on early returns and exceptions alike. After a successful rename the temporary name no
  // longer exists, so there is nothing to remove.
  ~temporary_cleanup() {
    const auto left = folder.attributes_of(name, false);
    if (left && left->kind == platform::entry_kind::regular) folder.remove_file(name);
  }
};

answer write_copy_file(const CopyStore& store, const ActiveWrite& write, const std::string& bytes,
                       const write_target& target, platform::open_file& file, const write_hooks& hooks) {
  const auto cancelled = [&] { return write.cancelled->load(std::memory_order_acquire); };
  // The expected hash is worked out beside the writes; a cancel stops it between pieces too.
  auto expected = std::async(std::launch::async, [&bytes, flag = write.cancelled] {
    // The task reads `bytes` by reference. That holds because a future from std::async waits for
    // its task when destroyed, so even an early return below cannot leave it reading freed memory;
    // a failed disk write may therefore answer only once the hash is finished.
    sha256 digest;
    for (std::size_t at = 0; at < bytes.size() && !flag->load(std::memory_order_acquire); at += write_chunk)
      digest.update(bytes.data() + at, std::min(write_chunk, bytes.size() - at));
    return digest.hex();
  });
  // A copy of 2,500,000 bytes goes out as 1,048,576, 1,048,576 and 402,848, with a look at the
  // cancel flag before each piece.
  for (std::size_t written = 0; written < bytes.size();) {
    if (cancelled()) return failure(copy_cancelled_code);
    const std::size_t chunk = std::min(bytes.size() - written, write_chunk);
    if (!file.write_all(bytes.data() + written, chunk)) return failure(copy_readback_failed_code);
    written += chunk;
    if (hooks.after_chunk) hooks.after_chunk(written);
  }
  if (!file.sync() || !file.close()) return failure(copy_readback_failed_code);

  const std::string hash = expected.get();
  // The order matters: a cancelled task returns the hash of only a prefix. The flag is never
  // lowered again, so testing it after get() catches that case before the partial hash is compared
  // with anything.
  if (cancelled()) return failure(copy_cancelled_code);
  if (!verify_copy_file(target.folder, target.temporary_name, bytes.size(), hash))
    return failure(copy_readback_failed_code);
  if (cancelled()) return failure(copy_cancelled_code);

  // The grant again, and the folder at its path still the one the temporary file was written in.
  const auto folder_now = load_grant(store.grant_folder, write.grant_id);
  // Three things can have changed during the write: the grant may be gone, it may name another
  // path, or the same path may lead to another folder. Each ends the write before the slot is
  // touched.
  if (!folder_now || *folder_now != target.canonical_folder || !target.folder.is_at(*folder_now))
    return failure(copy_permission_code);
  if (!target.folder.rename(target.temporary_name, target.slot_name) || !target.folder.sync())
    return failure(copy_readback_failed_code);
  if (!verify_copy_file(target.folder, target.slot_name, bytes.size(), hash))
    return failure(copy_readback_failed_code);
  // Too late to undo: the new, verified slot stays.
  if (cancelled()) return failure(copy_cancelled_code);
  return answer::value(R"({"sha256":")" + hash + R"(","bytes":)" + std::to_string(bytes.size()) + "}");
}

}  // namespace

std::optional<std::string> decode_base64url(std::string_view text) {
  const std::size_t tail = text.size() % 4;
  // A single leftover character carries six bits, too few for a byte. Leftovers of two or three
  // give one or two bytes: 44,739,243 characters are 11,184,810 groups and three over, so
  // 33,554,430 + 2 = 33,554,432 bytes.
  if (tail == 1) return std::nullopt;
  const std::size_t groups = text.size() / 4;
  std::string out(groups * 3 + (tail == 0 ? 0 : tail - 1), '\0');
  const auto value = [&](std::size_t i) { return base64url_values[static_cast<unsigned char>(text[i])]; };
  // Whole groups of four characters, from group `first` to `last`; false at a stray character.
  const auto decode_groups = [&](std::size_t first, std::size_t last) {
    for (std::size_t g = first; g < last; ++g) {
      const std::size_t in = g * 4, at = g * 3;
      const int a = value(in), b = value(in + 1), c = value(in + 2), d = value(in + 3);
      if ((a | b | c | d) < 0) return false;
      const auto n = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
      out[at] = static_cast<char>(n >> 16);
      out[at + 1] = static_cast<char>(n >> 8 & 0xFF);
      out[at + 2] = static_cast<char>(n & 0xFF);
    }
    return true;
  };
  // A copy of 32 MiB takes 44 MB of text: its quarters are decoded side by side.
  constexpr std::size_t split_from = 1 << 20, parts = 4;
  if (groups >= split_from) {
    // Each part writes its own range of `out`, so the tasks share no byte. For 11,184,810 groups
    // the parts start at 0, 2,796,202, 5,592,405 and 8,388,607; each ends where the next begins,
    // so rounding leaves no gap.
    std::array<std::future<bool>, parts - 1> others;
    for (std::size_t i = 0; i + 1 < parts; ++i)
      others[i] = std::async(std::launch::async, decode_groups, groups * i / parts, groups * (i + 1) / parts);
    bool decoded = decode_groups(groups * (parts - 1) / parts, groups);
    // get() stands first so that every task is waited for, even after a part has failed.
    for (auto& other : others) decoded = other.get() && decoded;
    if (!decoded) return std::nullopt;
  } else if (!decode_groups(0, groups)) {
    return std::nullopt;
  }
  if (tail > 0) {
    const std::size_t in = groups * 4, at = groups * 3;
    // The two-character end "QQ" gives 16 and 16, so n is 0x410000 and the byte is 0x41. "QR"
    // gives 0x411000, the same byte with a spare bit set, and is refused below.
    const int a = value(in), b = value(in + 1), c = tail == 3 ? value(in + 2) : 0;
    if ((a | b | c) < 0) return std::nullopt;
    const auto n = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6);
    // The spare low bits of the last character must be zero, or two texts would give one copy.
    if ((tail == 2 ? n & 0xFFFF : n & 0xFF) != 0) return std::nullopt;
    out[at] = static_cast<char>(n >> 16);
    if (tail == 3) out[at + 1] = static_cast<char>(n >> 8 & 0xFF);
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  sha256 digest;
  digest.update(bytes.data(), bytes.size());
  return digest.hex();
}

std::string slot_file_name(std::string_view grant_id, unsigned slot) {
  return "Velm-" + std::string(grant_id) + (slot == 0 ? "-A.velm" : "-B.velm");
}

registration register_copy_write(CopyState& state, std::chrono::steady_clock::time_point now,
                                 std::string_view grant_id, std::string_view request_id, const write_hooks& hooks) {
  registration out;
  if (!is_grant_id(grant_id) || !is_request_id(request_id)) {
    out.refusal = failure(copy_file_invalid_code);
    return out;
  }
  state_lock lock(state);
  if (lock.broken()) {
    out.refusal = failure(copy_readback_failed_code);
    return out;
  }
  drop_aged_cancellations(state, now);
  // Tested before the remembered cancellations, so a busy answer does not use one up and it can
  // still stop a retry.
  if (state.active) {
    out.refusal = failure(copy_busy_code);
    return out;
  }
  auto& list = state.cancellations;
  const auto remembered = std::find_if(list.begin(), list.end(),
                                       [&](const RememberedCancellation& c) { return c.request_id == request_id; });
  // Used once: the entry is taken out, so a later write with the same id may run. The last entry
  // fills the gap instead of shifting the rest.
  if (remembered != list.end()) {
    *remembered = std::move(list.back());
    list.pop_back();
    out.refusal = failure(copy_cancelled_code);
    return out;
  }
  if (hooks.registering) hooks.registering();
  ActiveWrite write;
  write.request_id = std::string(request_id);
  write.grant_id = std::string(grant_id);
  write.registration = ++state.registrations;
  // A copy, but its `cancelled` pointer leads to the same flag as the caller's record; that is how
  // a cancel under the lock reaches a write running without it.
  state.active = write;
  out.write = std::move(write);
  return out;
}

answer blocking_copy_write(const CopyStore& store, const ActiveWrite& write, unsigned slot,
                           std::string_view ciphertext, const write_hooks& hooks) {
  if (slot > 1 || ciphertext.size() > ciphertext_limit) return failure(copy_file_invalid_code);
  const auto bytes = decode_base64url(ciphertext);
  if (!bytes || bytes->size() < copy_size_min || bytes->size() > copy_size_max ||
      std::string_view(*bytes).substr(0, copy_magic.size()) != copy_magic)
    return failure(copy_file_invalid_code);
  if (write.cancelled->load(std::memory_order_acquire)) return failure(copy_cancelled_code);

  const auto canonical_folder = load_grant(store.grant_folder, write.grant_id);
  if (!canonical_folder) return failure(copy_permission_code);
  // Every later step names entries of this one opened folder, never a path that could be swapped.
  auto folder = platform::open_folder::open(*canonical_folder);
  if (!folder) return failure(copy_permission_code);

  const std::string slot_name = slot_file_name(write.grant_id, slot);
  if (folder->attributes_of(slot_name, true)) {
    const auto own = folder->attributes_of(slot_name, false);
    if (!own || own->kind != platform::entry_kind::regular) return failure(copy_permission_code);
  }

  // The random part keeps this name apart from any leftover of an earlier write; it sits in the
  // slot's folder so the rename stays within it.
  const std::string temporary_name = ".Velm-" + write.grant_id + "-" + new_copy_id() + ".tmp";
  auto file = folder->create_new_file(temporary_name);
  if (!file) return failure(copy_readback_failed_code);

  // Made only after the file was created, so a failed creation never removes an entry this write
  // does not own.
  const temporary_cleanup cleanup{*folder, temporary_name};
  return write_copy_file(store, write, *bytes, {*folder, *canonical_folder, temporary_name, slot_name}, *file, hooks);
}

void release_active_write(CopyState& state, std::uint64_t registration) {
  state_lock lock(state);
  if (!lock.broken() && state.active && state.active->registration == registration) state.active.reset();
}

answer cancel_copy_write(CopyState& state, std::chrono::steady_clock::time_point now, std::string_view request_id) {
  if (!is_request_id(request_id)) return failure(copy_file_invalid_code);
  state_lock lock(state);
  if (lock.broken()) return failure(copy_readback_failed_code);
  if (state.active && state.active->request_id == request_id) {
    state.active->cancelled->store(true, std::memory_order_release);
    return answer::null();
  }
  drop_aged_cancellations(state, now);
  auto& list = state.cancellations;
  const bool remembered = std::any_of(list.begin(), list.end(),
                                      [&](const RememberedCancellation& c) { return c.request_id == request_id; });
  // A repeated cancel keeps the first time: asked again after 30 seconds, the entry still ages out
  // at 60.
  if (!remembered) {
    if (list.size() >= cancellations_kept) list.erase(list.begin());
    list.push_back({std::string(request_id), now});
  }
  return answer::null();
}

answer forget_grant(CopyStore& store, std::string_view id) {
  state_lock lock(store.state);
  if (lock.broken()) return failure(copy_permission_code);
  // The lock is held until the file is gone, so no write can register on this grant between this
  // test and the removal.
  if (store.state.active && store.state.active->grant_id == id) return failure(copy_busy_code);
  if (!is_grant_id(id)) return failure(copy_permission_code);
  const std::string path = grant_file_path(store.grant_folder, id);
  if (!platform::attributes_of(path, true)) return answer::null();
  if (!is_plain_file(path)) return failure(copy_permission_code);
  return platform::remove_file(path) ? answer::null() : failure(copy_permission_code);
}

}  // namespace velm::copies
