#include "server.hpp"

#include <deque>
#include <type_traits>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "coalescing_stream.hpp"
#include "log.hpp"
#include "room_path.hpp"
#include "send_window.hpp"

namespace velm::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// Concrete executor types: a type-erased executor costs a virtual hop on every handler.
using strand_type = asio::strand<asio::io_context::executor_type>;
using socket_type = asio::basic_stream_socket<tcp, strand_type>;
using timer_type = asio::basic_waitable_timer<std::chrono::steady_clock,
                                              asio::wait_traits<std::chrono::steady_clock>, strand_type>;
using plain_stream = socket_type;
using tls_stream = beast::ssl_stream<socket_type>;

// What the WebSocket of an upgraded connection runs on. Over TLS, the TLS layer gathers records
// itself.
template <class Stream>
struct websocket_layer {
  using type = Stream;
};
template <>
struct websocket_layer<plain_stream> {
  using type = coalescing_stream<plain_stream>;
};

namespace {

constexpr std::size_t header_limit = 8192;  // a browser's upgrade request with cookies fits
constexpr auto congestion_retry = std::chrono::milliseconds{10};
constexpr std::size_t large_read_buffer = 64 * 1024;
constexpr std::uint64_t counter_batch = 1024;  // shared counters are touched once per this many events

void log_close(relay_context& ctx, std::atomic<std::uint64_t>& counter, const char* what) {
  counter.fetch_add(1, std::memory_order_relaxed);
  auto now = ctx.rooms.counts();
  log_line(std::string{"closed a socket: "} + what + " (open " + std::to_string(now.seats) + ", rooms " +
           std::to_string(now.rooms) + ")");
}

template <class Stream>
class ws_session final : public member, public std::enable_shared_from_this<ws_session<Stream>> {
 public:
  template <class Connection>
  ws_session(Connection&& stream, ticket&& seat, relay_context& ctx)
      : ws_(std::move(stream)),
        seat_(std::move(seat)),
        ctx_(ctx),
        window_(ctx.options.window_frames, ctx.options.window_bytes, ctx.options.window),
        write_timer_(ws_.get_executor()),
        pause_timer_(ws_.get_executor()) {}

  ~ws_session() override { flush_counts(); }

  // From any thread: the session begins on its own strand.
  void start(http::request<http::empty_body> request) {
    asio::post(ws_.get_executor(), [self = this->shared_from_this(), request = std::move(request)]() mutable {
      self->accept(std::move(request));
    });
  }

  void deliver(const frame_ptr& frame) override {
    asio::post(ws_.get_executor(), [self = this->shared_from_this(), frame] { self->enqueue(frame); });
  }

  void shut(close_code code) override {
    asio::post(ws_.get_executor(), [self = this->shared_from_this(), code] { self->begin_close(code); });
  }

 private:
  void accept(http::request<http::empty_body> request) {
    ws_.set_option(websocket::stream_base::timeout{ctx_.options.handshake_timeout, ctx_.options.idle_timeout, true});
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "velm-relay"); }));
    // Sizes are checked while reading (see on_read): Beast's own limit closes the socket with
    // the peer's data unread, and the peer then never sees the 1009.
    ws_.read_message_max(0);
    ws_.auto_fragment(false);
    ws_.binary(true);
    ws_.async_accept(request, beast::bind_front_handler(&ws_session::on_accept, this->shared_from_this()));
  }

  void on_accept(error_code ec) {
    if (ec) {
      ctx_.stats.handshake_failed.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    ctx_.stats.upgraded.fetch_add(1, std::memory_order_relaxed);
    open_ = true;
    seat_.attach(this->shared_from_this());
    read();
  }

  void read() {
    // One byte past the limit is enough to know a message is too large.
    ws_.async_read_some(in_, max_frame_bytes + 1 - in_.size(),
                        beast::bind_front_handler(&ws_session::on_read, this->shared_from_this()));
  }

  void on_read(error_code ec, std::size_t) {
    if (ec) {
      if (ec == beast::error::timeout) ctx_.stats.closed_idle.fetch_add(1, std::memory_order_relaxed);
      return end();
    }
    if (closing_) return;
    if (!ws_.got_binary()) {
      log_close(ctx_, ctx_.stats.closed_text, "1003 text frame");
      return begin_close(close_code::unknown_data);
    }
    if (in_.size() > max_frame_bytes) {
      log_close(ctx_, ctx_.stats.closed_too_big, "1009 frame over 2,097,152 bytes");
      return begin_close(close_code::too_big);
    }
    if (!ws_.is_message_done()) return read();
    std::size_t size = in_.size();
    auto copy = std::make_shared<frame>(ctx_.rooms.self(), size);
    asio::buffer_copy(asio::buffer(copy->data(), size), in_.data());
    in_.consume(size);
    // A sender of one large frame should not hold a 2 MiB read buffer for the rest of its life.
    if (in_.capacity() > large_read_buffer) in_.shrink_to_fit();
    ++frames_in_;
    bytes_in_ += size;
    if (frames_in_ >= counter_batch) flush_counts();
    seat_.fan_out(this, copy);

    auto now = send_window::clock::now();
    if (auto resume = window_.record(now, size)) return pause_until(*resume);
    if (seat_.congested()) return pause_until(now + congestion_retry);
    read();
  }

  // Not reading holds the sender back through TCP; its frames wait in its own socket buffers.
  void pause_until(send_window::clock::time_point resume) {
    pause_timer_.expires_at(resume);
    pause_timer_.async_wait([self = this->shared_from_this()](error_code ec) {
      if (ec || self->closing_) return;
      if (self->seat_.congested()) return self->pause_until(send_window::clock::now() + congestion_retry);
      self->read();
    });
  }

  void enqueue(const frame_ptr& frame) {
    if (closing_ || !open_) return;
    if (queue_.size() >= ctx_.options.queue_frames || queued_bytes_ + frame->size() > ctx_.options.queue_bytes) {
      // Skipping frames would leave a gap the page cannot see; closing makes it resync.
      log_close(ctx_, ctx_.stats.closed_queue, "1013 recipient queue over its cap");
      return begin_close(close_code::try_again_later);
    }
    queue_.push_back(frame);
    queued_bytes_ += frame->size();
    write();
  }

  void write() {
    if (writing_ || queue_.empty()) return;
    writing_ = true;
    write_started_ = std::chrono::steady_clock::now();
    if (!deadline_armed_) watch_write(write_started_ + ctx_.options.write_timeout);
    ws_.async_write(queue_.front()->payload(), beast::bind_front_handler(&ws_session::on_write, this->shared_from_this()));
  }

  // One timer per socket follows its writes, rather than one set and cancelled per frame: at
  // each expiry it looks at the write in flight, if any, and moves on to that write's deadline.
  void watch_write(std::chrono::steady_clock::time_point when) {
    deadline_armed_ = true;
    write_timer_.expires_at(when);
    write_timer_.async_wait([self = this->shared_from_this()](error_code ec) {
      self->deadline_armed_ = false;
      if (ec || !self->writing_) return;
      auto due = self->write_started_ + self->ctx_.options.write_timeout;
      if (std::chrono::steady_clock::now() < due) return self->watch_write(due);
      log_close(self->ctx_, self->ctx_.stats.closed_write_deadline, "write deadline passed");
      self->closing_ = true;
      beast::get_lowest_layer(self->ws_).close(ec);
    });
  }

  void on_write(error_code ec, std::size_t) {
    writing_ = false;
    queued_bytes_ -= queue_.front()->size();
    queue_.pop_front();
    if (++deliveries_ >= counter_batch) flush_counts();
    if (ec) return end();
    if (closing_) return send_close();
    write();
  }

  void begin_close(close_code code) {
    if (closing_) return;
    closing_ = true;
    close_code_ = code;
    pause_timer_.cancel();
    drop_queue();
    if (!writing_) send_close();  // else once the frame in flight is out
  }

  void send_close() {
    if (close_sent_ || !open_) return;
    close_sent_ = true;
    ws_.async_close(close_code_, [self = this->shared_from_this()](error_code) {});
  }

  // The socket is done: nothing more is queued for it.
  void end() {
    closing_ = true;
    pause_timer_.cancel();
    write_timer_.cancel();
    drop_queue();
  }

  void flush_counts() {
    ctx_.stats.frames_in.fetch_add(std::exchange(frames_in_, 0), std::memory_order_relaxed);
    ctx_.stats.bytes_in.fetch_add(std::exchange(bytes_in_, 0), std::memory_order_relaxed);
    ctx_.stats.deliveries.fetch_add(std::exchange(deliveries_, 0), std::memory_order_relaxed);
  }

  void drop_queue() {
    while (queue_.size() > (writing_ ? 1u : 0u)) {
      queued_bytes_ -= queue_.back()->size();
      queue_.pop_back();
    }
  }

  websocket::stream<Stream> ws_;
  ticket seat_;
  relay_context& ctx_;
  beast::flat_buffer in_;
  std::deque<frame_ptr> queue_;  // front is the frame being written
  std::size_t queued_bytes_ = 0;
  bool open_ = false, writing_ = false, closing_ = false, close_sent_ = false, deadline_armed_ = false;
  close_code close_code_ = close_code::normal;
  send_window window_;
  std::chrono::steady_clock::time_point write_started_;
  timer_type write_timer_;
  timer_type pause_timer_;
  std::uint64_t frames_in_ = 0, bytes_in_ = 0, deliveries_ = 0;
};

template <class Stream>
class http_session final : public std::enable_shared_from_this<http_session<Stream>> {
 public:
  template <class... Args>
  http_session(relay_context& ctx, Args&&... args)
      : stream_(std::forward<Args>(args)...), ctx_(ctx), deadline_(beast::get_lowest_layer(stream_).get_executor()) {
    ctx_.handshakes.fetch_add(1, std::memory_order_relaxed);
  }
  ~http_session() { ctx_.handshakes.fetch_sub(1, std::memory_order_relaxed); }

  void run() {
    // Covers the TLS handshake, the request and the wait for the room: a client that stays
    // silent, or a room link that never answers, ends here.
    deadline_.expires_after(ctx_.options.handshake_timeout);
    // Weak: a session that ends early must not wait for its deadline to let go of the socket.
    deadline_.async_wait([weak = this->weak_from_this()](error_code ec) {
      if (auto self = weak.lock(); self && !ec) beast::get_lowest_layer(self->stream_).close(ec);
    });
    if constexpr (std::is_same_v<Stream, tls_stream>) {
      stream_.async_handshake(asio::ssl::stream_base::server, [self = this->shared_from_this()](error_code ec) {
        if (ec) return self->ctx_.stats.handshake_failed.fetch_add(1, std::memory_order_relaxed), void();
        self->read();
      });
    } else {
      read();
    }
  }

 private:
  void read() {
    parser_.emplace();
    parser_->header_limit(header_limit);
    parser_->body_limit(0);
    http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&http_session::on_read, this->shared_from_this()));
  }

  void on_read(error_code ec, std::size_t) {
    if (ec) {
      ctx_.stats.handshake_failed.fetch_add(1, std::memory_order_relaxed);
      return;  // a silent or malformed client: the socket closes with the session
    }
    request_ = parser_->release();
    auto room = room_from_target(request_.target());
    if (!room || request_.method() != http::verb::get || !websocket::is_upgrade(request_)) {
      ctx_.stats.not_found.fetch_add(1, std::memory_order_relaxed);
      return respond(http::status::not_found);
    }
    room_key_ = std::hash<std::string_view>{}(*room);
    auto reservation = ctx_.rooms.reserve(*room);
    if (!reservation.seat) {
      ctx_.stats.refused.fetch_add(1, std::memory_order_relaxed);
      return respond(http::status::service_unavailable);
    }
    seat_.emplace(std::move(*reservation.seat));
    seat_->when_ready([self = this->shared_from_this()](bool ok) {
      asio::post(self->stream_.get_executor(), [self, ok] { self->on_ready(ok); });
    });
  }

  void on_ready(bool ok) {
    if (!ok) {
      seat_.reset();
      ctx_.stats.refused.fetch_add(1, std::memory_order_relaxed);
      return respond(http::status::service_unavailable);
    }
    deadline_.cancel();  // the WebSocket keeps its own deadlines
    using layer = typename websocket_layer<Stream>::type;
    std::shared_ptr<ws_session<layer>> session;
    if constexpr (std::is_same_v<Stream, plain_stream>) {
      // To the room's context; a TLS stream stays where its handshake ran.
      error_code ec;
      auto protocol = stream_.local_endpoint(ec).protocol();
      auto handle = ec ? socket_type::native_handle_type{-1} : stream_.release(ec);
      if (ec) return;  // the peer is gone already
      socket_type moved{asio::make_strand(ctx_.pool.at(room_key_)), protocol, handle};
      session = std::make_shared<ws_session<layer>>(std::move(moved), std::move(*seat_), ctx_);
    } else {
      session = std::make_shared<ws_session<layer>>(std::move(stream_), std::move(*seat_), ctx_);
    }
    seat_.reset();
    session->start(std::move(request_));
  }

  void respond(http::status status) {
    auto res = std::make_shared<http::response<http::empty_body>>(status, 11);
    res->keep_alive(false);
    res->content_length(0);
    http::async_write(stream_, *res, [self = this->shared_from_this(), res](error_code ec, std::size_t) {
      beast::get_lowest_layer(self->stream_).shutdown(tcp::socket::shutdown_send, ec);
    });
  }

  Stream stream_;
  relay_context& ctx_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  http::request<http::empty_body> request_;
  std::optional<ticket> seat_;
  std::size_t room_key_ = 0;
  timer_type deadline_;
};

void launch(relay_context& context_, std::optional<asio::ssl::context>& tls_, socket_type socket) {
  // Connections still in their handshake count against the same cap as open sockets.
  if (context_.handshakes.load(std::memory_order_relaxed) >= context_.options.max_connections) {
    context_.stats.refused.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  socket.set_option(tcp::no_delay(true));
  if (tls_)
    std::make_shared<http_session<tls_stream>>(context_, std::move(socket), *tls_)->run();
  else
    std::make_shared<http_session<plain_stream>>(context_, std::move(socket))->run();
}

}  // namespace

std::string relay_stats::summary(const registry_counts& now) const {
  auto n = [](const std::atomic<std::uint64_t>& v) { return std::to_string(v.load(std::memory_order_relaxed)); };
  return "open " + std::to_string(now.seats) + " rooms " + std::to_string(now.rooms) + " upgraded " + n(upgraded) +
         " frames " + n(frames_in) + " bytes " + n(bytes_in) + " deliveries " + n(deliveries) + " 404 " +
         n(not_found) + " 503 " + n(refused) + " failed-handshakes " + n(handshake_failed) + " closed-1009 " +
         n(closed_too_big) + " closed-1003 " + n(closed_text) + " closed-1013 " + n(closed_queue) +
         " closed-write-deadline " + n(closed_write_deadline) + " closed-idle " + n(closed_idle);
}

server::server(io_pool& pool, relay_context& context)
    : pool_(pool), context_(context), acceptor_(asio::make_strand(pool.main())) {}

server::~server() = default;

std::uint16_t server::listen() {
  const relay_options& o = context_.options;
  if (!o.tls_cert.empty()) {
    tls_.emplace(asio::ssl::context::tls_server);
    tls_->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                      asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    tls_->use_certificate_chain_file(o.tls_cert);
    tls_->use_private_key_file(o.tls_key, asio::ssl::context::pem);
  }
  tcp::endpoint where{asio::ip::make_address(o.host), o.port};
  acceptor_.open(where.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(where);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  auto port = acceptor_.local_endpoint().port();
  accept();
  return port;
}

void server::stop() {
  asio::post(acceptor_.get_executor(), [this] {
    error_code ignored;
    acceptor_.close(ignored);
  });
}

void server::accept() {
  acceptor_.async_accept(asio::make_strand(pool_.next()), [this](error_code ec, socket_type socket) {
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (!ec) launch(context_, tls_, std::move(socket));
    accept();
  });
}

}  // namespace velm::relay
