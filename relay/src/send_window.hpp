// What one sender sent over the last window: frames and bytes, oldest first.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

namespace velm::relay {

class send_window {
 public:
  using clock = std::chrono::steady_clock;

  send_window(std::size_t max_frames, std::size_t max_bytes, clock::duration span)
      : max_frames_(max_frames), max_bytes_(max_bytes), span_(span) {}

  // Records a frame sent at `now`. Answers when the sender may be read again if it has used up
  // the window (frames or bytes), else nothing.
  std::optional<clock::time_point> record(clock::time_point now, std::size_t bytes);

  std::size_t frames() const { return log_.size(); }
  std::size_t bytes() const { return bytes_; }

 private:
  struct entry {
    clock::time_point at;
    std::size_t bytes;
  };
  void expire(clock::time_point now);

  std::size_t max_frames_;
  std::size_t max_bytes_;
  clock::duration span_;
  std::deque<entry> log_;
  std::size_t bytes_ = 0;
};

}  // namespace velm::relay
