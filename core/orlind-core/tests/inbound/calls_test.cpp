// Received call signals as the call layer gets them: one-to-one and group, with their cards,
// times and staleness, through real envelopes.
#include "inbound/fixture.h"
#include "proto/conversation.h"
#include "store/tables.h"

namespace orlind::messenger::inbound::test {
namespace {

// The raw sixteen bytes as a group signal carries them. chat() derives the chat id from the same
// value, so the membership set in SetUp and the signals built by group() name one group.
const std::string kGroupId(16, '\x21');
const std::string kCall(16, 'c');
// Handed to the intake as the service's time for each envelope in this file. The staleness test
// moves the local clock relative to it, and the hangup test expects it back as sent_at_ms.
constexpr std::int64_t kServerTime = 1'700'000'000'500;

// Builds call signals as plain contents, seals them from bob or from alice's second device, and
// runs them through the real intake. The helpers fill in a valid signal first, so that a test
// states just the field it is about.
class CallsTest : public Fixture {
 protected:
  void SetUp() override {
    // The second device has to be known and have a session before got() can seal anything from it.
    know(two_, true);
    open_session(two_);
    // Both ends of a group signal are listed: alice as the receiving account and bob as the
    // sender. The last test takes bob out again to show that his signals then stop arriving.
    neighbours_.members = {{chat(), "alice"}, {chat(), "bob"}};
  }
  static std::string chat() { return proto::group_chat_id(kGroupId); }

  static v1::Content signal(std::function<void(v1::CallSignal&)> shape) {
    v1::Content c;
    c.set_version(1);
    auto* s = c.mutable_call_signal();
    s->set_call_id(kCall);
    // The shape runs after the call id is set, so it can overwrite it. The fifteen-byte id in the
    // first test depends on this order.
    shape(*s);
    return c;
  }
  static v1::Content offer_with_card(v1::CallCard card) {
    return signal([&](v1::CallSignal& s) {
      s.mutable_offer()->set_sdp("v=0");
      *s.mutable_offer()->mutable_card() = card;
    });
  }
  static v1::Content group(std::function<void(v1::GroupCall&)> shape, std::string target = "") {
    return signal([&](v1::CallSignal& s) {
      s.set_peer_user_id(target);
      // Touching group_call here creates it even when the shape does nothing, which is how the "no
      // body" case gets a group call without content. The group id is set before the shape runs,
      // so the "short" case can replace it.
      s.mutable_group_call()->set_group_id(kGroupId);
      shape(*s.mutable_group_call());
    });
  }

  // The signals delivered for `c`, decoded; `seq` 0 is a live event without a number.
  template <class E>
  std::vector<std::pair<E, v1::CallSignal>> got(Peer& who, const v1::Content& c,
                                                std::uint64_t seq = 0) {
    // Goes to the intake directly because the test has to choose the service's time. Each call
    // seals the content anew, so the same content can be sent several times.
    auto r = intake_->on_envelope(*this, seal(who, c), seq ? seq : 0, kServerTime);
    EXPECT_TRUE(r.has_value());
    std::vector<std::pair<E, v1::CallSignal>> out;
    for (auto& e : r.value_or(std::vector<Event>{})) {
      // Events of other types are skipped. An empty result therefore means that no event of type E
      // came out, not that there were no events at all.
      if (auto* s = std::get_if<E>(&e)) {
        v1::CallSignal decoded;
        EXPECT_TRUE(decoded.ParseFromArray(s->signal.signal.data(),
                                           static_cast<int>(s->signal.signal.size())));
        out.emplace_back(*s, decoded);
      }
    }
    return out;
  }

  // Same user as the receiving account but device 2, so its signals count as copies from an own
  // device and not as calls from a peer.
  Peer two_{account::DeviceCrypto::create("alice", 2), std::nullopt};
  // Raised before each use, so the first numbered envelope gets 1 and 0 stays free to mean a live
  // event without a number.
  std::uint64_t seq_ = 0;
};

TEST_F(CallsTest, OneToOneSignalsKeepTheirPeerAndDropWhatNamesNoCall) {
  auto hangup = got<events::CallSignal>(bob_, signal([](v1::CallSignal& s) {
                                          s.mutable_hangup()->set_reason(5);
                                          // Above what is let through: 500 minutes come out as
                                          // 240, while the hangup itself is still delivered. The
                                          // signal names no peer either, and the sender is filled
                                          // in as bob.
                                          s.mutable_hangup()->set_callback_in_minutes(500);
                                        }));
  ASSERT_EQ(hangup.size(), 1u);
  EXPECT_EQ(hangup[0].second.peer_user_id(), "bob");
  EXPECT_EQ(hangup[0].second.hangup().callback_in_minutes(), 240u);
  EXPECT_EQ(hangup[0].first.signal.sent_at_ms, kServerTime);

  // Another own device's copy names the call's peer itself.
  auto copy = got<events::CallSignal>(two_, signal([](v1::CallSignal& s) {
                                        s.set_peer_user_id("carol");
                                        s.mutable_busy();
                                      }));
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_EQ(copy[0].second.peer_user_id(), "carol");

  const std::vector<v1::Content> dropped = {
      signal([](v1::CallSignal& s) {
        // One byte short of the sixteen that kCall has. The second entry has a good id but no
        // body, and both are dropped without an error.
        s.set_call_id(std::string(15, 'c'));
        s.mutable_ringing();
      }),
      signal([](v1::CallSignal&) {}),
  };
  for (const auto& c : dropped) EXPECT_TRUE(got<events::CallSignal>(bob_, c).empty());
  // From an own device, a peer that is the account itself or a group is no call.
  for (const std::string& peer :
       std::vector<std::string>{"", "alice", "g:" + std::string(32, 'a')}) {
    auto c = signal([&](v1::CallSignal& s) {
      s.set_peer_user_id(peer);
      s.mutable_busy();
    });
    EXPECT_TRUE(got<events::CallSignal>(two_, c).empty()) << peer;
  }
}

TEST_F(CallsTest, OnlyABotsCardArrivesAndItArrivesCut) {
  v1::CallCard card;
  card.set_headline("  Parcel at the door  ");
  // The empty line takes up no place. Of a, blank, b, c, d, e, f the first four with text remain,
  // so d is kept although it stands fifth.
  for (const char* l : {"a", "", "b", "c", "d", "e", "f"}) card.add_lines(l);
  // 0 and 300 are left out without using a place, so 15, 30, 45 and 60 all fit and the trailing 90
  // is cut.
  for (auto v : {0u, 300u, 15u, 30u, 45u, 60u, 90u}) card.add_callback_choices_min(v);

  auto from_person = got<events::CallSignal>(bob_, offer_with_card(card));
  ASSERT_EQ(from_person.size(), 1u);
  EXPECT_FALSE(from_person[0].second.offer().has_card());

  {
    auto db = shared_->db();
    // The one thing that changes between the two offers. The same card from the same sender now
    // passes, and the braces end the database handle's life before the next envelope is handled.
    ASSERT_TRUE(store::contacts(*db).set_bot_seen("bob", 1000).has_value());
  }
  auto from_bot = got<events::CallSignal>(bob_, offer_with_card(card));
  ASSERT_EQ(from_bot.size(), 1u);
  const auto& cut = from_bot[0].second.offer().card();
  EXPECT_EQ(cut.headline(), "Parcel at the door");
  EXPECT_EQ(std::vector<std::string>(cut.lines().begin(), cut.lines().end()),
            (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(std::vector<std::uint32_t>(cut.callback_choices_min().begin(),
                                       cut.callback_choices_min().end()),
            (std::vector<std::uint32_t>{15, 30, 45, 60}));

  // A blank headline is no card; the offer itself still arrives.
  card.set_headline("   ");
  auto blank = got<events::CallSignal>(bob_, offer_with_card(card));
  ASSERT_EQ(blank.size(), 1u);
  EXPECT_FALSE(blank[0].second.offer().has_card());
}

TEST_F(CallsTest, ALiveOfferOrRingIsStaleAfterFortyFiveSeconds) {
  auto offer = signal([](v1::CallSignal& s) { s.mutable_offer()->set_sdp("v=0"); });
  auto ring = group([](v1::GroupCall& g) { g.mutable_ring(); });
  auto answer = signal([](v1::CallSignal& s) { s.mutable_answer()->set_sdp("v=0"); });
  // One second short of the limit, then one second past it below. The envelope's time stays the
  // same and just the local clock moves.
  clock_.set_wall_ms(kServerTime + 44'000);
  EXPECT_FALSE(got<events::CallSignal>(bob_, offer, ++seq_)[0].first.signal.stale);
  clock_.set_wall_ms(kServerTime + 46'000);
  EXPECT_TRUE(got<events::CallSignal>(bob_, offer, ++seq_)[0].first.signal.stale);
  EXPECT_TRUE(got<events::GroupCallSignal>(bob_, ring, ++seq_)[0].first.signal.stale);
  // An answer of the same age is not marked, so the limit depends on the kind of signal as well as
  // on its age.
  EXPECT_FALSE(got<events::CallSignal>(bob_, answer, ++seq_)[0].first.signal.stale);
  // Without a sequence number nothing is stale.
  EXPECT_FALSE(got<events::CallSignal>(bob_, offer)[0].first.signal.stale);
}

TEST_F(CallsTest, GroupSignalsNeedBothMembersAndATargetThatIsThisDevice) {
  auto join = group([](v1::GroupCall& g) {
    // 25 entries, one of them without a user id, leave 24 that name someone. The delivered list
    // still holds 20, so a long list is shortened and the join is not refused.
    for (int i = 0; i < 25; ++i) {
      auto* p = g.mutable_join()->add_participants();
      if (i != 3) p->set_user_id("u" + std::to_string(i));
    }
  });
  auto joined = got<events::GroupCallSignal>(bob_, join);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].first.chat_id, chat());
  EXPECT_EQ(joined[0].second.group_call().join().participants_size(), 20);

  // A group offer is meant for one receiver. For alice, device 1 and device 0 are accepted and
  // device 2 is not, so 0 stands for no particular device.
  auto offer_to = [](std::string user, std::uint32_t device) {
    return group(
        [&](v1::GroupCall& g) {
          g.set_to_device_id(device);
          g.mutable_offer()->set_sdp("v=0");
          g.mutable_offer()->mutable_card()->set_headline("dropped");
        },
        user);
  };
  auto to_me = got<events::GroupCallSignal>(bob_, offer_to("alice", 1));
  ASSERT_EQ(to_me.size(), 1u);
  EXPECT_FALSE(to_me[0].second.group_call().offer().has_card());
  EXPECT_EQ(got<events::GroupCallSignal>(bob_, offer_to("alice", 0)).size(), 1u);

  struct Dropped {
    const char* what;
    v1::Content content;
  };
  const std::vector<Dropped> dropped = {
      {"another device of this user", offer_to("alice", 2)},
      {"another user", offer_to("carol", 0)},
      {"an offer without a target", offer_to("", 0)},
      {"a short group id", group([](v1::GroupCall& g) {
         g.set_group_id("short");
         g.mutable_leave();
       })},
      {"no body", group([](v1::GroupCall&) {})},
  };
  for (const auto& d : dropped)
    EXPECT_TRUE(got<events::GroupCallSignal>(bob_, d.content).empty()) << d.what;

  // The join that was delivered above is sent again unchanged. Bob's missing membership is the
  // sole difference, so membership is checked for each signal as it arrives.
  neighbours_.members.erase({chat(), "bob"});
  EXPECT_TRUE(got<events::GroupCallSignal>(bob_, join).empty());
}

}  // namespace
}  // namespace orlind::messenger::inbound::test
