#include "design/accents.h"

namespace orlind::app {

namespace {

struct AccentRow {
  const char* id;
  QRgb seed;
  std::array<QRgb, 2> light;
  std::array<QRgb, 2> dark;
};

constexpr AccentRow kRows[OrlindAccent::count] = {
    {"coral", 0xFFE8590C, {0xFFE8590C, 0xFFB83A0A}, {0xFFC2410C, 0xFF9A3412}},
    {"teal", 0xFF0D9488, {0xFF0D9488, 0xFF0F766E}, {0xFF0F766E, 0xFF115E59}},
    {"blue", 0xFF2563EB, {0xFF3B82F6, 0xFF1D4ED8}, {0xFF2563EB, 0xFF1E40AF}},
    {"violet", 0xFF7C3AED, {0xFF8B5CF6, 0xFF6D28D9}, {0xFF7C3AED, 0xFF5B21B6}},
    {"rose", 0xFFE11D48, {0xFFF43F5E, 0xFFBE123C}, {0xFFE11D48, 0xFF9F1239}},
    {"amber", 0xFFD97706, {0xFFD97706, 0xFF9A3412}, {0xFFC2410C, 0xFF7C2D12}},
    {"green", 0xFF16A34A, {0xFF16A34A, 0xFF166534}, {0xFF15803D, 0xFF14532D}},
};

}  // namespace

const std::array<OrlindAccent, OrlindAccent::count>& OrlindAccent::values() {
  static const std::array<OrlindAccent, count> all{coral, teal, blue, violet, rose, amber, green};
  return all;
}

OrlindAccent OrlindAccent::fromId(const std::optional<QString>& id) {
  if (!id) return teal;
  for (const OrlindAccent a : values()) {
    if (a.id() == *id) return a;
  }
  return teal;
}

QString OrlindAccent::id() const {
  return QString::fromLatin1(kRows[_member].id);
}
QRgb OrlindAccent::seed() const {
  return kRows[_member].seed;
}
std::array<QRgb, 2> OrlindAccent::lightBubble() const {
  return kRows[_member].light;
}
std::array<QRgb, 2> OrlindAccent::darkBubble() const {
  return kRows[_member].dark;
}

}  // namespace orlind::app
