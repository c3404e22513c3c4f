// Every interface record from bytes: the first byte picks the record, the rest
// is its encoding. A decoded record's encoding decodes and encodes again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "orlind_ffi_gen/wire_types.h"
#include "wire/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using namespace orlind::ffi;
  std::size_t pick = data[0];
  std::size_t index = 0;
  for_each_record([&]<typename R>() {
    if (index++ != pick % record_count) return;
    R value{};
    try {
      wire::Decoder in(data + 1, size - 1, size - 1);
      wire::get(in, value);
      in.end();
    } catch (const wire::DecodeFailure&) {
      return;
    }
    // compared as bytes: a NaN float is not equal to itself
    auto bytes = wire::encoded(value);
    if (wire::encoded(wire::decoded<R>(bytes)) != bytes) __builtin_trap();
  });
  return 0;
}
