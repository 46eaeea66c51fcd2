// Load generator of the relay benchmark: rooms of Beast WebSocket clients in a closed loop. Each
// sender keeps at most --inflight frames that some room member has not received yet; every frame
// carries its sender, its number and its send time, so receipts give the send→receipt latency.
// Prints one JSON line of figures for the measured seconds.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using steady = std::chrono::steady_clock;

namespace {

// Defaults hold for every flag that parse() doesn't see. One instance lives in main, and every
// room points to it.
struct settings {
  unsigned short port = 0;
  int rooms = 100;
  int sockets = 10;
  std::size_t frame_bytes = 100;
  bool one_sender = false;  // only the first socket of each room sends
  int inflight = 8;
  int threads = 4;
  double warmup_s = 1;
  double seconds = 4;
};

// Gates only the figures in tally. Frames keep circulating with it off, so the warm-up brings the
// loop up to load without being counted.
std::atomic<bool> measuring{false};
// Cleared at shutdown, which stops new frames and keeps the errors of closing sockets out of the
// count.
std::atomic<bool> running{true};

// Comes from the monotonic clock, so a stamp means something only inside this process. That
// suffices here, as senders and receivers share it.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch()).count();
}

// One per thread and shared by that thread's rooms, so its fields are plain integers. main adds
// them up after the threads are joined.
struct tally {
  std::uint64_t receipts = 0, bytes = 0, errors = 0;
  std::vector<std::uint32_t> latency_us;
};

struct room;

struct client : std::enable_shared_from_this<client> {
  client(asio::io_context& io, room& r, int index) : ws(io), home(r), index(index) {}

  void start(const tcp::endpoint& where, const std::string& target, std::function<void()> ready);
  void read();
  void send_more();
  void write();

  websocket::stream<beast::tcp_stream> ws;
  room& home;
  int index;
  beast::flat_buffer in;
  // The front frame is the one being written and must stay here until its write completes.
  std::deque<std::shared_ptr<std::vector<unsigned char>>> out;
  bool writing = false;
  std::uint32_t next_seq = 0;
  // Frames sent that at least one other member has still to receive.
  int inflight = 0;
};

struct room {
  const settings* s;
  tally* counts;
  std::vector<std::shared_ptr<client>> members;
  // Receipts still missing per sender and frame slot (frame number modulo --inflight).
  std::vector<std::vector<int>> missing;
};

void client::start(const tcp::endpoint& where, const std::string& target, std::function<void()> ready) {
  // The handler holds self, so the client outlives the pending operation, and its own copy of
  // target, because the caller's string is gone by the time it runs.
  beast::get_lowest_layer(ws).async_connect(where, [self = shared_from_this(), target, ready](beast::error_code ec) {
    if (ec) return std::fprintf(stderr, "connect: %s\n", ec.message().c_str()), std::exit(1);
    beast::get_lowest_layer(self->ws).socket().set_option(tcp::no_delay(true));
    // Each message goes out as a single WebSocket frame.
    self->ws.auto_fragment(false);
    self->ws.write_buffer_bytes(1 << 18);
    self->ws.read_message_max(4 << 20);
    self->ws.binary(true);
    self->ws.async_handshake("127.0.0.1", target, [self, ready](beast::error_code e) {
      if (e) return std::fprintf(stderr, "handshake: %s\n", e.message().c_str()), std::exit(1);
      self->read();
      ready();
    });
  });
}

void client::read() {
  ws.async_read(in, [self = shared_from_this()](beast::error_code ec, std::size_t size) {
    if (ec) {
      if (running) ++self->home.counts->errors;
      return;
    }
    // p points into the buffer, so the header has to be copied out before consume() releases those
    // bytes.
    const auto* p = static_cast<const unsigned char*>(self->in.data().data());
    std::uint32_t sender, seq;
    std::int64_t sent;
    std::memcpy(&sender, p, 4);
    std::memcpy(&seq, p + 4, 4);
    std::memcpy(&sent, p + 8, 8);
    self->in.consume(size);
    room& r = self->home;
    if (measuring.load(std::memory_order_relaxed)) {
      ++r.counts->receipts;
      r.counts->bytes += size;
      // The stamp is taken when the frame is queued, so time spent waiting in the sender's out
      // counts too. 2,500,000 ns is stored as 2500 µs.
      r.counts->latency_us.push_back(static_cast<std::uint32_t>((now_ns() - sent) / 1000));
    }
    // With --inflight 8, frames 3 and 11 share slot 3. The slot is free again by then only if each
    // receiver gets a sender's frames in order, so that frame 3 is complete before frame 4 is.
    int& left = r.missing[sender][seq % r.s->inflight];
    // The last receiver closes the loop by letting the sender queue its next frame. That touches
    // another client directly, which works because both run on the room's thread.
    if (--left == 0) {
      auto& from = r.members[sender];
      --from->inflight;
      from->send_more();
    }
    self->read();
  });
}

void client::send_more() {
  const settings& s = *home.s;
  while (running.load(std::memory_order_relaxed) && inflight < s.inflight) {
    auto frame = std::make_shared<std::vector<unsigned char>>(s.frame_bytes);
    std::uint32_t sender = static_cast<std::uint32_t>(index), seq = next_seq++;
    std::int64_t t = now_ns();
    std::memcpy(frame->data(), &sender, 4);
    std::memcpy(frame->data() + 4, &seq, 4);
    std::memcpy(frame->data() + 8, &t, 8);
    // The sender isn't among the receivers awaited: in a room of 10, a frame is finished after 9
    // receipts. Set before the write starts, so no receipt can find an old count.
    home.missing[index][seq % s.inflight] = s.sockets - 1;
    ++inflight;
    out.push_back(std::move(frame));
  }
  write();
}

// Beast allows one outstanding async_write per stream. Calls made during a write return at once,
// and the completion handler carries on with the queue.
void client::write() {
  if (writing || out.empty()) return;
  writing = true;
  ws.async_write(asio::buffer(*out.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->writing = false;
    self->out.pop_front();
    if (ec) {
      if (running) ++self->home.counts->errors;
      return;
    }
    self->write();
  });
}

std::string random_room(std::mt19937_64& rng) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string room;
  // 64 divides the generator's 2^64 values evenly, so each character is equally likely.
  for (int i = 0; i < 43; ++i) room += alphabet[rng() % 64];
  return room;
}

bool parse(int argc, char** argv, settings& s) {
  // Arguments are read in pairs, which is why --one-sender also takes a value.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    double v = std::atof(argv[i + 1]);
    // Frames are never shorter than the 16 bytes that sender, number and send time take up.
    if (flag == "--port") s.port = static_cast<unsigned short>(v);
    else if (flag == "--rooms") s.rooms = static_cast<int>(v);
    else if (flag == "--sockets") s.sockets = static_cast<int>(v);
    else if (flag == "--frame-bytes") s.frame_bytes = std::max<std::size_t>(16, static_cast<std::size_t>(v));
    else if (flag == "--one-sender") s.one_sender = v != 0;
    else if (flag == "--inflight") s.inflight = static_cast<int>(v);
    else if (flag == "--threads") s.threads = static_cast<int>(v);
    else if (flag == "--warmup") s.warmup_s = v;
    else if (flag == "--seconds") s.seconds = v;
    else return false;
  }
  // A lone socket would have no receiver to finish its frames, and inflight and threads are both
  // used as divisors of a modulo.
  return s.port != 0 && s.sockets >= 2 && s.inflight >= 1 && s.threads >= 1;
}

// User plus system time of the whole process, all threads together.
double cpu_seconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  settings s;
  if (!parse(argc, argv, s)) {
    std::fputs("usage: velm-relay-loadgen --port P [--rooms N --sockets N --frame-bytes N --one-sender 0|1 "
               "--inflight N --threads N --warmup S --seconds S]\n", stderr);
    return 2;
  }
  std::vector<std::unique_ptr<asio::io_context>> ios;
  // Sized once, like rooms below, because rooms keep pointers into it and clients keep references
  // to their room.
  std::vector<tally> tallies(s.threads);
  for (int t = 0; t < s.threads; ++t) ios.push_back(std::make_unique<asio::io_context>(1));
  std::vector<room> rooms(s.rooms);
  std::mt19937_64 rng{std::random_device{}()};
  std::atomic<int> connected{0};
  tcp::endpoint where{asio::ip::make_address("127.0.0.1"), s.port};
  // A room's sockets share one thread, so its receipt counts need no lock.
  for (int r = 0; r < s.rooms; ++r) {
    room& rm = rooms[r];
    rm.s = &s;
    rm.counts = &tallies[r % s.threads];
    rm.missing.assign(s.sockets, std::vector<int>(s.inflight, 0));
    std::string target = "/relay/" + random_room(rng);
    for (int i = 0; i < s.sockets; ++i) {
      rm.members.push_back(std::make_shared<client>(*ios[r % s.threads], rm, i));
      rm.members.back()->start(where, target, [&connected] { ++connected; });
    }
  }
  std::vector<std::thread> threads;
  for (auto& io : ios) threads.emplace_back([&io] { io->run(); });
  auto give_up = steady::now() + std::chrono::seconds{20};
  // Sending waits for every socket, since each frame expects a receipt from all other members of
  // its room.
  while (connected < s.rooms * s.sockets) {
    if (steady::now() > give_up) return std::fputs("not every socket connected\n", stderr), 1;
    std::this_thread::sleep_for(std::chrono::milliseconds{10});
  }
  // Posted rather than called, so that the room's state is touched only on its own thread.
  for (auto& rm : rooms)
    for (auto& c : rm.members)
      if (!s.one_sender || c->index == 0) asio::post(c->ws.get_executor(), [c] { c->send_more(); });

  std::this_thread::sleep_for(std::chrono::duration<double>(s.warmup_s));
  double cpu_before = cpu_seconds();
  measuring = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(s.seconds));
  measuring = false;
  double cpu = cpu_seconds() - cpu_before;
  // Cleared before the contexts stop, and the tallies are read only after the join, as they have
  // no lock.
  running = false;
  for (auto& io : ios) io->stop();
  for (auto& t : threads) t.join();

  tally all;
  for (auto& t : tallies) {
    all.receipts += t.receipts;
    all.bytes += t.bytes;
    all.errors += t.errors;
    all.latency_us.insert(all.latency_us.end(), t.latency_us.begin(), t.latency_us.end());
  }
  std::sort(all.latency_us.begin(), all.latency_us.end());
  // Needs the sorted list. With 1000 samples, q = 0.99 gives 989.01 and so index 989; the division
  // turns µs into ms.
  auto pct = [&](double q) {
    return all.latency_us.empty() ? 0.0 : all.latency_us[static_cast<std::size_t>(q * (all.latency_us.size() - 1))] / 1000.0;
  };
  // Rates count receipts, so one frame in a room of 10 adds up to 9. For cpu_share, 8 CPU seconds
  // over 4 seconds and 4 threads give 0.5.
  std::printf("{\"frames_per_s\":%.1f,\"mib_per_s\":%.2f,\"p50_ms\":%.3f,\"p99_ms\":%.3f,\"errors\":%llu,"
              "\"cpu_share\":%.3f}\n",
              all.receipts / s.seconds, all.bytes / s.seconds / 1048576.0, pct(0.5), pct(0.99),
              static_cast<unsigned long long>(all.errors), cpu / s.seconds / s.threads);
  // _Exit doesn't flush stdio, so without this the JSON line could be lost when stdout is a pipe.
  std::fflush(stdout);
  std::_Exit(0);  // sockets and their pending operations end with the process
}
