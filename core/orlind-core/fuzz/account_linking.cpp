// Feeds arbitrary bytes to the two readers of linking input from outside: the link code a
// device scans and the sealed provision the service hands the new device. Neither may
// crash; a code that reads must give back the same values through its QR text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "account/link_provision.h"
#include "linking.pb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlind;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto code = account::linking::parse_link_code(text); code && code->ik) {
    auto again = account::linking::parse_link_code(account::linking::qr_text(code->id, code->pk, *code->ik));
    if (!again || again->id != code->id || again->pk != code->pk || again->ik != code->ik) std::abort();
  }
  static const crypto::X25519KeyPair session = [] {
    std::array<std::uint8_t, 32> secret{};
    secret.fill(7);
    return *crypto::X25519KeyPair::from_secret(secret);
  }();
  const std::array<std::uint8_t, 16> link_id{};
  (void)account::linking::open_provision(crypto::ByteView(data, size), session, link_id);
  return 0;
}
