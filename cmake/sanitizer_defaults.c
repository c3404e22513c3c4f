/* AddressSanitizer's defaults for every program of the sanitized build, so a bare ctest gets
 * them as well as scripts/test; ASAN_OPTIONS still overrides each one.
 *
 * A freed block waits in the quarantine until 256 MB of others have been freed after it, so a
 * test process keeps nearly every block it ever freed: about 30 MB in one app test, some
 * 300 MB in a program running many. 32 MB still keeps a freed block unused for thousands of
 * allocations, which is where a use-after-free of this code would show. */
const char* __asan_default_options(void) __attribute__((visibility("default"), used));

const char* __asan_default_options(void) {
  return "quarantine_size_mb=32";
}
