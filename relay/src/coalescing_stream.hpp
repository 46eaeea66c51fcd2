// A stream layer under the WebSocket that gathers small writes into one socket write.
//
// A relay socket receives many small frames from many senders; written one by one, each costs a
// system call and a wake-up of the reader. This layer copies a small write into its buffer and
// completes it at once, while a single socket write carries everything gathered since the
// previous one. Large writes, and writes arriving while the buffer is full, go straight to the
// socket once the buffer is out, so a reader that stops reading still stalls the writer (and
// meets its write deadline). There is always at most one write on the socket.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace velm::relay {

template <class Next>
class coalescing_stream {
 public:
  using next_layer_type = Next;
  using executor_type = typename Next::executor_type;

  static constexpr std::size_t small_write = 16 * 1024;  // copied; larger ones go straight out
  static constexpr std::size_t buffer_cap = 64 * 1024;   // gathered at most per socket write

  explicit coalescing_stream(Next&& next)
      : next_(std::move(next)), state_(std::make_shared<state>(next_.get_executor())) {}
  // Handlers of socket writes point back here: the stream stays where it was built.
  coalescing_stream(const coalescing_stream&) = delete;
  coalescing_stream& operator=(const coalescing_stream&) = delete;
  ~coalescing_stream() { state_->stream_gone = true; }

  executor_type get_executor() noexcept { return next_.get_executor(); }
  Next& next_layer() noexcept { return next_; }
  const Next& next_layer() const noexcept { return next_; }

  template <class MutableBufferSequence, class ReadHandler>
  auto async_read_some(const MutableBufferSequence& buffers, ReadHandler&& handler) {
    return next_.async_read_some(buffers, std::forward<ReadHandler>(handler));
  }

  template <class ConstBufferSequence, class WriteHandler>
  auto async_write_some(const ConstBufferSequence& buffers, WriteHandler&& handler) {
    return boost::asio::async_initiate<WriteHandler, void(boost::system::error_code, std::size_t)>(
        [this](auto&& h, const ConstBufferSequence& b) { write(std::move(h), b); }, handler, buffers);
  }

  // Completes once everything accepted so far is on the socket (or the socket failed).
  template <class Handler>
  void async_drain(Handler&& handler) {
    if (idle() || state_->error) {
      return boost::asio::post(get_executor(),
                               boost::beast::bind_front_handler(std::forward<Handler>(handler), state_->error));
    }
    state_->flushed.async_wait([this, h = std::forward<Handler>(handler)](boost::system::error_code) mutable {
      async_drain(std::move(h));
    });
  }

 private:
  // Lives as long as a socket write that uses it: the stream itself may go before that write ends.
  struct state {
    explicit state(const executor_type& ex) : flushed(ex) { flushed.expires_at(std::chrono::steady_clock::time_point::max()); }
    std::vector<char> gathered, in_flight;
    bool writing = false;
    bool stream_gone = false;
    boost::system::error_code error;
    // Never expires; cancelled whenever a socket write ends, which wakes the writers waiting on it.
    boost::asio::basic_waitable_timer<std::chrono::steady_clock, boost::asio::wait_traits<std::chrono::steady_clock>,
                                      executor_type>
        flushed;
  };

  bool idle() const { return !state_->writing && state_->gathered.empty(); }

  template <class Handler, class ConstBufferSequence>
  void write(Handler&& handler, const ConstBufferSequence& buffers) {
    namespace asio = boost::asio;
    std::size_t size = asio::buffer_size(buffers);
    state& s = *state_;
    if (s.error) return asio::post(get_executor(), boost::beast::bind_front_handler(std::move(handler), s.error, 0));
    if (size <= small_write && s.gathered.size() + size <= buffer_cap) {
      std::size_t at = s.gathered.size();
      s.gathered.resize(at + size);
      asio::buffer_copy(asio::buffer(s.gathered.data() + at, size), buffers);
      asio::post(get_executor(), boost::beast::bind_front_handler(std::move(handler), boost::system::error_code{}, size));
      return flush();
    }
    if (idle()) return next_.async_write_some(buffers, std::move(handler));
    s.flushed.async_wait([this, h = std::move(handler), buffers](boost::system::error_code) mutable {
      write(std::move(h), buffers);
    });
  }

  void flush() {
    state& s = *state_;
    if (s.writing || s.gathered.empty()) return;
    s.writing = true;
    s.in_flight.swap(s.gathered);
    s.gathered.clear();
    boost::asio::async_write(next_, boost::asio::buffer(s.in_flight),
                             [this, keep = state_](boost::system::error_code ec, std::size_t) {
                               keep->writing = false;
                               keep->in_flight.clear();
                               keep->flushed.cancel();
                               if (ec) keep->error = ec;
                               if (ec || keep->stream_gone) return;
                               flush();
                             });
  }

  Next next_;
  std::shared_ptr<state> state_;
};

// The WebSocket's closing handshake ends with a teardown: first everything gathered goes out.
template <class Next, class TeardownHandler>
void async_teardown(boost::beast::role_type role, coalescing_stream<Next>& stream, TeardownHandler&& handler) {
  stream.async_drain([&stream, role, h = std::forward<TeardownHandler>(handler)](boost::system::error_code) mutable {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, stream.next_layer(), std::move(h));
  });
}

template <class Next>
void teardown(boost::beast::role_type role, coalescing_stream<Next>& stream, boost::system::error_code& ec) {
  using boost::beast::websocket::teardown;
  teardown(role, stream.next_layer(), ec);
}

}  // namespace velm::relay
