#include "send_window.hpp"

namespace velm::relay {

void send_window::expire(clock::time_point now) {
  while (!log_.empty() && log_.front().at + span_ <= now) {
    bytes_ -= log_.front().bytes;
    log_.pop_front();
  }
}

std::optional<send_window::clock::time_point> send_window::record(clock::time_point now, std::size_t bytes) {
  expire(now);
  log_.push_back({now, bytes});
  bytes_ += bytes;
  if (log_.size() < max_frames_ && bytes_ < max_bytes_) return std::nullopt;
  // Reading resumes once enough of the oldest entries have left the window.
  std::size_t frames = log_.size();
  std::size_t total = bytes_;
  for (const entry& e : log_) {
    --frames;
    total -= e.bytes;
    if (frames < max_frames_ && total < max_bytes_) return e.at + span_;
  }
  return now + span_;  // not reached: the loop empties the log
}

}  // namespace velm::relay
