/*
 * Keeps two connections to Redis, one for publishing and one for subscriptions, and reports to the
 * registry when the pair comes up, is lost or delivers a message. Public calls post onto one
 * strand, where the queues, channel states and connections are changed without a lock. Commands
 * are formatted, queued and written in batches, and replies are matched to them by order or by
 * channel name. A failure on either connection drops both and schedules a new attempt. A
 * generation number, raised at each connect, drop and stop, lets handlers of an earlier pair
 * recognise that they are outdated and return.
 */
#include "redis_link.hpp"

#include <array>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <hiredis/hiredis.h>

#include "log.hpp"

namespace velm::relay {

namespace asio = boost::asio;
using generic_stream = asio::generic::stream_protocol;

namespace {

// Room for 2 MiB frames in flight to every subscribed relay; the default (32 MiB hard, 8 MiB for
// 60 s) drops a subscriber after a few large frames.
constexpr const char* pubsub_buffer_limit = "pubsub 268435456 67108864 60";
constexpr auto ping_period = std::chrono::seconds{1};
// Checked on the one-second tick, so a silent link is dropped on the first tick more than 3
// seconds after its PING.
constexpr auto ping_deadline = std::chrono::seconds{3};
constexpr std::size_t write_batch = 64;

asio::const_buffer text(std::string_view s) { return {s.data(), s.size()}; }

// The view points into the reply and is valid only until that is freed. Null and other reply types
// give an empty view.
std::string_view reply_text(const redisReply* r) {
  return r && (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS || r->type == REDIS_REPLY_ERROR)
             ? std::string_view{r->str, r->len}
             : std::string_view{};
}

}  // namespace

// Lengths are passed along with the pointers, so a payload may hold zero bytes. The result is a
// buffer of its own, so the arguments need not outlive the call. The backlog figure is not sent;
// it is what the command adds to the count of unsent bytes while it is queued.
redis_link::command redis_link::format(std::initializer_list<asio::const_buffer> args, std::size_t backlog) {
  std::vector<const char*> argv;
  std::vector<std::size_t> lengths;
  for (const auto& a : args) {
    argv.push_back(static_cast<const char*>(a.data()));
    lengths.push_back(a.size());
  }
  char* bytes = nullptr;
  int size = redisFormatCommandArgv(&bytes, static_cast<int>(argv.size()), argv.data(), lengths.data());
  command c;
  c.bytes.reset(bytes);
  c.size = size < 0 ? 0 : static_cast<std::size_t>(size);
  c.backlog = backlog;
  return c;
}

// Pending socket operations hold a shared pointer to this, so the input buffer and the queued
// bytes outlive them even after the link has let the connection go.
struct redis_link::connection {

  connection(asio::strand<asio::io_context::executor_type>& strand, bool subscriber, unsigned generation)
      : socket(strand), subscriber(subscriber), generation(generation) {}

  generic_stream::socket socket;
  std::unique_ptr<redisReader, void (*)(redisReader*)> reader{redisReaderCreate(), redisReaderFree};
  std::array<char, 65536> in{};
  std::deque<command> out;
  std::deque<awaits> expected;  // publishing side: what each reply answers
  bool subscriber;
  unsigned generation;
  bool writing = false;
  bool connected = false;
};

redis_link::redis_link(asio::io_context& io, redis_address address, std::size_t backlog_budget)
    : strand_(asio::make_strand(io)),
      address_(std::move(address)),
      backlog_budget_(backlog_budget),
      retry_timer_(strand_),
      health_timer_(strand_) {}

redis_link::~redis_link() = default;

void redis_link::start(registry& rooms) {
  asio::post(strand_, [this, &rooms] {
    rooms_ = &rooms;
    connect();
    // Runs from the start, even with no link yet: until the link is up it merely rearms its timer.
    health_check();
  });
}

void redis_link::stop() {
  asio::post(strand_, [this] {
    // A retry whose timer has already fired can no longer be cancelled; connect sees this flag and
    // returns.
    stopped_ = true;
    retry_timer_.cancel();
    health_timer_.cancel();
    ++generation_;
    boost::system::error_code ignored;
    for (auto* c : {&pub_, &sub_})
      if (*c) (*c)->socket.close(ignored);
    pub_.reset();
    sub_.reset();
  });
}

void redis_link::connect() {
  if (stopped_) return;
  unsigned generation = ++generation_;
  pub_ = std::make_shared<connection>(strand_, false, generation);
  sub_ = std::make_shared<connection>(strand_, true, generation);
  auto open_both = [this, generation](const generic_stream::endpoint& where) {
    // Resolving a name takes time, and the pair may have been replaced or stopped meanwhile.
    if (generation != generation_) return;
    for (auto c : {pub_, sub_})
      c->socket.async_connect(where, [this, c](boost::system::error_code ec) {
        if (c->generation != generation_) return;
        // If one connect fails, drop raises the generation, so the other's handler returns above
        // and a single retry is scheduled.
        if (ec) return drop("connect failed");
        on_connected(c);
      });
  };
  if (!address_.unix_path.empty()) return open_both(asio::local::stream_protocol::endpoint{address_.unix_path});
  // The handler holds the resolver, which would otherwise be destroyed on return and cancel the
  // lookup.
  auto resolver = std::make_shared<asio::ip::tcp::resolver>(strand_);
  resolver->async_resolve(address_.host, std::to_string(address_.port),
                          [this, resolver, open_both, generation](boost::system::error_code ec,
                                                                  asio::ip::tcp::resolver::results_type found) {
                            if (generation != generation_) return;
                            if (ec || found.empty()) return drop("address not resolved");
                            open_both(found.begin()->endpoint());
                          });
}

void redis_link::on_connected(const std::shared_ptr<connection>& c) {
  c->connected = true;
  read(c);
  // The first of the two to connect stops here; the second finds both connected and brings the
  // link up.
  if (!pub_->connected || !sub_->connected) return;
  // Queued before the registry hears that the link is up, so it goes out ahead of any publish on
  // this connection.
  send(*pub_, format({text("CONFIG"), text("SET"), text("client-output-buffer-limit"), text(pubsub_buffer_limit)}),
       awaits::config);
  up_ = true;
  unreachable_logged_ = false;
  backoff_ = std::chrono::milliseconds{100};
  log_line("redis link up");
  rooms_->on_link(true);
}

void redis_link::read(const std::shared_ptr<connection>& c) {
  c->socket.async_read_some(asio::buffer(c->in), [this, c](boost::system::error_code ec, std::size_t n) {
    if (c->generation != generation_) return;
    if (ec) return drop(ec == asio::error::eof ? "closed by Redis" : "read failed");
    if (redisReaderFeed(c->reader.get(), c->in.data(), n) != REDIS_OK) return drop("reply not understood");
    // One read may bring several replies or just part of one. The reader keeps the partial bytes,
    // and a null reply means that more input is needed.
    for (;;) {
      void* reply = nullptr;
      if (redisReaderGetReply(c->reader.get(), &reply) != REDIS_OK) return drop("reply not understood");
      if (!reply) break;
      // Frees the reply at the end of this pass, so pointers into it that are handed on hold only
      // during the call.
      std::unique_ptr<void, void (*)(void*)> owned{reply, freeReplyObject};
      if (c->subscriber)
        on_sub_reply(static_cast<const redisReply*>(reply));
      else
        on_pub_reply(*c, static_cast<const redisReply*>(reply));
      // The reply may have caused a drop; going on would feed later replies of a dead connection
      // into the state of the next one.
      if (c->generation != generation_) return;  // dropped meanwhile
    }
    read(c);
  });
}

void redis_link::send(connection& c, command bytes, std::optional<awaits> answer) {
  // Pushed in the same order as the command itself. Redis answers a connection's commands in
  // order, so the front entry belongs to the next reply.
  if (answer) c.expected.push_back(*answer);
  backlog_.fetch_add(bytes.backlog, std::memory_order_relaxed);
  c.out.push_back(std::move(bytes));
  write(c.subscriber ? sub_ : pub_);
}

void redis_link::write(const std::shared_ptr<connection>& c) {
  // One write at a time keeps commands whole and in order. With 100 queued, the first write takes
  // 64 and its completion starts another for the remaining 36.
  if (c->writing || c->out.empty()) return;
  std::vector<asio::const_buffer> batch;
  // The buffers point at bytes owned by the queued commands, so those stay in the queue until the
  // write completes.
  for (std::size_t i = 0; i < c->out.size() && i < write_batch; ++i)
    batch.emplace_back(c->out[i].bytes.get(), c->out[i].size);
  c->writing = true;
  asio::async_write(c->socket, batch, [this, c, count = batch.size()](boost::system::error_code ec, std::size_t) {
    // Must come before the subtraction below: drop has already set the backlog to zero, and an
    // outdated write would subtract its bytes a second time.
    if (c->generation != generation_) return;
    c->writing = false;
    if (ec) return drop("write failed");
    std::size_t written = 0;
    for (std::size_t i = 0; i < count; ++i) {
      written += c->out.front().backlog;
      c->out.pop_front();
    }
    backlog_.fetch_sub(written, std::memory_order_relaxed);
    write(c);
  });
}

void redis_link::drop(const char* why) {
  // Both are null after a drop until the next connect, so a second call for the same failure
  // neither logs nor schedules another retry.
  if (!pub_ && !sub_) return;
  ++generation_;
  boost::system::error_code ignored;
  for (auto* c : {&pub_, &sub_}) {
    if (*c) (*c)->socket.close(ignored);
    c->reset();
  }
  // The new connections start with no subscriptions, so the old channel states no longer hold.
  channels_.clear();
  backlog_.store(0, std::memory_order_relaxed);
  ping_pending_ = false;
  bool was_up = std::exchange(up_, false);
  if (was_up) {
    log_line(std::string{"redis link lost: "} + why);
    rooms_->on_link(false);
  } else if (!unreachable_logged_) {
    // Failed attempts in a row are logged once; the next successful connection clears the flag.
    unreachable_logged_ = true;
    log_line(std::string{"redis link not up: "} + why);
  }
  if (stopped_) return;
  retry_timer_.expires_after(backoff_);
  // The waits run 100, 200, 400, 800 and then 1000 ms for as long as attempts fail; a link that
  // comes up resets them to 100.
  backoff_ = std::min(backoff_ * 2, std::chrono::milliseconds{1000});
  retry_timer_.async_wait([this](boost::system::error_code ec) {
    if (!ec) connect();
  });
}

void redis_link::on_pub_reply(connection& c, const redisReply* reply) {
  if (c.expected.empty()) return drop("unexpected reply");
  awaits answer = c.expected.front();
  c.expected.pop_front();
  // Even an error reply shows that the server answers, so this precedes the error check.
  if (answer == awaits::ping) ping_pending_ = false;
  if (reply->type != REDIS_REPLY_ERROR) return;
  // A refusal does not end the link; the warning is given once, not after every reconnect.
  if (answer == awaits::config && !config_warned_) {
    config_warned_ = true;
    log_line("redis refused CONFIG SET client-output-buffer-limit: set \"pubsub 256mb 64mb 60\" in its configuration");
  } else if (answer == awaits::publish) {
    log_line("redis refused a publish");
  }
}

void redis_link::on_sub_reply(const redisReply* reply) {
  if (reply->type == REDIS_REPLY_ERROR) return drop("subscription refused");
  // The pushes handled here are arrays of three: the kind, the channel and then the payload or a
  // count.
  if (reply->type != REDIS_REPLY_ARRAY || reply->elements < 3) return;
  std::string_view kind = reply_text(reply->element[0]);
  std::string channel{reply_text(reply->element[1])};
  if (kind == "message") {
    const redisReply* payload = reply->element[2];
    if (payload->type == REDIS_REPLY_STRING)
      rooms_->on_message(channel, reinterpret_cast<const unsigned char*>(payload->str), payload->len);
    return;
  }
  auto found = channels_.find(channel);
  if (found == channels_.end()) return;
  if (kind == "subscribe") {
    found->second.state = sub_state::subscribed;
    // If the channel was given up while the request was in flight, this falls through to step,
    // which sends the UNSUBSCRIBE; its confirmation then leads to the entry being erased, or to a
    // new SUBSCRIBE if it is wanted again.
    if (found->second.wanted) return rooms_->on_subscribed(channel, true);
  } else if (kind == "unsubscribe") {
    found->second.state = sub_state::none;
  }
  step(channel);
}

// Moves a channel one step towards what the registry last asked; one request in flight each, so
// a late "unsubscribe" never cancels a newer subscription.
void redis_link::step(const std::string& channel) {
  auto found = channels_.find(channel);
  if (found == channels_.end()) return;
  // While a request is in flight no branch applies, and its confirmation calls back here unless
  // the channel is subscribed and still wanted.
  channel_entry& entry = found->second;
  if (entry.state == sub_state::none && entry.wanted) {
    entry.state = sub_state::subscribing;
    // No expected answer is recorded, as confirmations on this connection are matched by channel
    // name.
    send(*sub_, format({text("SUBSCRIBE"), text(channel)}), std::nullopt);
  } else if (entry.state == sub_state::subscribed && !entry.wanted) {
    entry.state = sub_state::unsubscribing;
    send(*sub_, format({text("UNSUBSCRIBE"), text(channel)}), std::nullopt);
  } else if (entry.state == sub_state::none) {
    channels_.erase(found);
  }
}

void redis_link::subscribe(const std::string& channel) {
  asio::post(strand_, [this, channel] {
    if (!up_) return;  // the registry learnt of the loss and answers its waiters itself
    channel_entry& entry = channels_[channel];
    entry.wanted = true;
    // No confirmation is due for a channel already subscribed, so the caller is answered at once.
    // In the other states the answer comes with the confirmation.
    if (entry.state == sub_state::subscribed) return rooms_->on_subscribed(channel, true);
    step(channel);
  });
}

void redis_link::unsubscribe(const std::string& channel) {
  asio::post(strand_, [this, channel] {
    auto found = channels_.find(channel);
    if (!up_ || found == channels_.end()) return;
    found->second.wanted = false;
    step(channel);
  });
}

void redis_link::publish(const std::string& channel, const frame_ptr& frame) {
  // Capturing the frame pointer keeps its bytes alive until they are copied into the command. With
  // the link down the frame is dropped, not kept for later.
  asio::post(strand_, [this, channel, frame] {
    if (!up_) return;
    // The count includes the 16-byte instance id: a frame of 1,000 bytes adds 1,016 to the
    // backlog.
    send(*pub_, format({text("PUBLISH"), text(channel), frame->tagged()}, frame->tagged().size()), awaits::publish);
  });
}

void redis_link::health_check() {
  if (stopped_) return;
  if (up_) {
    // One PING is outstanding at a time, so ping_sent_ dates the one still unanswered.
    if (!ping_pending_) {
      ping_pending_ = true;
      ping_sent_ = std::chrono::steady_clock::now();
      send(*pub_, format({text("PING")}), awaits::ping);
    } else if (std::chrono::steady_clock::now() - ping_sent_ > ping_deadline) {
      drop("no answer");
    }
  }
  health_timer_.expires_after(ping_period);
  health_timer_.async_wait([this](boost::system::error_code ec) {
    if (!ec) health_check();
  });
}

}  // namespace velm::relay
