// One io_context per thread. Connections are spread over them at accept, and an upgraded socket
// moves to the context of its room, so a room's frames mostly stay on one thread. Every socket
// still runs on a strand of its own; frames that cross contexts are posted onto the recipient's
// strand. A single context shared by every thread spends its time on its scheduler lock instead.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace velm::relay {

class io_pool {
 public:
  explicit io_pool(unsigned size) {
    for (unsigned i = 0; i < size; ++i) {
      contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
      guards_.emplace_back(contexts_.back()->get_executor());
    }
  }

  boost::asio::io_context& main() { return *contexts_.front(); }
  boost::asio::io_context& at(std::size_t key) { return *contexts_[key % contexts_.size()]; }
  boost::asio::io_context& next() { return *contexts_[next_.fetch_add(1, std::memory_order_relaxed) % contexts_.size()]; }

  // Runs every context, this thread taking the first; returns once `stop` was called.
  void run() {
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < contexts_.size(); ++i) threads.emplace_back([this, i] { contexts_[i]->run(); });
    contexts_.front()->run();
    for (auto& t : threads) t.join();
  }

  void stop() {
    for (auto& c : contexts_) c->stop();
  }

 private:
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guards_;
  std::atomic<std::size_t> next_{0};
};

}  // namespace velm::relay
