#pragma once

#include <QPointF>
#include <QString>
#include <QtGui/QRgb>
#include <array>
#include <cstdint>
#include <vector>

#include "design/accents.h"
#include "design/color_scheme.h"

namespace orlind::app {

// Hash over the Unicode code points of `text`: h = h * multiplier + c, low 31
// bits kept. One name therefore looks the same on every screen and device.
uint32_t nameHash(const QString& text, uint32_t multiplier = 31);
// Index into a palette of `n` entries (never negative).
int nameHashIndex(const QString& text, int n, uint32_t multiplier = 31);

// An alpha given as a fraction, as the byte round(fraction x 255).
QRgb withAlphaF(QRgb color, double alpha);
// Channel-wise linear interpolation of two colours.
QRgb lerpColor(QRgb a, QRgb b, double t);

struct BorderSide {
  QRgb color = 0;
  double width = 0;
  bool none() const { return width <= 0; }
};

// The chat colours that the seeded scheme does not give: bubbles, service
// chips, links, ticks, the online dot, call buttons and the three levels.
// A value: a new theme builds a new one.
struct OrlindColors {
  OrlindAccent accent;
  std::array<QRgb, 2> outgoingGradient{};
  QRgb onOutgoing = 0;
  QRgb incomingBubble = 0;
  QRgb onIncoming = 0;
  QRgb serviceBackground = 0;
  QRgb onService = 0;
  QRgb outgoingRead = 0;
  QRgb online = 0;
  QRgb link = 0;
  QRgb outgoingLink = 0;
  double shadowAlpha = 0;
  QRgb incomingBorder = 0;
  double incomingBorderWidth = 0;
  QRgb callDecline = 0;
  QRgb callAccept = 0;
  QRgb success = 0;
  QRgb warning = 0;
  QRgb danger = 0;

  // The set for the scheme's brightness; `onIncoming` is the scheme's on-surface.
  static OrlindColors build(OrlindAccent accent, const ColorScheme& scheme);
  // Interpolation for animated theme changes; `other` absent gives this set.
  OrlindColors lerp(const OrlindColors* other, double t) const;
  // Border of others' bubbles; own bubbles have none.
  BorderSide bubbleSide(bool highContrast = false, bool simple = false) const;
  // Colour of a sender's name line in group chats; the name is hashed as given.
  static QRgb senderColor(const QString& name, Brightness brightness);
};

struct BoxShadow {
  QRgb color = 0;
  QPointF offset;
  double blurRadius = 0;
  double spreadRadius = 0;
};

// The one shadow that bubbles and cards cast.
struct VxElevation {
  static std::vector<BoxShadow> bubble(Brightness brightness);
};

}  // namespace orlind::app
