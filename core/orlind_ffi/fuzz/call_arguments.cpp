// The argument buffer of any numbered function: the first two bytes pick the
// function, the rest is its buffer. Decoding either succeeds and consumes the
// buffer exactly or fails cleanly; no handle is live, so handle arguments fail.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "orlind_ffi_gen/functions.h"
#include "wire/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  using namespace orlind::ffi;
  int id = 1 + (data[0] | (data[1] << 8)) % 230;
  fn::for_each_function([&]<typename F>() {
    if (F::id != id) return;
    std::optional<F> call;
    try {
      wire::Decoder in(data + 2, size - 2, size - 2);
      call.emplace();
      decode(in, *call);
      in.end();
      if (in.position() != size - 2) __builtin_trap();
    } catch (const wire::DecodeFailure&) {
    }
  });
  return 0;
}
