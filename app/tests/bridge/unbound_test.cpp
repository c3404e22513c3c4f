// Before the core is bound every call fails at once and sends nothing.

#include <gtest/gtest.h>

#include "bridge/core_lib.h"
#include "bridge/runtime/call.h"
#include "bridge/runtime/handle.h"
#include "bridge/runtime/stream.h"
#include "bridge_test_support.h"

namespace orlind::app::bridge {
namespace {

TEST(Unbound, EveryCallFormThrowsTheStateErrorBeforeEncoding) {
  bool encoded = false;
  auto encode = [&](WireWriter&) { encoded = true; };
  HandleRef messenger(HandleType::Messenger, 1, 0);
  WireWriter w(heapAllocator());
  const std::function<void()> calls[] = {
      [&] { normalCall<QString, CoreTextError>(188, encode); },
      [&] { syncCall<QString, NoError>(187, encode); },
      [&] { streamCall<QString>(7, [&](WireWriter&, const QString&) { encoded = true; }); },
      [&] { writeHandle(w, &messenger, "Messenger"); },
  };
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "no state error";
    } catch (const CoreStateError& e) {
      EXPECT_STREQ(e.what(), "the core library has not been initialised");
    }
  }
  EXPECT_FALSE(encoded);
  EXPECT_EQ(w.length(), 0);
  EXPECT_FALSE(CoreLib::instance().isBound());
  EXPECT_TRUE(CoreLib::instance().loaderTrail().isEmpty());
  EXPECT_THROW(writeHandle(w, nullptr, "Messenger"), HandleDisposedError);
}

}  // namespace
}  // namespace orlind::app::bridge
