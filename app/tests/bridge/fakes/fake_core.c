/* A stand-in for the core library with the same entry points, built in four
 * variants: FAKE_WRONG_HASH reports another interface's content hash,
 * FAKE_NO_POST lacks the posting function's entry, FAKE_QUICK answers
 * init_app at once and the crypto self-test (188) with its text (upper-cased
 * in ASCII after fake_set_upper(1)), and the plain build answers init_app only
 * when the test says so, with a panic (fake_answer_init). Functions named fake_* let the
 * test see what the app did to it. */

#include <stdatomic.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

typedef struct {
  const uint8_t* data;
  int32_t length;
  void* peer;
  void (*release)(void* peer);
} ByteMessage;
typedef bool (*PostFn)(int64_t port, ByteMessage* message);
typedef struct {
  uint8_t* data;
  int32_t length;
} SyncAnswer;

static PostFn g_post;
static atomic_int g_dispatched, g_post_registered, g_buffers_live, g_answers_freed, g_released;
static atomic_int g_retained, g_released_handles, g_shutdowns;
static int64_t g_init_port = -1;
static _Atomic int64_t g_last_port = -1;

EXPORT int32_t core_content_hash(void) {
#ifdef FAKE_WRONG_HASH
  return 12345;
#else
  return 1826349071;
#endif
}

#ifndef FAKE_NO_POST
EXPORT void core_register_post_function(PostFn fn) {
  g_post = fn;
  atomic_fetch_add(&g_post_registered, 1);
}
#endif

EXPORT int core_init_runtime_api(const int32_t* api) {
  return api != NULL && *api == 1 ? 0 : -1;
}

static void on_shutdown(void) {
  atomic_fetch_add(&g_shutdowns, 1);
}
EXPORT void (*core_shutdown_callback(void))(void) {
  return &on_shutdown;
}

EXPORT uint8_t* core_buffer_new(int32_t length) {
  atomic_fetch_add(&g_buffers_live, 1);
  return malloc((size_t)(length > 0 ? length : 1));
}
EXPORT uint8_t* core_buffer_resize(uint8_t* data, int32_t old_length, int32_t new_length) {
  (void)old_length;
  return realloc(data, (size_t)new_length);
}
EXPORT void core_buffer_free(uint8_t* data, int32_t length) {
  (void)length;
  atomic_fetch_sub(&g_buffers_live, 1);
  free(data);
}

EXPORT bool fake_post(int64_t port, const uint8_t* bytes, int32_t length);
static atomic_int g_upper;
EXPORT void fake_set_upper(int on) {
  atomic_store(&g_upper, on);
}

EXPORT void core_dispatch(int32_t id, int64_t port, uint8_t* data, int32_t capacity,
                          int32_t length) {
  atomic_fetch_add(&g_dispatched, 1);
  if (id == 199) g_init_port = port;
  atomic_store(&g_last_port, port);
#ifdef FAKE_QUICK
  if (id == 199) {
    static const uint8_t ok[] = {0};
    fake_post(port, ok, 1);
  } else if (id == 188 && length >= 4) {
    uint8_t* answer = malloc((size_t)length + 1);
    answer[0] = 0;
    memcpy(answer + 1, data, (size_t)length);
    for (int32_t i = 5; i <= length && atomic_load(&g_upper); ++i) {
      if (answer[i] >= 'a' && answer[i] <= 'z') answer[i] = (uint8_t)(answer[i] - 'a' + 'A');
    }
    fake_post(port, answer, length + 1);
    free(answer);
  }
#else
  (void)length;
#endif
  core_buffer_free(data, capacity);
}

/* Sync answers: 187 the version "9.9.9"; 900 a panic "boom"; anything else
 * the bytes of its arguments, echoed as the answer. */
EXPORT SyncAnswer core_dispatch_sync(int32_t id, uint8_t* data, int32_t capacity, int32_t length) {
  SyncAnswer a = {NULL, 0};
  if (id == 187) {
    static const uint8_t v[] = {0, 5, 0, 0, 0, '9', '.', '9', '.', '9'};
    a.length = sizeof v;
    a.data = malloc(sizeof v);
    memcpy(a.data, v, sizeof v);
  } else if (id == 900) {
    static const uint8_t p[] = {3, 4, 0, 0, 0, 'b', 'o', 'o', 'm'};
    a.length = sizeof p;
    a.data = malloc(sizeof p);
    memcpy(a.data, p, sizeof p);
  } else {
    a.length = length;
    a.data = malloc((size_t)(length > 0 ? length : 1));
    memcpy(a.data, data, (size_t)length);
  }
  core_buffer_free(data, capacity);
  return a;
}
EXPORT void core_answer_free(uint8_t* data, int32_t length) {
  (void)length;
  atomic_fetch_add(&g_answers_freed, 1);
  free(data);
}

EXPORT void core_handle_retain_Messenger(uint64_t id) {
  (void)id;
  atomic_fetch_add(&g_retained, 1);
}
EXPORT void core_handle_release_Messenger(uint64_t id) {
  (void)id;
  atomic_fetch_add(&g_released_handles, 1);
}

static void release_message(void* peer) {
  atomic_fetch_add(&g_released, 1);
  free(peer);
}

/* Posts `bytes` to `port` as the core would; answers what the posting function did. */
EXPORT bool fake_post(int64_t port, const uint8_t* bytes, int32_t length) {
  if (g_post == NULL) return false;
  uint8_t* copy = malloc((size_t)(length > 0 ? length : 1));
  memcpy(copy, bytes, (size_t)length);
  ByteMessage m = {copy, length, copy, &release_message};
  if (g_post(port, &m)) return true;
  release_message(copy);
  return false;
}
/* The late answer of init_app is a panic, so the initialisation fails after
 * the binding was stored. */
EXPORT bool fake_answer_init(void) {
  static const uint8_t panic[] = {3, 10, 0, 0, 0, 'i', 'n', 'i', 't', ' ', 'b', 'r', 'o', 'k', 'e'};
  return fake_post(g_init_port, panic, sizeof panic);
}

EXPORT int64_t fake_last_port(void) {
  return atomic_load(&g_last_port);
}
EXPORT int fake_dispatched(void) {
  return atomic_load(&g_dispatched);
}
EXPORT int fake_post_registered(void) {
  return atomic_load(&g_post_registered);
}
EXPORT int fake_buffers_live(void) {
  return atomic_load(&g_buffers_live);
}
EXPORT int fake_answers_freed(void) {
  return atomic_load(&g_answers_freed);
}
EXPORT int fake_messages_released(void) {
  return atomic_load(&g_released);
}
EXPORT int fake_handles_retained(void) {
  return atomic_load(&g_retained);
}
EXPORT int fake_handles_released(void) {
  return atomic_load(&g_released_handles);
}
EXPORT int fake_shutdowns(void) {
  return atomic_load(&g_shutdowns);
}
