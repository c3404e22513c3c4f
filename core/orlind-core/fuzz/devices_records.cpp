// Fuzzes the readers of device data that comes from the store or from other devices: peer
// records, trust records, own-device lists with their names, claim answers and the
// stale-device texts of the service.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "keys.pb.h"
#include "messenger/pipelines/devices/claim_filter.h"
#include "messenger/pipelines/devices/device_sync.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/pipelines/devices/trust.h"
#include "messenger/records/devices/user_record.h"
#include "own_devices.pb.h"
#include "proto/codec.h"

namespace devices = orlind::messenger::devices;
namespace own = orlind::messenger::own_devices;
namespace v1 = orlind::v1;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  // A record that reads must write and read back the same.
  if (auto record = devices::UserRecord::from_bytes(in)) {
    const std::string text = record->to_json();
    auto again = devices::UserRecord::from_bytes(text);
    if (!again || again->to_json() != text) __builtin_trap();
  }
  if (auto trust = devices::parse_trust(in); trust && *trust) {
    if (!devices::parse_trust(devices::trust_json(**trust))) __builtin_trap();
  }
  (void)devices::user_in_device_text(in);

  const std::string name = own::clean_name(in);
  if (name.size() > own::kMaxNameBytes || own::clean_name(name) != name) __builtin_trap();

  if (auto list = orlind::proto::decode<v1::OwnDevices>(in)) {
    (void)own::signing_bytes("u", *list);
    (void)own::well_formed("u", *list);
    for (const auto& d : list->devices()) (void)own::clean_name(d.name());
  }
  if (auto claimed = orlind::proto::decode<v1::KeysClaimed>(in)) {
    const std::uint32_t asked[] = {1, 2, 3};
    auto kept = devices::kept_bundles(*claimed, asked, false, 1);
    if (kept && kept->size() > 32) __builtin_trap();
    (void)devices::kept_bundles(*claimed, {}, true, 1);
  }
  return 0;
}
