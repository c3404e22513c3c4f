/* The call interface through its real ABI, from C, as the app meets it: the
 * library is loaded by name, nothing of the core is included, arguments are
 * written into buffers from the core's allocator and answers arrive through a
 * registered posting function.
 *
 *   harness product <library>   the product library: fingerprint, synchronous
 *                               bodies, unbuilt functions, exact consumption
 *   harness probe <library>     the probe library (test bodies that fail, count,
 *                               block and create handles): failures, handles,
 *                               counts under concurrency, shutdown
 *   harness one-worker <library>  run with one processor: a failing body leaves
 *                               its worker alive for the next task
 *
 * Waits are bounded waits on events; nothing sleeps for timing. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* ---- the ABI, declared here as the app declares it ---- */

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
} SyncResult;
typedef struct {
  int32_t version;
} RuntimeApi;

static void (*core_dispatch)(int32_t, int64_t, uint8_t*, int32_t, int32_t);
static SyncResult (*core_dispatch_sync)(int32_t, uint8_t*, int32_t, int32_t);
static int32_t (*core_content_hash)(void);
static uint8_t* (*core_buffer_new)(int32_t);
static uint8_t* (*core_buffer_resize)(uint8_t*, int32_t, int32_t);
static void (*core_buffer_free)(uint8_t*, int32_t);
static void (*core_answer_free)(uint8_t*, int32_t);
static void (*core_register_post_function)(PostFn);
static int (*core_init_runtime_api)(const RuntimeApi*);
static void (*(*core_shutdown_callback)(void))(void);
static void (*retain_recorder)(uint64_t);
static void (*release_recorder)(uint64_t);
static void (*retain_messenger)(uint64_t);
/* probe library only */
static int (*probe_runs)(void);
static int (*probe_recorders_alive)(void);
static int (*probe_wait_idle)(int);
static int (*probe_wait_at_gate)(int, int);
static void (*probe_open_gate)(void);
static void (*probe_close_gate)(void);

static int failures = 0;
#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                        \
    }                                                                    \
  } while (0)

static void* need(void* lib, const char* name) {
  void* p = dlsym(lib, name);
  if (!p) {
    fprintf(stderr, "missing symbol %s\n", name);
    exit(2);
  }
  return p;
}

/* ---- answers posted to ports ---- */

#define MAX_FRAMES 4096
typedef struct {
  int64_t port;
  uint8_t* bytes;
  int32_t length;
} Frame;
static pthread_mutex_t frames_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t frames_changed = PTHREAD_COND_INITIALIZER;
static Frame frames[MAX_FRAMES];
static int frame_count = 0;
static int posts = 0;

/* Every frame's bytes, freed when the suite ends. */
#define MAX_KEPT 16384
static void* kept[MAX_KEPT];
static int kept_count = 0;
static pthread_mutex_t kept_lock = PTHREAD_MUTEX_INITIALIZER;
static void* keep(void* p) {
  pthread_mutex_lock(&kept_lock);
  if (kept_count < MAX_KEPT) kept[kept_count++] = p;
  pthread_mutex_unlock(&kept_lock);
  return p;
}
static void free_kept(void) {
  for (int i = 0; i < kept_count; ++i) free(kept[i]);
  kept_count = 0;
}

static bool post(int64_t port, ByteMessage* m) {
  uint8_t* bytes = keep(malloc((size_t)m->length + 1));
  memcpy(bytes, m->data, (size_t)m->length);
  m->release(m->peer); /* the receiver frees the core's buffer through its callback */
  pthread_mutex_lock(&frames_lock);
  if (frame_count < MAX_FRAMES) frames[frame_count++] = (Frame){port, bytes, m->length};
  ++posts;
  pthread_cond_broadcast(&frames_changed);
  pthread_mutex_unlock(&frames_lock);
  return true;
}

/* The frame posted to `port`, waiting at most 10 s; length -1 when none came. */
static Frame take_frame(int64_t port) {
  struct timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 10;
  Frame out = {port, NULL, -1};
  pthread_mutex_lock(&frames_lock);
  for (;;) {
    for (int i = 0; i < frame_count; ++i) {
      if (frames[i].port == port) {
        out = frames[i];
        frames[i] = frames[--frame_count];
        pthread_mutex_unlock(&frames_lock);
        return out;
      }
    }
    if (pthread_cond_timedwait(&frames_changed, &frames_lock, &deadline) == ETIMEDOUT) break;
  }
  pthread_mutex_unlock(&frames_lock);
  return out;
}

/* ---- argument buffers ---- */

typedef struct {
  uint8_t* data;
  int32_t length;
  int32_t capacity;
} Args;

static Args args_new(void) {
  Args a = {core_buffer_new(16), 0, 16};
  return a;
}
static void put(Args* a, const void* bytes, int32_t n) {
  if (a->length + n > a->capacity) {
    int32_t grown = (a->length + n) * 2;
    a->data = core_buffer_resize(a->data, a->capacity, grown);
    a->capacity = grown;
  }
  memcpy(a->data + a->length, bytes, (size_t)n);
  a->length += n;
}
static void put_u8(Args* a, uint8_t v) { put(a, &v, 1); }
static void put_i32(Args* a, int32_t v) { put(a, &v, 4); }
static void put_u64(Args* a, uint64_t v) { put(a, &v, 8); }
static void put_text(Args* a, const char* s) {
  put_i32(a, (int32_t)strlen(s));
  put(a, s, (int32_t)strlen(s));
}

static int64_t next_port = 100;

static Frame call(int32_t id, Args a) {
  int64_t port = next_port++;
  core_dispatch(id, port, a.data, a.capacity, a.length);
  return take_frame(port);
}
static Frame call_sync(int32_t id, Args a) {
  SyncResult r = core_dispatch_sync(id, a.data, a.capacity, a.length);
  Frame f = {0, keep(malloc((size_t)r.length + 1)), r.length};
  if (r.length > 0) memcpy(f.bytes, r.data, (size_t)r.length);
  core_answer_free(r.data, r.length);
  return f;
}

/* A panic frame whose text contains `part`. */
static bool is_panic(Frame f, const char* part) {
  if (f.length < 5 || f.bytes[0] != 3) return false;
  int32_t n;
  memcpy(&n, f.bytes + 1, 4);
  if (n != f.length - 5) return false;
  char* text = strndup((const char*)f.bytes + 5, (size_t)n);
  bool found = strstr(text, part) != NULL;
  if (!found) fprintf(stderr, "panic text: %s\n", text);
  free(text);
  return found;
}
/* A panic frame whose text does not contain `part` anywhere. */
static bool is_panic_without(Frame f, const char* part) {
  if (f.length < 5 || f.bytes[0] != 3) return false;
  char* text = strndup((const char*)f.bytes + 5, (size_t)f.length - 5);
  bool found = strstr(text, part) != NULL;
  if (found) fprintf(stderr, "panic text quotes an argument: %s\n", text);
  free(text);
  return !found;
}
static bool is_success(Frame f, const uint8_t* value, int32_t n) {
  return f.length == n + 1 && f.bytes[0] == 0 && (n == 0 || memcmp(f.bytes + 1, value, (size_t)n) == 0);
}
static bool is_bool(Frame f, bool v) {
  uint8_t b = v ? 1 : 0;
  return is_success(f, &b, 1);
}
static int64_t success_i64(Frame f) {
  int64_t v = -1;
  if (f.length == 9 && f.bytes[0] == 0) memcpy(&v, f.bytes + 1, 8);
  return v;
}
/* An error frame of a `MessengerError`, `AccountError` or `LinkError`: kind, retry, message. */
static bool is_kind_error(Frame f, int32_t kind, const char* message) {
  int32_t k, retry, n;
  if (f.length < 13 || f.bytes[0] != 1) return false;
  memcpy(&k, f.bytes + 1, 4);
  memcpy(&retry, f.bytes + 5, 4);
  memcpy(&n, f.bytes + 9, 4);
  return k == kind && retry == 0 && n == (int32_t)strlen(message) && 13 + n <= f.length &&
         memcmp(f.bytes + 13, message, (size_t)n) == 0;
}

static void load(const char* name, bool probe) {
  void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "cannot load %s: %s\n", name, dlerror());
    exit(2);
  }
  *(void**)&core_dispatch = need(lib, "core_dispatch");
  *(void**)&core_dispatch_sync = need(lib, "core_dispatch_sync");
  *(void**)&core_content_hash = need(lib, "core_content_hash");
  *(void**)&core_buffer_new = need(lib, "core_buffer_new");
  *(void**)&core_buffer_resize = need(lib, "core_buffer_resize");
  *(void**)&core_buffer_free = need(lib, "core_buffer_free");
  *(void**)&core_answer_free = need(lib, "core_answer_free");
  *(void**)&core_register_post_function = need(lib, "core_register_post_function");
  *(void**)&core_init_runtime_api = need(lib, "core_init_runtime_api");
  *(void**)&core_shutdown_callback = need(lib, "core_shutdown_callback");
  *(void**)&retain_recorder = need(lib, "core_handle_retain_VoiceNoteRecorder");
  *(void**)&release_recorder = need(lib, "core_handle_release_VoiceNoteRecorder");
  *(void**)&retain_messenger = need(lib, "core_handle_retain_Messenger");
  if (probe) {
    *(void**)&probe_runs = need(lib, "orlind_probe_runs");
    *(void**)&probe_recorders_alive = need(lib, "orlind_probe_recorders_alive");
    *(void**)&probe_wait_idle = need(lib, "orlind_probe_wait_idle");
    *(void**)&probe_wait_at_gate = need(lib, "orlind_probe_wait_at_gate");
    *(void**)&probe_open_gate = need(lib, "orlind_probe_open_gate");
    *(void**)&probe_close_gate = need(lib, "orlind_probe_close_gate");
  }
}

/* The app's start sequence; answers the shutdown callback. */
static void (*start(void))(void) {
  CHECK(core_content_hash() == 1826349071);
  core_register_post_function(&post);
  RuntimeApi api = {1};
  CHECK(core_init_runtime_api(&api) == 0);
  RuntimeApi other = {2};
  CHECK(core_init_runtime_api(&other) != 0);
  void (*shutdown)(void) = core_shutdown_callback();
  Frame init = call(199, args_new());
  CHECK(is_success(init, NULL, 0));
  return shutdown;
}

/* A programming error of the app, in a child process: true when it stopped the
 * process (strict builds), false when the process carried on. */
static bool stops_process(void (*fault)(void)) {
  pid_t child = fork();
  if (child == 0) {
    signal(SIGABRT, SIG_DFL);
    fault();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
}
static void fault_unknown_id(void) { core_dispatch(229, 1, NULL, 0, 0); }
static void fault_sync_id_to_dispatch(void) { core_dispatch(224, 1, NULL, 0, 0); }
static void fault_pool_id_to_sync(void) {
  SyncResult r = core_dispatch_sync(199, NULL, 0, 0);
  core_answer_free(r.data, r.length);
}
static void fault_retain_unknown(void) { retain_messenger(999); }

/* ---- suites ---- */

static void product_suite(void) {
  /* Programming errors of the app, checked in children forked before any core
   * thread exists: strict builds stop the process, others carry on. */
  bool strict = ORLIND_FFI_STRICT;
  CHECK(stops_process(fault_unknown_id) == strict);
  CHECK(stops_process(fault_sync_id_to_dispatch) == strict);
  CHECK(stops_process(fault_pool_id_to_sync) == strict);
  CHECK(stops_process(fault_retain_unknown) == strict);

  start();

  /* synchronous bodies */
  struct {
    const char* chat;
    bool group;
  } chats[] = {{"g", false}, {"G:x", false}, {"g:", true}, {"g:0123", true}, {"", false}};
  for (size_t i = 0; i < sizeof chats / sizeof chats[0]; ++i) {
    Args a = args_new();
    put_text(&a, chats[i].chat);
    CHECK(is_bool(call_sync(201, a), chats[i].group));
  }
  struct {
    const char* pin;
    bool valid;
  } pins[] = {{"0000", true},          {"123456789012", true}, {"123", false},
              {"1234567890123", false}, {"12a4", false},        {"\xd9\xa0\xd9\xa1\xd9\xa2\xd9\xa3", false}};
  for (size_t i = 0; i < sizeof pins / sizeof pins[0]; ++i) {
    Args a = args_new();
    put_text(&a, pins[i].pin);
    CHECK(is_bool(call_sync(203, a), pins[i].valid));
  }
  Args rate = args_new();
  put_i32(&rate, 2);
  uint8_t r16000[4] = {0x80, 0x3e, 0, 0};
  CHECK(is_success(call_sync(224, rate), r16000, 4));
  Args bad_rate = args_new();
  put_i32(&bad_rate, 4);
  CHECK(is_panic(call_sync(224, bad_rate), "Invalid variant for VoiceNoteQuality: 4"));
  uint8_t version[] = {5, 0, 0, 0, '0', '.', '1', '.', '0'};
  CHECK(is_success(call_sync(187, args_new()), version, sizeof version));
  Frame audio = call_sync(156, args_new());
  CHECK(audio.length > 5 && audio.bytes[0] == 0 && memcmp(audio.bytes + 5, "orlind-audio 0.1.0 (", 20) == 0 &&
        audio.bytes[audio.length - 1] == ')');
  Frame prf = call_sync(169, args_new());
  CHECK(prf.length == 1 + 4 + 21 && prf.bytes[0] == 0);

  struct {
    const char* json;
    bool taken;
  } hints[] = {{"   ", true}, {"[]", true}, {"{}", false}, {"[] x", false}, {"[{\"url\":\"https://a.example\"}]", true}};
  for (size_t i = 0; i < sizeof hints / sizeof hints[0]; ++i) {
    Args a = args_new();
    put_text(&a, hints[i].json);
    CHECK(is_bool(call_sync(222, a), hints[i].taken));
  }

  /* exact consumption: one byte more is a panic; bytes past the length are not arguments */
  Args extra = args_new();
  put_u8(&extra, 0);
  CHECK(is_panic(call_sync(187, extra), "not consumed exactly (length 1, position 0)"));
  Args trailing = args_new();
  put_text(&trailing, "g:");
  memset(trailing.data + trailing.length, 0xff, (size_t)(trailing.capacity - trailing.length));
  CHECK(is_bool(call_sync(201, trailing), true));
  Args short_text = args_new();
  put_i32(&short_text, 40);  /* promises 40 bytes, carries none */
  CHECK(is_panic(call_sync(201, short_text), "unexpected end of data"));
  Args not_utf8 = args_new();
  put_text(&not_utf8, "g:\xc3");
  CHECK(is_panic(call_sync(201, not_utf8), "invalid utf-8"));
  CHECK(is_panic(call_sync(201, (Args){NULL, 8, 0}), "malformed argument buffer"));

  /* a malformed configuration: the panic text quotes none of its secrets */
  Args leaky = args_new();
  for (int i = 0; i < 3; ++i) put_i32(&leaky, 0);
  put_text(&leaky, "user");
  put_i32(&leaky, 1);
  put_text(&leaky, "token-SECRET-\xff"); /* device token, not UTF-8 */
  CHECK(is_panic_without(call(77, leaky), "SECRET"));

  /* a configuration without a store key is refused before anything is made */
  Args config = args_new();
  for (int i = 0; i < 3; ++i) put_i32(&config, 0); /* data_dir, server_url, fallback_urls */
  put_i32(&config, 0);                               /* user_id */
  put_i32(&config, 1);                               /* device_id */
  for (int i = 0; i < 5; ++i) put_i32(&config, 0); /* token, key, phone, signing key, version */
  CHECK(is_kind_error(call(77, config), 7, "invalid argument: store_key must be 32 bytes"));
  Args self_test = args_new();
  put_text(&self_test, "x");
  static const uint8_t sealed_and_opened[] = {1, 0, 0, 0, 'x'}; /* the same text back */
  CHECK(is_success(call(188, self_test), sealed_and_opened, sizeof sealed_and_opened));
  Args link = args_new();
  put_i32(&link, 0); /* no base URL: nothing to ask, answered as a network failure */
  put_i32(&link, 0);
  CHECK(is_kind_error(call(204, link), 0, "network error: bad url: unsupported scheme"));
  Args manifest = args_new();
  put_i32(&manifest, 0);
  /* no base URL: no manifest, answered at once as an absent text */
  static const uint8_t absent[] = {0};
  CHECK(is_success(call(194, manifest), absent, 1));
  Args matches = args_new();
  put_i32(&matches, 0);
  put_text(&matches, "u");
  CHECK(is_bool(call_sync(165, matches), 0)); /* an empty key is no root key of anyone */

  /* an account call with no usable base URL answers its typed error, kind network */
  Args code = args_new();
  put_text(&code, "");
  put_i32(&code, 0);
  put_text(&code, "+15550100");
  put_u8(&code, 0);
  put_text(&code, "en");
  Frame code_answer = call(217, code);
  int32_t code_kind = -1;
  if (code_answer.length >= 13 && code_answer.bytes[0] == 1) memcpy(&code_kind, code_answer.bytes + 1, 4);
  CHECK(code_kind == 5);

  /* a handle id that was never issued: a panic answer, the body does not run */
  Args ghost = args_new();
  put_u64(&ghost, 77);
  CHECK(is_panic(call_sync(57, ghost), "no live handle with id 77"));
  Args ghost_pool = args_new();
  put_u64(&ghost_pool, 77);
  CHECK(is_panic(call(27 /* delete_chat */, ghost_pool), "no live handle with id 77"));

  /* programming errors of the app, in a release build */
  if (!strict) {
    CHECK(is_panic(call(229, args_new()), "function id 229 is not a function of core_dispatch"));
    CHECK(is_panic(call_sync(199, args_new()), "function id 199 is not a function of core_dispatch_sync"));
  }
  core_buffer_free(core_buffer_new(8), 8);
}

static uint64_t new_recorder(void) {
  Args a = args_new();
  put_i32(&a, 48000);
  put_i32(&a, 16000);
  put_i32(&a, 1);
  Frame f = call_sync(148, a);
  uint64_t id = 0;
  int32_t hint = 0;
  CHECK(f.length == 13 && f.bytes[0] == 0);
  if (f.length == 13) {
    memcpy(&id, f.bytes + 1, 8);
    memcpy(&hint, f.bytes + 9, 4);
  }
  CHECK(hint > 0);
  return id;
}
/* The pool's count of the recorder (the call's own reference included). */
static int64_t recorder_refs(uint64_t id) {
  retain_recorder(id);
  Args a = args_new();
  put_u64(&a, id);
  return success_i64(call_sync(146, a));
}
static void finish_async(uint64_t id, int64_t port, const char* op) {
  retain_recorder(id);
  Args a = args_new();
  put_u64(&a, id);
  put_text(&a, op);
  core_dispatch(147, port, a.data, a.capacity, a.length);
}

static uint64_t shared_id;
static void* churn(void* arg) {
  (void)arg;
  for (int i = 0; i < 2000; ++i) {
    retain_recorder(shared_id);
    release_recorder(shared_id);
  }
  return NULL;
}

static int usable_processors(void) {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

static void probe_suite(void) {
  void (*shutdown)(void) = start();

  /* a failure in a body is a panic answer whose text names the failure */
  Args fail = args_new();
  put_text(&fail, "fail");
  put_i32(&fail, 0);
  put_i32(&fail, 0);
  put_i32(&fail, 0);
  put_u8(&fail, 0);
  CHECK(is_panic(call(189, fail), "probe failure in a body"));

  /* one byte more than the arguments: a panic answer and no run */
  Args extra = args_new();
  put_text(&extra, "count");
  put_i32(&extra, 0);
  put_i32(&extra, 0);
  put_i32(&extra, 0);
  put_u8(&extra, 0);
  put_u8(&extra, 0);
  CHECK(is_panic(call(189, extra), "not consumed exactly"));
  Args bad_enum = args_new();
  put_text(&bad_enum, "count");
  put_i32(&bad_enum, 0);
  put_i32(&bad_enum, 0);
  put_i32(&bad_enum, 4);
  put_u8(&bad_enum, 0);
  CHECK(is_panic(call(189, bad_enum), "Invalid variant for VoiceEnhance: 4"));
  CHECK(probe_wait_idle(10000) == 1);
  CHECK(probe_runs() == 0);
  Args count = args_new();
  put_text(&count, "count");
  put_i32(&count, 0);
  put_i32(&count, 0);
  put_i32(&count, 0);
  put_u8(&count, 0);
  CHECK(success_i64(call(189, count)) == 1);

  /* handles: ids per type from 1; the count is the app's references plus the calls' */
  uint64_t first = new_recorder();
  uint64_t second = new_recorder();
  CHECK(first == 1 && second == 2);
  CHECK(recorder_refs(first) == 2);

  /* only the handle is right; one byte more fails the call and gives its reference back */
  retain_recorder(first);
  Args handle_and_more = args_new();
  put_u64(&handle_and_more, first);
  put_u8(&handle_and_more, 0);
  CHECK(is_panic(call_sync(146, handle_and_more), "not consumed exactly (length 9, position 8)"));
  CHECK(recorder_refs(first) == 2);

  /* ten concurrent calls on one handle */
  probe_close_gate();
  for (int i = 0; i < 10; ++i) finish_async(first, 1000 + i, "wait");
  int running = usable_processors() < 10 ? usable_processors() : 10;
  CHECK(probe_wait_at_gate(running, 10000) == 1);
  CHECK(recorder_refs(first) == 12); /* the app's, ten calls', this one's */
  probe_open_gate();
  for (int i = 0; i < 10; ++i) {
    Frame f = take_frame(1000 + i);
    CHECK(f.length > 1 && f.bytes[0] == 0);
  }
  CHECK(probe_wait_idle(10000) == 1);
  CHECK(recorder_refs(first) == 2);

  /* retains and releases from many threads */
  shared_id = first;
  pthread_t threads[8];
  for (int i = 0; i < 8; ++i) pthread_create(&threads[i], NULL, churn, NULL);
  for (int i = 0; i < 8; ++i) pthread_join(threads[i], NULL);
  CHECK(recorder_refs(first) == 2);

  /* released while a call runs: the call finishes, then the object goes and the id is dead */
  probe_close_gate();
  CHECK(probe_recorders_alive() == 2);
  finish_async(second, 2000, "wait");
  CHECK(probe_wait_at_gate(1, 10000) == 1);
  release_recorder(second);
  CHECK(probe_recorders_alive() == 2);
  probe_open_gate();
  Frame done = take_frame(2000);
  CHECK(done.length > 1 && done.bytes[0] == 0);
  CHECK(probe_wait_idle(10000) == 1);
  CHECK(probe_recorders_alive() == 1);
  Args dead = args_new();
  put_u64(&dead, second);
  CHECK(is_panic(call_sync(146, dead), "no live handle with id 2"));
  uint64_t third = new_recorder();
  CHECK(third == 3);

  /* after the last shutdown callback calls still run, but nothing is posted */
  shutdown();
  pthread_mutex_lock(&frames_lock);
  int before = posts;
  pthread_mutex_unlock(&frames_lock);
  Args late = args_new();
  put_text(&late, "count");
  put_i32(&late, 0);
  put_i32(&late, 0);
  put_i32(&late, 0);
  put_u8(&late, 0);
  core_dispatch(189, 3000, late.data, late.capacity, late.length);
  CHECK(probe_wait_idle(10000) == 1);
  CHECK(probe_runs() == 2);
  pthread_mutex_lock(&frames_lock);
  int after = posts;
  pthread_mutex_unlock(&frames_lock);
  CHECK(after == before);
  Args group = args_new();
  put_text(&group, "g:");
  CHECK(is_bool(call_sync(201, group), true));
}

static void one_worker_suite(void) {
  start();
  CHECK(usable_processors() == 1);
  Args tid = args_new();
  put_text(&tid, "tid");
  put_i32(&tid, 0);
  put_i32(&tid, 0);
  put_i32(&tid, 0);
  put_u8(&tid, 0);
  Args tid_again = args_new();
  put(&tid_again, tid.data, tid.length);
  Args fail = args_new();
  put_text(&fail, "fail");
  put_i32(&fail, 0);
  put_i32(&fail, 0);
  put_i32(&fail, 0);
  put_u8(&fail, 0);
  int64_t worker = success_i64(call(189, tid));
  CHECK(is_panic(call(189, fail), "probe failure in a body"));
  CHECK(success_i64(call(189, tid_again)) == worker);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: harness product|probe|one-worker <library>\n");
    return 2;
  }
  bool probe = strcmp(argv[1], "product") != 0;
  load(argv[2], probe);
  if (strcmp(argv[1], "product") == 0) {
    product_suite();
  } else if (strcmp(argv[1], "probe") == 0) {
    probe_suite();
  } else {
    one_worker_suite();
  }
  free_kept();
  if (failures) fprintf(stderr, "%d checks failed\n", failures);
  return failures ? 1 : 0;
}
