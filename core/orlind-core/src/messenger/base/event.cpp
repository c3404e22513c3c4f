/*
 * Classifies events by their position in the Event variant, so reordering its alternatives changes
 * the results here.
 */
#include "messenger/base/event.h"

#include <array>

namespace orlind::messenger {

int interface_kind(const Event& event) {
  // A variant added without a number here would still compile and get 0, the number of
  // ConnectionChanged.
  static constexpr std::array<int, std::variant_size_v<Event>> kKinds{
      0, 16, 1, 2, 3, 4, 5, 6, 7, 18, 19, 20, 8, 9, 21, 22, 15, 10, 11, 12, 13, 14, 17};
  return kKinds[event.index()];
}

bool is_data_change(const Event& event) {
  switch (event.index()) {
    case 2: case 3: case 4: case 5: case 7: case 12: case 17: case 20:
      return true;
    default:
      return false;
  }
}

bool is_call_signal(const Event& event) {
  return std::holds_alternative<events::CallSignal>(event) ||
         std::holds_alternative<events::GroupCallSignal>(event);
}

}  // namespace orlind::messenger
