// A demo chat of 1,000 to 100,000 messages: opening the conversation and
// scrolling up 20 pages. The page's heap (messages and list rows it holds)
// depends on the pages loaded, not on the history's length; the history
// itself lives in the repository.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>

#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "data/router.h"
#include "demo/demo_messaging.h"
#include "demo/fake_messaging_repository.h"
#include "features/chat_list/chat_list_wiring.h"
#include "features/chats/chat_page_controller.h"
#include "features/chats/chat_page_wiring.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The check is nested because a compiler without __has_feature could not parse the call inside a
// single combined condition.
#define ORLIND_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer through this macro instead. If both branches apply, the identical
// definition is allowed.
#define ORLIND_ASAN 1
#endif
#ifdef ORLIND_ASAN
// The sanitizer's own count: malloc statistics do not see its allocator.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace orlind::app {
namespace {

// Counts the whole process, so only the difference between two readings means anything.
size_t heapInUse() {
#ifdef ORLIND_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  // mallinfo2 has size_t fields, whereas the int fields of mallinfo would wrap on large heaps.
  return mallinfo2().uordblks;
#endif
}

void drain() {
  // Several passes, because handling one event may post another.
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

constexpr const char* kPeer = FakeMessagingRepository::kDemoUserId;

struct Demo {
  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs;
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  ProviderScope scope;
  size_t historyBytes = 0;

  explicit Demo(int messages) {
    SharedPreferences::resetForTests();
    installDemoMessaging(scope);
    prefs = SharedPreferences::open(std::make_unique<QSettings>(dir.path() + "/p.ini", QSettings::IniFormat));
    usePreferences(scope, prefs);
    // The lambda captures `this`, so a Demo must stay at its address while the scope lives. The
    // override is in place before the repository is first read below.
    scope.overrideWith<MessagingClockHolder>(messagingClockProvider, [this](ProviderScope&) {
      return std::make_unique<MessagingClockHolder>(clock);
    });
    wireChatScreens(scope);
    auto& repo = static_cast<FakeMessagingRepository&>(scope.read(messagingRepositoryProvider).repository());
    // Taken after the wiring, so the difference covers the messages and what seeding them builds.
    const size_t before = heapInUse();
    std::vector<ChatMessage> list;
    // Reserving up front keeps spare capacity from vector growth out of the measured size.
    list.reserve(static_cast<size_t>(messages));
    for (int i = 0; i < messages; ++i) {
      ChatMessage m;
      m.id = repo.nextMessageId();
      m.outgoing = i % 2 == 0;
      m.text = "A message of an ordinary length, number " + QString::number(i);
      m.sentAt = repo.nextMessageTime();
      m.status = MessageStatus::Read;
      list.push_back(std::move(m));
    }
    repo.seedMessages(kPeer, std::move(list));
    drain();
    historyBytes = heapInUse() - before;
  }
  ~Demo() {
    // The scope is disposed of while the clock and preferences it uses are still alive.
    scope.disposeAll();
    SharedPreferences::resetForTests();
  }
};

void BM_OpenAndScrollUp(benchmark::State& state) {
  Demo demo(static_cast<int>(state.range(0)));
  size_t pageBytes = 0;
  int rows = 0;
  for (auto _ : state) {
    // The previous iteration's page is already destroyed here, so each reading starts without one.
    const size_t before = heapInUse();
    auto page = std::make_unique<ChatPageController>(chatPageWiringOf(demo.scope), kPeer);
    drain();
    for (int i = 0; i < 20; ++i) {
      page->messageArea()->loadOlder();
      // Lets each page finish loading before the next is requested.
      drain();
    }
    rows = page->list().count();
    // Must be read while `page` is alive. The counters below show the last iteration only.
    pageBytes = heapInUse() - before;
    benchmark::DoNotOptimize(page.get());
  }
  state.counters["rows_loaded"] = rows;
  state.counters["page_heap_KiB"] = static_cast<double>(pageBytes) / 1024.0;
  state.counters["history_heap_MiB"] = static_cast<double>(demo.historyBytes) / (1024.0 * 1024.0);
}
// Each history is ten times longer than the one before, so page heap that grew with it would stand
// out.
BENCHMARK(BM_OpenAndScrollUp)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orlind::app

int main(int argc, char** argv) {
  // The application object must exist before drain() can process events.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
