// Every function id through the generated table with well-formed arguments:
// each routes to its own function, the built ones answer, and every other one
// answers the fixed "not available yet" error naming it, never a success.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "account/link_session.h"
#include "api/backup_handoff_handle.h"
#include "api/link_session_handle.h"
#include "api/voice_recorder.h"
#include "call/post.h"
#include "call/table.h"
#include "messenger/facade/free_state.h"
#include "orlind_ffi_gen/functions.h"
#include "support/messenger_object.h"

namespace orlind::ffi {
namespace {

using Frame = std::vector<std::uint8_t>;

std::mutex g_mutex;
std::condition_variable g_posted;
std::map<std::int64_t, Frame> g_frames;

bool post(std::int64_t port, OrlindByteMessage* m) {
  {
    std::lock_guard lock(g_mutex);
    g_frames[port].assign(m->data, m->data + m->length);
  }
  g_posted.notify_all();
  m->release(m->peer);
  return true;
}

Frame answer_of(std::int64_t port) {
  std::unique_lock lock(g_mutex);
  bool arrived =
      g_posted.wait_for(lock, std::chrono::seconds(10), [&] { return g_frames.count(port) > 0; });
  EXPECT_TRUE(arrived) << "no answer on port " << port;
  return arrived ? g_frames[port] : Frame{};
}

ArgBuffer to_buffer(const Frame& bytes) {
  auto* data = static_cast<std::uint8_t*>(std::malloc(bytes.size() + 1));
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return ArgBuffer{data, static_cast<std::int32_t>(bytes.size()),
                   static_cast<std::int32_t>(bytes.size())};
}

// The text after the action byte (a panic, or a plain error).
std::string text_at(const Frame& f, std::size_t at) {
  if (f.size() < at + 4) return {};
  std::int32_t n;
  std::memcpy(&n, f.data() + at, 4);
  if (n < 0 || f.size() < at + 4 + static_cast<std::size_t>(n)) return {};
  return std::string(f.begin() + static_cast<std::ptrdiff_t>(at + 4),
                     f.begin() + static_cast<std::ptrdiff_t>(at + 4 + static_cast<std::size_t>(n)));
}

// A messenger over real shared state, a fresh voice-note recorder and a cancelled link
// session; the other handle types have no body that could touch their object yet, so
// theirs are empty.
template <typename T>
void give_handle(Borrowed<T>& handle) {
  std::shared_ptr<T> object;
  if constexpr (std::is_same_v<T, objects::Messenger>) {
    // A closed loopback port: the calls that reach the server fail at once,
    // without a name lookup.
    static test::MessengerObject messenger({}, nullptr, "https://127.0.0.1:9/base");
    object = messenger.object();
  }
  if constexpr (std::is_same_v<T, objects::VoiceNoteRecorder>) {
    auto encoder = audio::opus::Encoder::create(audio::opus::speech_config(16000, 16000));
    object = std::make_shared<T>(audio::voice::VoiceNoteEncoder(std::move(*encoder), audio::Container::WebM));
  }
  if constexpr (std::is_same_v<T, objects::LinkSession>) {
    auto session = std::make_shared<account::linking::LinkSession>(
        "https://127.0.0.1:9", std::array<std::uint8_t, 16>{}, crypto::SecretBytes(4), 0,
        messenger::facade::free_dial_state(), messenger::facade::linked_accounts());
    session->cancel();
    object = std::make_shared<T>(
        T{std::make_shared<messenger::facade::LinkSession>(std::move(session))});
  }
  if constexpr (std::is_same_v<T, objects::BackupHandoff>) object = std::make_shared<T>();
  auto id = pool_of<T>().insert(object);
  handle.attach(id, pool_of<T>().lookup(id));
}

const std::set<int> built{17, 42, 55, 57, 59, 72, 112, 113, 127, 137, 142, 156, 169, 187, 188, 199,
                          201, 203, 222, 224,
                          // chat list, pages, search, read marks, receipt setting, deletion,
                          // conference cards
                          27, 64, 67, 71, 88, 99, 132, 225, 226, 230,
                          // push tokens and wake-ups, network state, probe and manifest
                          34, 76, 85, 86, 125, 126, 131, 134,
                          // voice notes: recorder cancel, measures and an empty push; recognising
                          145, 146, 149, 150, 202,
                          // media policy
                          73, 121,
                          // closing a view-once item that is not there; the words of no note
                          19, 228,
                          // how far this computer's clock is off: nothing known yet
                          229,
                          // the link session's cancel, expiry and QR text; own-device trust
                          4, 5, 6, 79,
                          // a contact lookup of no numbers asks nothing
                          68,
                          // an empty address book and nothing pending: no lookup at all
                          95, 136,
                          // the history transfer: no job to report, none to dismiss
                          191, 198,
                          // no own profile yet, no contacts
                          75, 65,
                          // asking for the own profile; no restore hint
                          90, 94,
                          // the own view of an account without a profile
                          143,
                          // group feeds of a chat with no messages
                          39, 54,
                          // safety: an empty block list, nobody blocked, nothing to preview
                          184, 200, 216,
                          // no earlier registration before device 0
                          11,
                          // backup: a key made and an empty one checked, the progress, the status
                          165, 168, 174, 178,
                          // backup keys: none held, the key state, vault flags and a wrap
                          // deletion without a key; a hand-off never started
                          164, 166, 176, 182, 1, 2,
                          // the start of a peer-assisted restore
                          135};
// Built, and with empty arguments answering an error of their own: the account
// calls, whose empty base URL or PIN fails; the security calls, whose
// messenger's server is not there; the chat settings, which refuse the empty chat;
// sending and changing sent messages, which refuse the empty call.
const std::set<int> built_failing{18, 28, 30, 31, 82, 87, 96, 101, 105, 106, 107, 108, 109, 110,
                                  111, 114, 115, 116, 117, 133, 140, 144, 152, 153, 154, 185, 186,
                                  209, 210, 211, 212, 213, 214, 217, 221, 223,
                                  // without an engine: key acceptance, call signals, relays
                                  8, 100, 138,
                                  // a call line of no call
                                  89,
                                  // voice notes: rate 0, bit rate 0 and the empty paths
                                  147, 148, 151, 189, 192, 207, 215,
                                  // media: the download and opening of a message that is not there
                                  29, 78,
                                  // forwarding and cancelling for a message that is not there
                                  35, 14,
                                  // a screen capture of no chat; words kept for no note
                                  93, 227,
                                  // linking: no base URL to start at; a cancelled session's wait;
                                  // an empty link code (with and without history); a revocation
                                  // the server is not there for
                                  204, 7, 13, 155, 97, 20,
                                  // the device list of a closed messenger
                                  66,
                                  // profiles: no name, no profile for an about text; handles
                                  // the server is not there for; trust of the empty peer id
                                  123, 122, 74, 120, 15, 69, 80, 98, 70, 16,
                                  // an empty peer id for a name or a picture
                                  128, 129,
                                  // profile photos: an empty photo id; no profile to hold photos
                                  33, 124,
                                  // a provision of no account; the discovery setting's server
                                  56, 81, 130,
                                  // a contact card of nobody
                                  102,
                                  // without an engine: a group call's announcement and signals
                                  12, 103,
                                  // groups, which need the engine
                                  9, 23, 24, 36, 37, 38, 40, 41, 43, 44, 45, 46, 47, 48, 49, 50, 51,
                                  52, 53, 58, 60, 61, 84, 91, 104, 119, 139, 141,
                                  // safety: the service is not there for the refresh; nobody
                                  // to block or report; no engine to delete the account with
                                  208, 220, 219, 190,
                                  // bots: an empty name, a server that is not there, a press of
                                  // no message
                                  21, 22, 25, 26, 62, 63, 83, 92,
                                  // the held history offer: the server is not there
                                  197,
                                  // backup: an empty key for the escrow, the restore and the
                                  // upload; the server is not there for the escrowed key and
                                  // the reset
                                  158, 173, 181, 160, 172,
                                  // backup keys: no key given or kept, no code, no server
                                  157, 159, 161, 162, 163, 170, 171, 175, 177, 179, 180, 183, 3,
                                  // the late restore: an empty key
                                  167};
// Built bodies of the network area; all-default arguments name no address.
const std::set<int> built_net{193, 194, 195, 205, 206};
const std::set<int> built_net_refusing{218};  // "network error: no address"
// Built functions that refuse the empty arguments, with their own texts.
const std::map<int, std::string> refusals{
    {32, "the event sink is not a decimal port number"},
    {196, "the history sink is not a decimal port number"},
    {77, "invalid argument: store_key must be 32 bytes"}};

TEST(Routing, EveryIdReachesItsOwnFunction) {
  register_post_function(&post);
  std::int64_t port = 1;
  int answered = 0;
  fn::for_each_function([&]<typename F>() {
    F call{};
    if constexpr (requires { call.self; }) give_handle(call.self);
    wire::Encoder out;
    encode(out, call);
    auto bytes = out.take();
    const auto& entry = function_table[F::id];
    ASSERT_EQ(entry.name, F::name);
    ASSERT_EQ(entry.mode, F::mode);
    Frame frame;
    if constexpr (F::mode == Mode::sync) {
      ASSERT_NE(entry.run_now, nullptr);
      auto answer = entry.run_now(to_buffer(bytes));
      frame.assign(answer.data, answer.data + answer.length);
      answer_free(answer.data, answer.length);
    } else {
      ASSERT_NE(entry.queue, nullptr);
      entry.queue(port, to_buffer(bytes));
      frame = answer_of(port++);
    }
    ASSERT_FALSE(frame.empty()) << F::name;
    ++answered;
    std::string expected = refusals.contains(F::id) ? refusals.at(F::id)
                                                    : "not available yet: " + std::string(F::name);
    if (built.contains(F::id) || built_net.contains(F::id)) {
      EXPECT_EQ(frame[0], 0) << F::name << " " << text_at(frame, 1);
    } else if (built_failing.contains(F::id)) {
      EXPECT_EQ(frame[0], 1) << F::name;
      EXPECT_NE(text_at(frame, 9), expected) << F::name;
    } else if (built_net_refusing.contains(F::id)) {
      EXPECT_EQ(frame[0], 1) << F::name;
      EXPECT_EQ(text_at(frame, 1), "network error: no address");
    } else if constexpr (std::is_same_v<typename F::Error, NoError>) {
      EXPECT_EQ(frame[0], 3) << F::name;
      auto text = text_at(frame, 1);
      EXPECT_EQ(text.substr(0, text.find('\n')), expected);  // a backtrace may follow
    } else if constexpr (std::is_same_v<typename F::Error, PlainError>) {
      EXPECT_EQ(frame[0], 1) << F::name;
      EXPECT_EQ(text_at(frame, 1), expected);
    } else {
      EXPECT_EQ(frame[0], 1) << F::name;
      EXPECT_EQ(text_at(frame, 9), expected);  // after the kind and the wait
      if constexpr (std::is_same_v<typename F::Error, MessengerError>) {
        // A caller tells an operation the core lacks by its kind, not by the text.
        std::int32_t kind = -1;
        if (frame.size() >= 5) std::memcpy(&kind, frame.data() + 1, 4);
        if (!refusals.contains(F::id))
          EXPECT_EQ(kind, static_cast<std::int32_t>(MessengerErrorKind::not_available)) << F::name;
      }
    }
  });
  EXPECT_EQ(answered, 230);
}

}  // namespace
}  // namespace orlind::ffi
