// Loading and binding the core library. The library is looked for in an
// explicitly named development folder, beside the application, then by name
// through the system loader; never relative to the working directory, where
// anyone who controls that folder could plant a library.

#include "bridge/core_lib.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "bridge/runtime/binding.h"
#include "bridge/runtime/call.h"
#include "orlind_bridge_gen/fingerprint.h"

namespace orlind::app::bridge {
namespace {

// The call interface this app was generated from; the core must report the same.
constexpr std::int32_t kContentHash = kInterfaceFingerprint;
constexpr std::int32_t kInitApp = 199;
constexpr char kFileName[] = "liborlind_ffi.so";
// Names a folder, not a file; `kFileName` is appended to it.
constexpr char kCoreDirVariable[] = "ORLIND_CORE_DIR";

struct RuntimeApi {
  std::int32_t version;
};
// Has static storage, so the pointer handed to the core stays valid after `init` returns.
constexpr RuntimeApi kRuntimeApi{1};

using ContentHashFn = std::int32_t (*)();
using RegisterPostFn = void (*)(bool (*)(std::int64_t, OrlindAppByteMessage*));
using InitRuntimeFn = int (*)(const RuntimeApi*);
using ShutdownCallbackFn = void (*(*)())();

// Empty until `init` has checked the library and its runtime has accepted the app's table. Readers
// on other threads go through the acquire load in `currentBinding`.
std::atomic<runtime::Binding*> g_binding{nullptr};

// A plain carrier: the receiver must take ownership of `library`, which `init` does with a unique
// pointer. `trail` is the list of attempts joined with "; ".
struct Loaded {
  QLibrary* library = nullptr;
  QString trail;
};

// Tries one path. On success `out` receives a loaded library that the caller owns; on failure
// `out` is untouched and the reason is added to the trail, so the search can go on.
bool tryFile(const QString& path, QStringList& trail, QLibrary*& out) {
  // Checked first so that an absent file reads as "not found" in the trail, apart from a file that
  // exists but will not load.
  if (!QFileInfo::exists(path)) {
    trail << QStringLiteral("%1: not found").arg(path);
    return false;
  }
  auto* lib = new QLibrary(path);
  if (lib->load()) {
    out = lib;
    return true;
  }
  // The error text lives in the library object, so it is copied before the delete.
  trail << QStringLiteral("%1: %2").arg(path, lib->errorString());
  delete lib;
  return false;
}

// `appDir` is the application's folder, empty without an application object.
std::expected<Loaded, QString> loadLibrary(const QString& appDir) {
  QStringList trail;
  QLibrary* lib = nullptr;
  const QString devDir = qEnvironmentVariable(kCoreDirVariable);
  // A development folder that is relative, lacks the file or holds one that will not load does not
  // end the search; the reason is noted and the next places are tried.
  if (!devDir.isEmpty()) {
    if (QDir::isAbsolutePath(devDir)) {
      tryFile(QDir(devDir).filePath(QString::fromLatin1(kFileName)), trail, lib);
    } else {
      trail << QStringLiteral("%1=%2: ignored, not an absolute path")
                   .arg(QString::fromLatin1(kCoreDirVariable), devDir);
    }
  }
  // With the application in "/opt/orlind/bin" this tries "/opt/orlind/bin/liborlind_ffi.so", then
  // "/opt/orlind/lib/liborlind_ffi.so"; the path is cleaned so the trail shows no "..".
  if (lib == nullptr && !appDir.isEmpty()) {
    const QDir dir(appDir);
    for (const auto& rel : {QString::fromLatin1(kFileName),
                            QStringLiteral("../lib/") + QString::fromLatin1(kFileName)}) {
      if (tryFile(QDir::cleanPath(dir.filePath(rel)), trail, lib)) break;
    }
  }
  if (lib == nullptr) {
    // Given without folder, prefix or suffix: QLibrary adds the platform's own, and the system
    // loader searches its usual places.
    auto* byName = new QLibrary(QStringLiteral("orlind_ffi"));
    if (!byName->load()) {
      QString error = byName->errorString();
      delete byName;
      trail << QStringLiteral("orlind_ffi: %1").arg(error);
      return std::unexpected(QStringLiteral("cannot load the core library: %1 (tried: %2)")
                                 .arg(error, trail.join(QStringLiteral("; "))));
    }
    lib = byName;
  }
  // Added last, so the trail of a successful load names the earlier misses and then the file in
  // use.
  trail << QStringLiteral("opened %1").arg(lib->fileName());
  return Loaded{lib, trail.join(QStringLiteral("; "))};
}

// Qt warns when asked for this path without an application object, so an empty string is returned
// instead and `loadLibrary` skips those places.
QString applicationDir() {
  return QCoreApplication::instance() != nullptr ? QCoreApplication::applicationDirPath() : QString();
}

// A load begun by preload, taken by the first init.
std::mutex g_preloadMutex;
std::optional<std::future<std::expected<Loaded, QString>>> g_preload;

// Moves the future out under the lock and leaves nothing behind, so a single caller gets it. The
// wait for its result happens outside the lock.
std::optional<std::future<std::expected<Loaded, QString>>> takePreload() {
  std::lock_guard lock(g_preloadMutex);
  return std::exchange(g_preload, std::nullopt);
}

// Wraps an error in a result that is already complete, so the early exits of `init` look to the
// caller like its asynchronous end.
Pending<Unit, CoreLoadError> failed(const QString& message,
                                    CoreLoadError::Kind kind = CoreLoadError::Kind::failed) {
  return Pending<Unit, CoreLoadError>::ready(
      std::unexpected(CallError<CoreLoadError>(CoreLoadError{message, kind})));
}

Pending<Unit, CoreLoadError> wrongCore(const QString& message) {
  return failed(message, CoreLoadError::Kind::wrong);
}

// The trail goes into the text because a missing entry usually means that another file was picked
// up, and the trail tells which.
QString loadedWrongly(const char* entry, const QLibrary& lib, const QString& trail) {
  return QStringLiteral(
             "%1 is missing (%2); the core library was probably loaded wrongly (loader trail: %3)")
      .arg(QString::fromLatin1(entry), lib.errorString(), trail);
}

// Widens the initialiser's error to the type `init` reports. Panics, core failures and state
// errors pass through unchanged; whatever remains gets a general message.
CallError<CoreLoadError> asLoadError(const CallError<NoError>& error) {
  if (const auto* panic = std::get_if<CorePanic>(&error)) return *panic;
  if (const auto* failure = std::get_if<CoreFailure>(&error)) return *failure;
  if (const auto* refused = std::get_if<CoreStateError>(&error)) return *refused;
  return CoreLoadError{QStringLiteral("the core's initialisation failed")};
}

}  // namespace

// ---- the binding's entry points ----

namespace runtime {

// Looks up the common entries at once but never fails: a missing one leaves a null pointer and a
// stored error, which the matching accessor returns when the entry is first needed.
Binding::Binding(QLibrary* library, QString trail) : _library(library), _trail(std::move(trail)) {
  auto look = [&](const char* name, QString& error) -> void* {
    void* p = reinterpret_cast<void*>(_library->resolve(name));
    if (p == nullptr)
      error = QStringLiteral("%1: %2").arg(QString::fromLatin1(name), _library->errorString());
    return p;
  };
  _dispatch = reinterpret_cast<DispatchFn>(look("core_dispatch", _dispatchError));
  _dispatchSync = reinterpret_cast<DispatchSyncFn>(look("core_dispatch_sync", _dispatchSyncError));
  _answerFree = reinterpret_cast<AnswerFreeFn>(look("core_answer_free", _answerFreeError));
  // The three allocator entries share one error text. If several are missing the last one's
  // message remains, and any single gap makes `allocator` refuse the whole set.
  _allocator.alloc =
      reinterpret_cast<decltype(_allocator.alloc)>(look("core_buffer_new", _allocatorError));
  _allocator.resize =
      reinterpret_cast<decltype(_allocator.resize)>(look("core_buffer_resize", _allocatorError));
  _allocator.free =
      reinterpret_cast<decltype(_allocator.free)>(look("core_buffer_free", _allocatorError));
}

namespace {
std::unexpected<CoreStateError> missing(const QString& error) {
  return std::unexpected(CoreStateError{CoreStateError::Kind::missingEntry, error});
}
}  // namespace

std::expected<DispatchFn, CoreStateError> Binding::dispatch() const {
  if (_dispatch == nullptr) return missing(_dispatchError);
  return _dispatch;
}
std::expected<DispatchSyncFn, CoreStateError> Binding::dispatchSync() const {
  if (_dispatchSync == nullptr) return missing(_dispatchSyncError);
  return _dispatchSync;
}
std::expected<AnswerFreeFn, CoreStateError> Binding::answerFree() const {
  if (_answerFree == nullptr) return missing(_answerFreeError);
  return _answerFree;
}
std::expected<const BufferAllocator*, CoreStateError> Binding::allocator() const {
  // Tests the shared error rather than the three pointers, since a partly filled allocator must
  // not be handed out.
  if (!_allocatorError.isEmpty()) return missing(_allocatorError);
  // Points into the binding, so it is valid only as long as the binding is.
  return &_allocator;
}

const Binding::HandleEntries& Binding::handleEntries(HandleType type) const {
  auto& e = _handles[static_cast<int>(type)];
  // Entries are resolved at the first use of each handle type, once even if several threads ask
  // together; the others wait and then see the filled record.
  std::call_once(e.once, [&] {
    const QByteArray name = handleTypeName(type);
    const QByteArray retainName = "core_handle_retain_" + name;
    const QByteArray releaseName = "core_handle_release_" + name;
    e.retain = reinterpret_cast<HandleFn>(_library->resolve(retainName.constData()));
    if (e.retain == nullptr)
      e.error = QString::fromLatin1(retainName) + QStringLiteral(": ") + _library->errorString();
    // When both entries are missing the retain error is kept, as `retain` is the accessor that
    // reports it.
    e.release = reinterpret_cast<HandleFn>(_library->resolve(releaseName.constData()));
    if (e.release == nullptr && e.error.isEmpty())
      e.error = QString::fromLatin1(releaseName) + QStringLiteral(": ") + _library->errorString();
  });
  return e;
}

std::expected<HandleFn, CoreStateError> Binding::retain(HandleType type) const {
  const auto& e = handleEntries(type);
  if (e.retain == nullptr) return missing(e.error);
  return e.retain;
}
// Gives null, with no error text, when the entry is missing; the caller has to test for it.
HandleFn Binding::release(HandleType type) const {
  return handleEntries(type).release;
}

const Binding* currentBinding() {
  // Pairs with the release store in `storeBinding`: a thread that sees the pointer also sees the
  // fully built binding behind it.
  return g_binding.load(std::memory_order_acquire);
}

// For callers that need a binding: success always carries a non-null pointer.
std::expected<const Binding*, CoreStateError> boundCore() {
  const auto* b = currentBinding();
  if (b == nullptr) {
    return std::unexpected(CoreStateError{CoreStateError::Kind::notLoaded,
                                          QStringLiteral("the core library has not been initialised")});
  }
  return b;
}

void storeBinding(Binding* binding) {
  g_binding.store(binding, std::memory_order_release);
}

}  // namespace runtime

// ---- CoreLib ----

CoreLib& CoreLib::instance() {
  static CoreLib lib;
  return lib;
}

bool CoreLib::isBound() const {
  return runtime::currentBinding() != nullptr;
}

QString CoreLib::loaderTrail() const {
  const auto* b = runtime::currentBinding();
  return b != nullptr ? b->trail() : QString();
}

void CoreLib::preload() {
  auto* app = QCoreApplication::instance();
  if (app == nullptr || isBound()) return;
  std::lock_guard lock(g_preloadMutex);
  if (g_preload) return;
  // Read here: the application's cached path is not meant to be filled from two threads.
  const QString appDir = QCoreApplication::applicationDirPath();
  // Read on the calling thread; the worker gets copies and does not touch the application object.
  QThread* home = app->thread();
  // The async policy forces a real thread. The default one may defer the work until `get`, which
  // would gain nothing.
  g_preload = std::async(std::launch::async, [appDir, home] {
    // The library object is created on this worker, so the worker itself has to hand it over: Qt
    // lets an object be moved only from the thread it lives in.
    auto loaded = loadLibrary(appDir);
    // The library object lives on with the binding, in the application's thread.
    if (loaded) loaded->library->moveToThread(home);
    return loaded;
  });
}

Pending<Unit, CoreLoadError> CoreLib::init() {
  if (isBound()) return failed(QStringLiteral("the core library must not be initialised twice"));

  auto pending = takePreload();
  // Waits here if a preload is still running; without one the load happens on the calling thread.
  // The future is used up either way, so an `init` after a failed load searches again.
  auto loaded = pending ? pending->get() : loadLibrary(applicationDir());
  if (!loaded) return failed(loaded.error(), CoreLoadError::Kind::notFound);
  // A refused library is not unloaded (code of it may already have run); only the
  // QLibrary object goes, which leaves the library mapped.
  std::unique_ptr<QLibrary> owner(loaded->library);
  QLibrary& lib = *owner;

  // Asked before any other entry is used, because the meaning of the rest depends on both halves
  // sharing one interface.
  auto contentHash = reinterpret_cast<ContentHashFn>(lib.resolve("core_content_hash"));
  if (contentHash == nullptr) return wrongCore(loadedWrongly("core_content_hash", lib, loaded->trail));
  const std::int32_t hash = contentHash();
  if (hash != kContentHash) {
    return wrongCore(
        QStringLiteral(
            "the core library's interface content hash is %1, the app expects %2: the two "
            "halves were generated from different versions of the call interface")
            .arg(hash)
            .arg(kContentHash));
  }
  // This and the next two entries are all resolved before the first is called, so a library
  // lacking one is refused before it has been given anything of the app's.
  auto registerPost = reinterpret_cast<RegisterPostFn>(lib.resolve("core_register_post_function"));
  if (registerPost == nullptr)
    return wrongCore(loadedWrongly("core_register_post_function", lib, loaded->trail));
  auto initRuntime = reinterpret_cast<InitRuntimeFn>(lib.resolve("core_init_runtime_api"));
  if (initRuntime == nullptr)
    return wrongCore(QStringLiteral("core_init_runtime_api: ") + lib.errorString());
  auto shutdownCallback =
      reinterpret_cast<ShutdownCallbackFn>(lib.resolve("core_shutdown_callback"));
  if (shutdownCallback == nullptr)
    return wrongCore(QStringLiteral("core_shutdown_callback: ") + lib.errorString());

  // Declared after `owner`, so on a refusal below the binding is destroyed first, while the
  // library it points to still exists.
  auto binding = std::make_unique<runtime::Binding>(owner.get(), loaded->trail);
  // Registered before the runtime starts, so the core has a way to post from its first moment.
  registerPost(&runtime::postFromCore);
  // Zero means that the table was accepted.
  if (initRuntime(&kRuntimeApi) != 0) {
    return failed(QStringLiteral("the core library refused the app's runtime table (version %1)")
                      .arg(kRuntimeApi.version));
  }
  // The entry does not shut anything down: it returns the function that will, and that function is
  // what gets installed.
  runtime::installShutdown(shutdownCallback());
  owner.release();  // kept by the binding for the life of the process
  // Comes before the dispatch, which needs a bound core. From here `isBound` is true, so another
  // `init` is refused even if the initialiser below fails.
  runtime::storeBinding(binding.release());

  Pending<Unit, CoreLoadError> done;
  // Ends in one of two ways: the callback decodes the core's answer, or the call could not be sent
  // and the reason comes back as the return value. `done` is copied into the callback and shares
  // its outcome with the one returned.
  auto refused = runtime::dispatchNormal(kInitApp, {}, [done](QByteArrayView answer) {
    auto r = decodeAnswer<Unit, NoError>(answer);
    if (r) {
      done.complete(Unit{});
    } else {
      done.complete(std::unexpected(asLoadError(r.error())));
    }
  });
  if (refused) done.complete(std::unexpected(CallError<CoreLoadError>(*refused)));
  return done;
}

}  // namespace orlind::app::bridge
