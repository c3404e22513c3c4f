#pragma once

#include <QString>
#include <QtGui/QRgb>
#include <array>
#include <optional>

namespace orlind::app {

// One of the seven accents the person picks from: it seeds the colour scheme
// and colours the person's own bubbles. `id` is what preferences store.
class OrlindAccent {
 public:
  // Declaration order is the order of the accent picker and of the lookup.
  enum Member { coral, teal, blue, violet, rose, amber, green };
  static constexpr int count = 7;

  constexpr OrlindAccent(Member m = teal) : _member(m) {}

  static const std::array<OrlindAccent, count>& values();
  // The first accent whose id equals `id` exactly; teal when absent or unknown.
  static OrlindAccent fromId(const std::optional<QString>& id);
  static OrlindAccent fromId(const QString& id) { return fromId(std::optional<QString>(id)); }

  Member member() const { return _member; }
  QString id() const;
  QRgb seed() const;
  // Own-bubble gradients, top to bottom.
  std::array<QRgb, 2> lightBubble() const;
  std::array<QRgb, 2> darkBubble() const;

  friend bool operator==(OrlindAccent a, OrlindAccent b) { return a._member == b._member; }

 private:
  Member _member;
};

}  // namespace orlind::app
