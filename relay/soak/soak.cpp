// Relay soak: rooms of Beast WebSocket clients sending small and large frames for a long while, with
// readers that pause, readers that stall until the relay gives up on them, and sockets torn down
// without a close. Every frame names its room, its sender and its number, and its body follows from
// the two, so a receiver can tell a frame lost, altered, reordered or delivered to the wrong room.
// Prints one JSON line of figures; exits 1 when any frame went wrong.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

struct settings {
  std::vector<unsigned short> ports;
  int rooms = 100;
  int sockets = 10;
  double seconds = 600;
  double warmup = 30;
  int threads = 4;
  double small_rate = 10;     // small frames a second from each socket
  std::size_t small_bytes = 100;
  double large_every = 30;    // seconds between two large frames of one room
  std::size_t large_bytes = 2'097'152;
  double drop_every = 2;      // seconds between two sockets torn down, over all rooms
  double stall_at = 10;       // when the stalling readers stop reading, and for how long
  double stall_for = 60;
  std::uint64_t seed = 1;
};

const steady::time_point start_time = steady::now();
std::int64_t now_us() { return std::chrono::duration_cast<std::chrono::microseconds>(steady::now() - start_time).count(); }

constexpr std::size_t header_bytes = 24;  // room, sender, seq, length (4 each), send time (8)

std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void fill_body(unsigned char* out, std::size_t size, std::uint32_t sender, std::uint32_t seq) {
  std::uint64_t state = (std::uint64_t{sender} << 32) | seq;
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t v = splitmix(state);
    std::memcpy(out + i, &v, std::min<std::size_t>(8, size - i));
  }
}

bool body_matches(const unsigned char* body, std::size_t size, std::uint32_t sender, std::uint32_t seq) {
  std::uint64_t state = (std::uint64_t{sender} << 32) | seq;
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t v = splitmix(state);
    if (std::memcmp(body + i, &v, std::min<std::size_t>(8, size - i)) != 0) return false;
  }
  return true;
}

// One socket's life, kept after it ends for the final account.
struct connection_record {
  std::uint32_t id = 0;
  int room = 0;
  bool measured_latency = true;  // pausing and stalling readers are left out of the latency figures
  std::int64_t joined_us = -1;   // handshake done
  std::int64_t ended_us = -1;    // -1 while open at the end
  std::int64_t owed_until_us = -1;  // a stalled reader is owed only what came before its stall
  std::int64_t last_frame_sent_us = -1;  // send time carried by the newest frame it got
  bool shed = false;  // closed by the relay as too slow (1013) or as the relay restarting (1012)
  std::vector<std::int64_t> sent_us;  // send time of each of its frames, by number
  struct seen { std::uint32_t first = 0, last = 0; };
  std::map<std::uint32_t, seen> received;  // per sender
};

struct tally {
  std::uint64_t sent = 0, received = 0, bytes = 0;
  std::uint64_t misrouted = 0, altered = 0, out_of_order = 0, echoed = 0, malformed = 0;
  std::uint64_t dropped = 0, closed_full = 0, closed_restart = 0, closed_stalled = 0, unexpected = 0, declined = 0;
  std::vector<std::uint32_t> latency_us;
};

std::atomic<bool> sending{true};
std::atomic<bool> disturbing{true};
std::atomic<std::int64_t> last_receipt_us{0};

struct room_state;

struct client : std::enable_shared_from_this<client> {
  enum class kind { steady, pausing, stalling };

  client(asio::io_context& io, room_state& home, int slot, kind k, int tries = 0)
      : io(io), ws(io), home(home), slot(slot), role(k), tries(tries), timer(io) {}

  void start(std::function<void()> ready);
  void retry(std::function<void()> ready, const char* what, const beast::error_code& ec);
  void read();
  void on_message(std::size_t size);
  void send(std::size_t size);
  void write();
  void drop();
  void ended(bool expected);

  asio::io_context& io;
  websocket::stream<beast::tcp_stream> ws;
  room_state& home;
  int slot;
  kind role;
  int tries;  // handshakes declined in a row for this seat
  asio::steady_timer timer;
  beast::flat_buffer in;
  std::deque<std::shared_ptr<std::vector<unsigned char>>> out;
  std::deque<std::uint32_t> out_seqs;
  bool writing = false, open = false, torn = false;
  std::int64_t stall_until_us = -1;
  connection_record* record = nullptr;
};

struct room_state {
  const settings* s;
  tally* counts;
  int index;
  std::string target;
  unsigned short port(int slot) const { return s->ports[static_cast<std::size_t>(slot) % s->ports.size()]; }
  std::vector<std::shared_ptr<client>> members;
  std::deque<connection_record>* records;  // of this room's thread
  std::atomic<std::uint32_t>* next_id;
  std::mt19937_64 rng;
  int large_turn = 0;
};

void client::start(std::function<void()> ready) {
  record = &home.records->emplace_back();
  record->id = home.next_id->fetch_add(1);
  record->room = home.index;
  record->measured_latency = role == kind::steady;
  tcp::endpoint where{asio::ip::make_address("127.0.0.1"), home.port(slot)};
  beast::get_lowest_layer(ws).async_connect(where, [self = shared_from_this(), ready](beast::error_code ec) {
    if (ec) return self->retry(ready, "connect", ec);
    beast::get_lowest_layer(self->ws).socket().set_option(tcp::no_delay(true));
    self->ws.auto_fragment(false);
    self->ws.read_message_max(4 << 20);
    self->ws.binary(true);
    self->ws.async_handshake("127.0.0.1", self->home.target, [self, ready](beast::error_code e) {
      if (e) return self->retry(ready, "handshake", e);
      self->open = true;
      self->record->joined_us = now_us();
      self->read();
      if (ready) ready();
    });
  });
}

// A relay under load may answer 503 or shut a socket still in its handshake; a page tries again
// later, and so does the soak, a few hundred times at most.
void client::retry(std::function<void()> ready, const char* what, const beast::error_code& ec) {
  ++home.counts->declined;
  if (tries >= 400) std::fprintf(stderr, "%s: %s\n", what, ec.message().c_str()), std::exit(3);
  timer.expires_after(250ms);
  timer.async_wait([self = shared_from_this(), ready](beast::error_code) {
    if (!sending) return;
    auto next = std::make_shared<client>(self->io, self->home, self->slot, self->role, self->tries + 1);
    next->stall_until_us = self->stall_until_us;
    self->home.members[static_cast<std::size_t>(self->slot)] = next;
    next->start(ready);
  });
}

void client::read() {
  const std::int64_t now = now_us();
  std::int64_t resume = -1;
  if (role == kind::stalling && now < stall_until_us) resume = stall_until_us;
  // A pausing reader stops reading for 1.5 s of every 5 s: the relay must queue, not skip.
  if (role == kind::pausing && disturbing) {
    const std::int64_t phase = (now + home.index * 50'000) % 5'000'000;
    if (phase < 1'500'000) resume = now + (1'500'000 - phase);
  }
  if (resume > 0) {
    timer.expires_after(std::chrono::microseconds(resume - now));
    timer.async_wait([self = shared_from_this()](beast::error_code) { self->read(); });
    return;
  }
  ws.async_read(in, [self = shared_from_this()](beast::error_code ec, std::size_t size) {
    if (ec) {
      const auto code = self->ws.reason().code;
      const bool full = code == websocket::close_code::try_again_later;
      const bool restart = code == websocket::close_code::service_restart;
      if (full) ++self->home.counts->closed_full;
      if (restart) ++self->home.counts->closed_restart;
      if (self->role == kind::stalling) ++self->home.counts->closed_stalled;
      self->record->shed = (full || restart) && !self->torn;
      self->ended(self->torn || full || restart || self->role == kind::stalling);
      return;
    }
    self->on_message(size);
    self->read();
  });
}

void client::on_message(std::size_t size) {
  tally& t = *home.counts;
  const auto* p = static_cast<const unsigned char*>(in.data().data());
  if (size < header_bytes) {
    ++t.malformed;
    in.consume(size);
    return;
  }
  std::uint32_t room, sender, seq, length;
  std::int64_t sent;
  std::memcpy(&room, p, 4);
  std::memcpy(&sender, p + 4, 4);
  std::memcpy(&seq, p + 8, 4);
  std::memcpy(&length, p + 12, 4);
  std::memcpy(&sent, p + 16, 8);
  const std::int64_t now = now_us();
  last_receipt_us = now;
  ++t.received;
  t.bytes += size;
  if (static_cast<int>(room) != home.index) ++t.misrouted;
  else if (sender == record->id) ++t.echoed;
  else if (length != size || !body_matches(p + header_bytes, size - header_bytes, sender, seq)) ++t.altered;
  else {
    auto [it, fresh] = record->received.try_emplace(sender, connection_record::seen{seq, seq});
    if (!fresh) {
      if (seq != it->second.last + 1) ++t.out_of_order;  // a gap, a repeat or a step back
      it->second.last = seq;
    }
    record->last_frame_sent_us = std::max(record->last_frame_sent_us, sent);
    if (record->measured_latency && size == home.s->small_bytes) t.latency_us.push_back(static_cast<std::uint32_t>(now - sent));
  }
  in.consume(size);
}

void client::send(std::size_t size) {
  if (!open || !sending) return;
  auto frame = std::make_shared<std::vector<unsigned char>>(size);
  const std::uint32_t room = static_cast<std::uint32_t>(home.index), sender = record->id,
                      seq = static_cast<std::uint32_t>(record->sent_us.size()), length = static_cast<std::uint32_t>(size);
  const std::int64_t sent = now_us();
  std::memcpy(frame->data(), &room, 4);
  std::memcpy(frame->data() + 4, &sender, 4);
  std::memcpy(frame->data() + 8, &seq, 4);
  std::memcpy(frame->data() + 12, &length, 4);
  std::memcpy(frame->data() + 16, &sent, 8);
  fill_body(frame->data() + header_bytes, size - header_bytes, sender, seq);
  // A frame is owed to the others from the moment it is handed to the kernel, not while it waits here.
  record->sent_us.push_back(std::numeric_limits<std::int64_t>::max());
  ++home.counts->sent;
  out.push_back(std::move(frame));
  out_seqs.push_back(seq);
  write();
}

void client::write() {
  if (writing || out.empty() || !open) return;
  writing = true;
  ws.async_write(asio::buffer(*out.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->writing = false;
    self->out.pop_front();
    const std::uint32_t seq = self->out_seqs.front();
    self->out_seqs.pop_front();
    if (ec) return;
    self->record->sent_us[seq] = now_us();
    self->write();
  });
}

// Torn down without a close frame, as a process that dies or a cable pulled.
void client::drop() {
  if (!open) return;
  torn = true;
  ++home.counts->dropped;
  beast::error_code ignored;
  beast::get_lowest_layer(ws).socket().set_option(asio::socket_base::linger(true, 0), ignored);
  beast::get_lowest_layer(ws).socket().close(ignored);
}

void client::ended(bool expected) {
  if (!open) return;
  open = false;
  record->ended_us = now_us();
  if (!expected && sending) ++home.counts->unexpected;
  if (!sending) return;
  // The seat is taken again by a new socket with a new identity.
  auto next = std::make_shared<client>(io, home, slot, role == kind::stalling ? kind::steady : role);
  home.members[static_cast<std::size_t>(slot)] = next;
  next->start(nullptr);
}

bool parse(int argc, char** argv, settings& s) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--ports") {
      for (std::size_t at = 0; at <= value.size();) {
        const std::size_t comma = std::min(value.find(',', at), value.size());
        s.ports.push_back(static_cast<unsigned short>(std::atoi(value.substr(at, comma - at).c_str())));
        at = comma + 1;
      }
    } else {
      const double v = std::atof(value.c_str());
      if (flag == "--rooms") s.rooms = static_cast<int>(v);
      else if (flag == "--sockets") s.sockets = static_cast<int>(v);
      else if (flag == "--seconds") s.seconds = v;
      else if (flag == "--warmup") s.warmup = v;
      else if (flag == "--threads") s.threads = static_cast<int>(v);
      else if (flag == "--small-rate") s.small_rate = v;
      else if (flag == "--large-every") s.large_every = v;
      else if (flag == "--large-bytes") s.large_bytes = static_cast<std::size_t>(v);
      else if (flag == "--drop-every") s.drop_every = v;
      else if (flag == "--seed") s.seed = static_cast<std::uint64_t>(v);
      else if (flag == "--stall-at") s.stall_at = v;
      else if (flag == "--stall-for") s.stall_for = v;
      else return false;
    }
  }
  return !s.ports.empty() && s.sockets >= 3 && s.threads >= 1 && s.small_rate > 0 && s.large_bytes >= header_bytes;
}

void tick_small(const std::shared_ptr<asio::steady_timer>& timer, room_state& r, std::chrono::microseconds every) {
  timer->expires_after(every);
  timer->async_wait([timer, &r, every](beast::error_code ec) {
    if (ec || !sending) return;
    for (auto& member : r.members) member->send(r.s->small_bytes);
    tick_small(timer, r, every);
  });
}

void tick_large(const std::shared_ptr<asio::steady_timer>& timer, room_state& r, std::chrono::microseconds every) {
  timer->expires_after(every);
  timer->async_wait([timer, &r, every](beast::error_code ec) {
    if (ec || !sending) return;
    r.members[static_cast<std::size_t>(r.large_turn++ % r.s->sockets)]->send(r.s->large_bytes);
    tick_large(timer, r, every);
  });
}

}  // namespace

int main(int argc, char** argv) {
  settings s;
  if (!parse(argc, argv, s)) {
    std::fputs("usage: velm-relay-soak --ports P[,P2] [--rooms N --sockets N --seconds S --warmup S --threads N "
               "--small-rate F --large-every S --large-bytes N --drop-every S --seed N]\n", stderr);
    return 2;
  }
  std::vector<std::unique_ptr<asio::io_context>> ios;
  std::vector<tally> tallies(static_cast<std::size_t>(s.threads));
  std::vector<std::deque<connection_record>> records(static_cast<std::size_t>(s.threads));
  for (int t = 0; t < s.threads; ++t) ios.push_back(std::make_unique<asio::io_context>(1));
  std::deque<room_state> rooms;
  std::mt19937_64 seeds{s.seed};
  std::atomic<std::uint32_t> next_id{1};
  std::atomic<int> connected{0};
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // A room's sockets share one thread, so the room's state needs no lock.
  for (int r = 0; r < s.rooms; ++r) {
    const auto thread = static_cast<std::size_t>(r % s.threads);
    room_state& rm = rooms.emplace_back();
    rm.s = &s;
    rm.counts = &tallies[thread];
    rm.index = r;
    rm.records = &records[thread];
    rm.next_id = &next_id;
    rm.rng.seed(seeds());
    rm.target = "/relay/";
    for (int i = 0; i < 43; ++i) rm.target += alphabet[rm.rng() % 64];
    for (int i = 0; i < s.sockets; ++i) {
      const auto role = i == 0 ? client::kind::pausing : (i == 1 && r % 10 == 0) ? client::kind::stalling : client::kind::steady;
      rm.members.push_back(std::make_shared<client>(*ios[thread], rm, i, role));
    }
    for (auto& member : rm.members) member->start([&connected] { ++connected; });
  }
  std::vector<std::thread> threads;
  for (auto& io : ios) threads.emplace_back([&io] { io->run(); });
  const auto give_up = steady::now() + 120s;
  while (connected < s.rooms * s.sockets) {
    if (steady::now() > give_up) return std::fputs("not every socket connected\n", stderr), 3;
    std::this_thread::sleep_for(10ms);
  }

  const auto small_every = std::chrono::microseconds(static_cast<std::int64_t>(1e6 / s.small_rate));
  const auto large_every = std::chrono::microseconds(static_cast<std::int64_t>(s.large_every * 1e6));
  for (auto& rm : rooms) {
    auto& io = *ios[static_cast<std::size_t>(rm.index % s.threads)];
    asio::post(io, [&rm, &io, small_every, large_every, &s] {
      // Rooms start their clocks apart so the large frames are spread over the period.
      auto small = std::make_shared<asio::steady_timer>(io);
      tick_small(small, rm, small_every);
      auto large = std::make_shared<asio::steady_timer>(io);
      large->expires_after(std::chrono::microseconds(static_cast<std::int64_t>(s.large_every * 1e6 * rm.index / s.rooms)));
      large->async_wait([large, &rm, large_every](beast::error_code ec) {
        if (!ec) tick_large(large, rm, large_every);
      });
    });
  }

  // Disturbances come from the main thread, each posted to its room's thread.
  std::mt19937_64 disturb{s.seed ^ 0x5eed};
  const auto end = steady::now() + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(s.seconds));
  const auto stall_at = steady::now() + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(s.stall_at));
  const auto stall_us = static_cast<std::int64_t>(s.stall_for * 1e6);
  bool stalled = false;
  auto next_drop = steady::now() + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(s.drop_every));
  while (steady::now() < end) {
    std::this_thread::sleep_for(20ms);
    if (!stalled && steady::now() >= stall_at) {
      stalled = true;
      // Given long enough, the relay's write deadline, queue cap or idle limit closes the reader.
      for (auto& rm : rooms)
        asio::post(*ios[static_cast<std::size_t>(rm.index % s.threads)], [&rm, stall_us] {
          for (auto& m : rm.members)
            if (m->role == client::kind::stalling) {
              m->stall_until_us = now_us() + stall_us;
              m->record->owed_until_us = now_us() - 2'000'000;
            }
        });
    }
    if (s.drop_every > 0 && steady::now() >= next_drop) {
      next_drop += std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(s.drop_every));
      room_state& rm = rooms[static_cast<std::size_t>(disturb() % rooms.size())];
      const int slot = 2 + static_cast<int>(disturb() % static_cast<std::uint64_t>(s.sockets - 2));
      asio::post(*ios[static_cast<std::size_t>(rm.index % s.threads)], [&rm, slot] { rm.members[static_cast<std::size_t>(slot)]->drop(); });
    }
  }
  disturbing = false;
  sending = false;
  // Drain: everything in flight arrives, or three quiet seconds pass (a minute at most).
  const auto drain_limit = steady::now() + 60s;
  while (steady::now() < drain_limit && now_us() - last_receipt_us < 3'000'000) std::this_thread::sleep_for(50ms);
  const std::int64_t ended_at = now_us();
  for (auto& io : ios) io->stop();
  for (auto& t : threads) t.join();

  tally all;
  for (auto& t : tallies) {
    all.sent += t.sent, all.received += t.received, all.bytes += t.bytes;
    all.misrouted += t.misrouted, all.altered += t.altered, all.out_of_order += t.out_of_order, all.echoed += t.echoed;
    all.malformed += t.malformed, all.dropped += t.dropped, all.closed_full += t.closed_full, all.closed_restart += t.closed_restart, all.declined += t.declined, all.closed_stalled += t.closed_stalled, all.unexpected += t.unexpected;
    all.latency_us.insert(all.latency_us.end(), t.latency_us.begin(), t.latency_us.end());
  }

  // Lost: a frame its receiver had to get. That is every frame handed to the kernel after the receiver
  // joined, while both were open, leaving five seconds before either end for what was on its way.
  std::map<int, std::vector<const connection_record*>> by_room;
  for (auto& per_thread : records)
    for (auto& record : per_thread) by_room[record.room].push_back(&record);
  std::uint64_t lost = 0, owed = 0;
  for (auto& [room, members] : by_room) {
    for (const auto* receiver : members) {
      if (receiver->joined_us < 0) continue;
      for (const auto* sender : members) {
        if (sender == receiver) continue;
        const std::int64_t receiver_end = receiver->ended_us < 0 ? ended_at : receiver->ended_us - 5'000'000;
        const std::int64_t sender_end = sender->ended_us < 0 ? ended_at : sender->ended_us - 5'000'000;
        std::int64_t until = std::min(receiver_end, sender_end);
        if (receiver->owed_until_us >= 0) until = std::min(until, receiver->owed_until_us);
        // A socket the relay shed had its queue dropped by design: it is owed what was ahead of the
        // newest frame it got, five seconds being left for the relay's reading of other senders.
        if (receiver->shed) until = std::min(until, receiver->last_frame_sent_us - 5'000'000);
        const auto seen = receiver->received.find(sender->id);
        for (std::uint32_t seq = 0; seq < sender->sent_us.size(); ++seq) {
          const std::int64_t at = sender->sent_us[seq];
          if (at <= receiver->joined_us + 1000 || at > until) continue;
          ++owed;
          if (seen == receiver->received.end() || seq < seen->second.first || seq > seen->second.last) ++lost;
        }
      }
    }
  }
  std::sort(all.latency_us.begin(), all.latency_us.end());
  const auto pct = [&](double q) {
    return all.latency_us.empty() ? 0.0 : all.latency_us[static_cast<std::size_t>(q * static_cast<double>(all.latency_us.size() - 1))] / 1000.0;
  };
  const bool sound = lost == 0 && all.misrouted == 0 && all.altered == 0 && all.out_of_order == 0 && all.echoed == 0 &&
                     all.malformed == 0 && all.unexpected == 0;
  std::printf("{\"sent\":%llu,\"received\":%llu,\"owed\":%llu,\"lost\":%llu,\"misrouted\":%llu,\"altered\":%llu,"
              "\"out_of_order\":%llu,\"echoed\":%llu,\"malformed\":%llu,\"dropped\":%llu,\"closed_full\":%llu,"
              "\"closed_restart\":%llu,\"declined\":%llu,\"closed_stalled\":%llu,\"unexpected_closes\":%llu,\"mib\":%.1f,\"p50_ms\":%.2f,\"p99_ms\":%.2f}\n",
              static_cast<unsigned long long>(all.sent), static_cast<unsigned long long>(all.received),
              static_cast<unsigned long long>(owed), static_cast<unsigned long long>(lost),
              static_cast<unsigned long long>(all.misrouted), static_cast<unsigned long long>(all.altered),
              static_cast<unsigned long long>(all.out_of_order), static_cast<unsigned long long>(all.echoed),
              static_cast<unsigned long long>(all.malformed), static_cast<unsigned long long>(all.dropped),
              static_cast<unsigned long long>(all.closed_full), static_cast<unsigned long long>(all.closed_restart),
              static_cast<unsigned long long>(all.declined), static_cast<unsigned long long>(all.closed_stalled),
              static_cast<unsigned long long>(all.unexpected),
              static_cast<double>(all.bytes) / 1048576.0, pct(0.5), pct(0.99));
  std::fflush(stdout);
  std::_Exit(sound ? 0 : 1);  // sockets and their pending operations end with the process
}
