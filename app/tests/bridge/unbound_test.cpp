// Before the core is bound every call answers the state error at once and sends nothing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "bridge/core_lib.h"
#include "bridge/runtime/call.h"
#include "bridge/runtime/handle.h"
#include "bridge/runtime/stream.h"
#include "bridge_test_support.h"

namespace orlind::app::bridge {
namespace {

using Kind = CoreStateError::Kind;

// The pointer aims into the error passed in and is null when that error holds another alternative,
// so the error must outlive it and callers check it before reading through it.
template <class E>
const CoreStateError* stateError(const CallError<E>& error) {
  return std::get_if<CoreStateError>(&error);
}

TEST(Unbound, EveryCallFormAnswersTheStateErrorBeforeEncoding) {
  // Shared by all three call forms below and checked once near the end: an encoder run by any of
  // them would set it.
  bool encoded = false;
  auto encode = [&](WireWriter&) { encoded = true; };
  const QString notLoaded = QStringLiteral("the core library has not been initialised");

  auto normal = normalCall<QString, CoreTextError>(188, encode);
  ASSERT_TRUE(normal.isDone());
  const auto* n = stateError(normal.result()->error());
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(*n, (CoreStateError{Kind::notLoaded, notLoaded}));

  const auto sync = syncCall<QString, NoError>(187, encode);
  ASSERT_FALSE(sync.has_value());
  EXPECT_EQ(errorText(sync.error()), notLoaded);
  EXPECT_NE(stateError(sync.error()), nullptr);

  auto stream = streamCall<QString>(7, [&](WireWriter&, const QString&) { encoded = true; });
  ASSERT_TRUE(stream->ended());
  // No event loop runs between `listen` and the check, so a stream that has already ended must
  // hand its end to a late listener within the call itself.
  std::optional<StreamEnd> end;
  QObject context;
  stream->listen(&context, [](const QString&) { ADD_FAILURE() << "an item"; },
                 [&](const StreamEnd& e) { end = e; });
  ASSERT_TRUE(end && end->error);
  EXPECT_EQ(std::get<CoreStateError>(*end->error).kind, Kind::notLoaded);

  // A handle cannot be retained without a core: the writer keeps the error, writes nothing.
  HandleRef messenger(HandleType::Messenger, 1, 0);
  // The heap allocator needs no core, so the fault expected here comes from retaining the handle
  // and not from a missing buffer.
  WireWriter w(heapAllocator());
  writeHandle(w, &messenger, "Messenger");
  ASSERT_TRUE(w.fault());
  EXPECT_EQ(*w.fault(), (CoreStateError{Kind::notLoaded, notLoaded}));
  EXPECT_EQ(w.length(), 0);

  EXPECT_FALSE(encoded);
  EXPECT_FALSE(CoreLib::instance().isBound());
  EXPECT_TRUE(CoreLib::instance().loaderTrail().isEmpty());
}

// The writer's own refusals: each is kept as its kind, the first one wins, and a
// refused writer writes nothing more.
TEST(Unbound, TheWriterKeepsItsFirstRefusalAndWritesNothingAfterIt) {
  static const BufferAllocator noAlloc{[](std::int32_t) -> std::uint8_t* { return nullptr; },
                                       heapAllocator().resize, heapAllocator().free};
  static const BufferAllocator noGrowth{heapAllocator().alloc,
                                        [](std::uint8_t*, std::int32_t, std::int32_t) -> std::uint8_t* {
                                          return nullptr;
                                        },
                                        heapAllocator().free};
  struct Case {
    const char* name;
    const BufferAllocator* allocator;
    std::function<void(WireWriter&)> write;
    Kind kind;
    const char* text;
  };
  // In the last case the first `putU64` takes 8 bytes and the second brings the total to 16, the
  // size its text names; the refusal comes from the resize, as the first allocation works.
  const Case cases[] = {
      {"disposed handle", &heapAllocator(),
       [](WireWriter& w) { writeHandle(w, nullptr, "MessengerImpl"); }, Kind::handleDisposed,
       "MessengerImpl was used after being disposed"},
      {"no first buffer", &noAlloc, [](WireWriter&) {}, Kind::outOfMemory,
       "out of memory: no buffer for the arguments"},
      {"buffer cannot grow", &noGrowth, [](WireWriter& w) { w.putU64(1); w.putU64(2); },
       Kind::outOfMemory, "out of memory: the buffer cannot grow to 16 bytes"},
  };
  for (const auto& c : cases) {
    WireWriter w(*c.allocator);
    c.write(w);
    // Taken after the case's own writes, since bytes accepted before the refusal may stay; only
    // later growth is ruled out.
    const auto before = w.length();
    w.putU64(3);
    // This would be a `handleDisposed` refusal of its own. Over the out-of-memory cases it would
    // change the kind; over the first case only the name in the text tells the two apart, which is
    // why it differs from `MessengerImpl`.
    writeHandle(w, nullptr, "LinkSessionImpl");
    ASSERT_TRUE(w.fault()) << c.name;
    EXPECT_EQ(w.fault()->kind, c.kind) << c.name;
    EXPECT_EQ(w.fault()->message, QString::fromLatin1(c.text)) << c.name;
    EXPECT_EQ(w.length(), before) << c.name;
  }
}

}  // namespace
}  // namespace orlind::app::bridge
