/*
 * Drives the registry through fakes that record what it calls, with no sockets and no Redis. A
 * test reserves a seat, gets a ticket, attaches a member to it and fans frames out through it;
 * dropping the ticket gives the seat back. Where a link is set, the test plays its part by calling
 * on_link, on_subscribed and on_message itself, so it decides the order in which events arrive.
 */
#include "registry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velm::relay {
namespace {

// Both names have the 43 characters of a room name, and differ so that frames or seats leaking
// between rooms would show.
const std::string room_a(43, 'a');
const std::string room_b(43, 'b');

// Keeps the shared pointers themselves, so a test can compare buffer identity as well as count
// deliveries.
struct fake_member : member {
  std::vector<frame_ptr> frames;
  std::vector<close_code> shuts;
  void deliver(const frame_ptr& f) override { frames.push_back(f); }
  void shut(close_code code) override { shuts.push_back(code); }
};

// Records channel names and confirms nothing: a subscription stays pending until the test calls
// on_subscribed. It never reports congestion, so publishing is not held back on that account.
struct fake_link : room_link {
  std::vector<std::string> subscribed, unsubscribed, published;
  void subscribe(const std::string& channel) override { subscribed.push_back(channel); }
  void unsubscribe(const std::string& channel) override { unsubscribed.push_back(channel); }
  void publish(const std::string& channel, const frame_ptr&) override { published.push_back(channel); }
  bool congested() const override { return false; }
};

frame_ptr make_frame(const instance_id& origin, unsigned char fill) {
  auto f = std::make_shared<frame>(origin, 29);
  std::fill_n(f->data(), f->size(), fill);
  return f;
}

// Copies out the form that on_message takes, which carries the origin id along with the payload;
// tests use it to play back what another process would have published.
std::vector<unsigned char> tagged(const frame& f) {
  auto b = f.tagged();
  auto p = static_cast<const unsigned char*>(b.data());
  return {p, p + b.size()};
}

// GoogleTest builds a fresh fixture for each test, so caps lowered in one do not reach the next.
// The two ids differ so that the origin check can tell own frames from foreign ones.
class RegistryTest : public ::testing::Test {
 protected:
  relay_options options;
  instance_id self{1, 2, 3};
  instance_id other{9, 9, 9};
};

TEST_F(RegistryTest, FramesReachTheOtherMembersOfTheRoomOnly) {
  registry rooms{options, self};
  auto a = std::make_shared<fake_member>(), b = std::make_shared<fake_member>(), c = std::make_shared<fake_member>();
  auto ta = rooms.reserve(room_a).seat, tb = rooms.reserve(room_a).seat, tc = rooms.reserve(room_b).seat;
  ta->attach(a);
  tb->attach(b);
  tc->attach(c);
  auto f = make_frame(self, 7);
  // The first argument names the sender, which is left out of the delivery; b shares its room and
  // c does not.
  ta->fan_out(a.get(), f);
  EXPECT_TRUE(a->frames.empty());
  ASSERT_EQ(b->frames.size(), 1u);
  EXPECT_EQ(b->frames[0], f);  // the same buffer, not a copy
  EXPECT_TRUE(c->frames.empty());
}

TEST_F(RegistryTest, CapsRefuseAndFreedSeatsCountAgain) {
  options.room_sockets = 2;
  options.max_rooms = 2;
  options.max_connections = 4;
  registry rooms{options, self};
  // Holding the tickets keeps the seats taken; letting them go at the end of the lambda would free
  // each seat at once and no cap would be reached.
  std::vector<ticket> held;
  auto take = [&](const std::string& room) {
    auto r = rooms.reserve(room);
    if (r.seat) held.push_back(std::move(*r.seat));
    return r.why;
  };
  using refusal = registry::refusal;
  EXPECT_EQ(take(room_a), refusal::none);
  EXPECT_EQ(take(room_a), refusal::none);
  EXPECT_EQ(take(room_a), refusal::room_full);
  EXPECT_EQ(take(room_b), refusal::none);
  // Three of four connections are in use here, so the room cap alone refuses.
  EXPECT_EQ(take(std::string(43, 'c')), refusal::too_many_rooms);
  held.pop_back();  // room b is gone with its only seat
  EXPECT_EQ(rooms.counts().rooms, 1u);
  EXPECT_EQ(take(std::string(43, 'c')), refusal::none);
  EXPECT_EQ(take(std::string(43, 'c')), refusal::none);
  // Two seats in each of two rooms make four. This request would also open a third room, so the
  // answer shows that the connection cap takes precedence over the room cap.
  EXPECT_EQ(take(room_b), refusal::too_many_connections);
  EXPECT_EQ(rooms.counts().seats, 4u);
}

TEST_F(RegistryTest, WithALinkSeatsWaitForTheSubscriptionAndTheChannelHidesTheRoom) {
  // Declared before the registry and the tickets, so it is destroyed after them: giving back a
  // room's last seat calls unsubscribe on it.
  fake_link link;
  registry rooms{options, self};
  rooms.set_link(&link);
  rooms.on_link(true);
  auto t = rooms.reserve(room_a).seat;
  ASSERT_TRUE(t);
  ASSERT_EQ(link.subscribed.size(), 1u);
  const std::string channel = link.subscribed[0];
  EXPECT_EQ(channel, channel_of_room(room_a));
  EXPECT_EQ(channel.find(room_a), std::string::npos);

  std::vector<bool> answers;
  // The callback is kept until the subscription is confirmed, and then called once with the
  // result.
  t->when_ready([&](bool ok) { answers.push_back(ok); });
  EXPECT_TRUE(answers.empty());
  rooms.on_subscribed(channel, true);
  EXPECT_EQ(answers, std::vector<bool>{true});

  // A second seat in a live room neither subscribes again nor waits.
  auto t2 = rooms.reserve(room_a).seat;
  t2->when_ready([&](bool ok) { answers.push_back(ok); });
  EXPECT_EQ(answers, (std::vector<bool>{true, true}));
  EXPECT_EQ(link.subscribed.size(), 1u);

  // One seat is still taken, so the channel must stay subscribed; only the last ticket to go
  // unsubscribes it.
  t.reset();
  EXPECT_TRUE(link.unsubscribed.empty());
  t2.reset();
  EXPECT_EQ(link.unsubscribed, std::vector<std::string>{channel});
}

TEST_F(RegistryTest, MessagesFromOtherProcessesReachEveryMemberAndOwnOnesAreSkipped) {
  fake_link link;
  registry rooms{options, self};
  rooms.set_link(&link);
  rooms.on_link(true);
  auto a = std::make_shared<fake_member>(), b = std::make_shared<fake_member>();
  auto ta = rooms.reserve(room_a).seat, tb = rooms.reserve(room_a).seat;
  rooms.on_subscribed(channel_of_room(room_a), true);
  ta->attach(a);
  tb->attach(b);

  ta->fan_out(a.get(), make_frame(self, 1));
  EXPECT_EQ(link.published, std::vector<std::string>{channel_of_room(room_a)});
  // Plays the process's own publication back to it. Member b already had the frame from fan_out,
  // so without the origin check its count would be 2.
  auto own = tagged(*make_frame(self, 1));
  rooms.on_message(channel_of_room(room_a), own.data(), own.size());
  EXPECT_TRUE(a->frames.empty());
  EXPECT_EQ(b->frames.size(), 1u);

  auto remote = tagged(*make_frame(other, 5));
  rooms.on_message(channel_of_room(room_a), remote.data(), remote.size());
  ASSERT_EQ(a->frames.size(), 1u);
  // One local frame plus the remote one. Member a gets the remote frame too, since its sender is
  // not a member here.
  ASSERT_EQ(b->frames.size(), 2u);
  EXPECT_EQ(a->frames[0]->size(), 29u);
  EXPECT_EQ(static_cast<const unsigned char*>(a->frames[0]->payload().data())[0], 5);

  // One byte too short to hold an origin id, so it must be dropped before any payload is worked
  // out from its length.
  auto runt = std::vector<unsigned char>(instance_id_bytes - 1, 0);
  rooms.on_message(channel_of_room(room_a), runt.data(), runt.size());
  EXPECT_EQ(a->frames.size(), 1u);
}

TEST_F(RegistryTest, LosingTheLinkClosesRoomsAndRefusesUntilItIsBack) {
  fake_link link;
  registry rooms{options, self};
  rooms.set_link(&link);
  // Setting a link is not enough: until on_link(true) the registry treats it as down and refuses.
  EXPECT_EQ(rooms.reserve(room_a).why, registry::refusal::link_down);
  rooms.on_link(true);

  auto a = std::make_shared<fake_member>(), late = std::make_shared<fake_member>();
  auto ta = rooms.reserve(room_a).seat;
  rooms.on_subscribed(channel_of_room(room_a), true);
  ta->attach(a);
  // Told ready before the loss, attached after it: it may have missed frames too.
  auto tlate = rooms.reserve(room_a).seat;
  auto waiting = rooms.reserve(room_b).seat;
  std::vector<bool> answers;
  waiting->when_ready([&](bool ok) { answers.push_back(ok); });

  // Three seats in different states: a is attached and is shut now, the waiting one is answered
  // false, and tlate has no member yet, so its shut comes on attach.
  rooms.on_link(false);
  EXPECT_EQ(a->shuts, std::vector<close_code>{close_code::service_restart});
  EXPECT_EQ(answers, std::vector<bool>{false});
  tlate->attach(late);
  EXPECT_EQ(late->shuts, std::vector<close_code>{close_code::service_restart});
  EXPECT_EQ(rooms.reserve(room_a).why, registry::refusal::link_down);

  // Back up: a newcomer to the room whose old member is still closing subscribes it again.
  rooms.on_link(true);
  // Forgets the earlier subscriptions, so the check below sees only what the newcomer causes. The
  // old tickets for this room are still held.
  link.subscribed.clear();
  auto again = rooms.reserve(room_a).seat;
  ASSERT_TRUE(again);
  EXPECT_EQ(link.subscribed, std::vector<std::string>{channel_of_room(room_a)});
}

TEST_F(RegistryTest, ShutAllClosesEveryMemberAndReportsTheLastSeat) {
  registry rooms{options, self};
  auto a = std::make_shared<fake_member>(), late = std::make_shared<fake_member>();
  auto ta = rooms.reserve(room_a).seat;
  ta->attach(a);
  // Seated before the stop, its upgrade finishing after it.
  auto tlate = rooms.reserve(room_a).seat;
  bool drained = false;
  // The callback must wait for tickets, not for shut calls: both members have been shut before ta
  // goes, yet it runs only when tlate goes too.
  rooms.shut_all(close_code::going_away, [&] { drained = true; });
  EXPECT_EQ(a->shuts, std::vector<close_code>{close_code::going_away});
  tlate->attach(late);
  EXPECT_EQ(late->shuts, std::vector<close_code>{close_code::going_away});
  EXPECT_EQ(rooms.reserve(room_b).why, registry::refusal::stopping);
  ta.reset();
  EXPECT_FALSE(drained);
  tlate.reset();
  EXPECT_TRUE(drained);
}

}  // namespace
}  // namespace velm::relay
