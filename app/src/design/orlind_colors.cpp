#include "design/orlind_colors.h"

#include <QList>
#include <algorithm>
#include <cmath>

namespace orlind::app {

uint32_t nameHash(const QString& text, uint32_t multiplier) {
  uint32_t h = 0;
  for (const char32_t c : text.toUcs4()) {
    h = (h * multiplier + static_cast<uint32_t>(c)) & 0x7FFFFFFFu;
  }
  return h;
}

int nameHashIndex(const QString& text, int n, uint32_t multiplier) {
  return n <= 0 ? 0 : static_cast<int>(nameHash(text, multiplier) % static_cast<uint32_t>(n));
}

QRgb withAlphaF(QRgb color, double alpha) {
  const int a = static_cast<int>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255.0));
  return (color & 0x00FFFFFFu) | (static_cast<QRgb>(a) << 24);
}

QRgb lerpColor(QRgb a, QRgb b, double t) {
  auto ch = [t](int x, int y) {
    return std::clamp(static_cast<int>(std::lround(x + (y - x) * t)), 0, 255);
  };
  return qRgba(ch(qRed(a), qRed(b)), ch(qGreen(a), qGreen(b)), ch(qBlue(a), qBlue(b)),
               ch(qAlpha(a), qAlpha(b)));
}

OrlindColors OrlindColors::build(OrlindAccent accent, const ColorScheme& scheme) {
  const bool dark = scheme.isDark();
  OrlindColors c;
  c.accent = accent;
  c.outgoingGradient = dark ? accent.darkBubble() : accent.lightBubble();
  c.onOutgoing = 0xFFFFFFFF;
  c.incomingBubble = dark ? 0xFF344656 : 0xFFFFFFFF;
  c.onIncoming = scheme.onSurface;
  c.serviceBackground = dark ? 0xB3000000 : 0x66000000;
  c.onService = 0xFFFFFFFF;
  c.outgoingRead = 0xFFB8F3FF;
  c.online = 0xFF22C55E;
  c.link = dark ? 0xFF7CC4FF : 0xFF1D6FD1;
  c.outgoingLink = 0xFFFFFFFF;
  c.shadowAlpha = dark ? 0.28 : 0.08;
  c.incomingBorder = dark ? 0xFF4A6070 : 0xFFC9D4DE;
  c.incomingBorderWidth = dark ? 1.2 : 1.0;
  c.callDecline = 0xFFE53935;
  c.callAccept = 0xFF16A34A;
  c.success = dark ? 0xFF4ADE80 : 0xFF16A34A;
  c.warning = dark ? 0xFFFBBF24 : 0xFFD97706;
  c.danger = dark ? 0xFFF87171 : 0xFFDC2626;
  return c;
}

OrlindColors OrlindColors::lerp(const OrlindColors* other, double t) const {
  if (!other) return *this;
  const OrlindColors& o = *other;
  auto real = [t](double a, double b) { return a + (b - a) * t; };
  OrlindColors r = *this;
  // A NaN fraction fails "t < 0.5", so it takes the other accent.
  r.accent = t < 0.5 ? accent : o.accent;
  for (size_t i = 0; i < outgoingGradient.size(); ++i) {
    r.outgoingGradient[i] = lerpColor(outgoingGradient[i], o.outgoingGradient[i], t);
  }
  r.onOutgoing = lerpColor(onOutgoing, o.onOutgoing, t);
  r.incomingBubble = lerpColor(incomingBubble, o.incomingBubble, t);
  r.onIncoming = lerpColor(onIncoming, o.onIncoming, t);
  r.serviceBackground = lerpColor(serviceBackground, o.serviceBackground, t);
  r.onService = lerpColor(onService, o.onService, t);
  r.outgoingRead = lerpColor(outgoingRead, o.outgoingRead, t);
  r.online = lerpColor(online, o.online, t);
  r.link = lerpColor(link, o.link, t);
  r.outgoingLink = lerpColor(outgoingLink, o.outgoingLink, t);
  r.shadowAlpha = real(shadowAlpha, o.shadowAlpha);
  r.incomingBorder = lerpColor(incomingBorder, o.incomingBorder, t);
  r.incomingBorderWidth = real(incomingBorderWidth, o.incomingBorderWidth);
  r.callDecline = lerpColor(callDecline, o.callDecline, t);
  r.callAccept = lerpColor(callAccept, o.callAccept, t);
  r.success = lerpColor(success, o.success, t);
  r.warning = lerpColor(warning, o.warning, t);
  r.danger = lerpColor(danger, o.danger, t);
  return r;
}

BorderSide OrlindColors::bubbleSide(bool highContrast, bool simple) const {
  if (incomingBorderWidth <= 0) return {};
  const double factor = highContrast ? 2.0 : (simple ? 1.35 : 1.0);
  const double alpha = std::clamp(qAlpha(incomingBorder) / 255.0 * factor, 0.0, 1.0);
  const double width = incomingBorderWidth + (highContrast ? 0.6 : (simple ? 0.3 : 0.0));
  return {withAlphaF(incomingBorder, alpha), width};
}

QRgb OrlindColors::senderColor(const QString& name, Brightness brightness) {
  static constexpr QRgb kLight[8] = {0xFFD9480F, 0xFF2B8A3E, 0xFF1971C2, 0xFF9C36B5,
                                     0xFFC2255C, 0xFF0C8599, 0xFFE67700, 0xFF5F3DC4};
  static constexpr QRgb kDark[8] = {0xFFFF8A65, 0xFF69DB7C, 0xFF74C0FC, 0xFFDA77F2,
                                    0xFFF783AC, 0xFF66D9E8, 0xFFFFD43B, 0xFFB197FC};
  const int i = nameHashIndex(name, 8);
  return brightness == Brightness::dark ? kDark[i] : kLight[i];
}

std::vector<BoxShadow> VxElevation::bubble(Brightness brightness) {
  const double alpha = brightness == Brightness::dark ? 0.28 : 0.08;
  return {BoxShadow{withAlphaF(0xFF000000, alpha), QPointF(0, 1), 3, 0}};
}

}  // namespace orlind::app
