#include "design/orlind_theme.h"

#include <QVariantHash>
#include <QVariantMap>
#include <algorithm>

namespace orlind::app {

namespace {

QColor color(QRgb c) {
  return QColor::fromRgba(c);
}

QVariantHash schemeValues(const ColorScheme& s) {
  struct Role {
    const char* name;
    QRgb ColorScheme::*member;
  };
  static const Role kRoles[] = {
      {"primary", &ColorScheme::primary},
      {"onPrimary", &ColorScheme::onPrimary},
      {"primaryContainer", &ColorScheme::primaryContainer},
      {"onPrimaryContainer", &ColorScheme::onPrimaryContainer},
      {"inversePrimary", &ColorScheme::inversePrimary},
      {"secondary", &ColorScheme::secondary},
      {"onSecondary", &ColorScheme::onSecondary},
      {"secondaryContainer", &ColorScheme::secondaryContainer},
      {"onSecondaryContainer", &ColorScheme::onSecondaryContainer},
      {"tertiary", &ColorScheme::tertiary},
      {"onTertiary", &ColorScheme::onTertiary},
      {"tertiaryContainer", &ColorScheme::tertiaryContainer},
      {"onTertiaryContainer", &ColorScheme::onTertiaryContainer},
      {"error", &ColorScheme::error},
      {"onError", &ColorScheme::onError},
      {"errorContainer", &ColorScheme::errorContainer},
      {"onErrorContainer", &ColorScheme::onErrorContainer},
      {"surface", &ColorScheme::surface},
      {"onSurface", &ColorScheme::onSurface},
      {"surfaceVariant", &ColorScheme::surfaceVariant},
      {"onSurfaceVariant", &ColorScheme::onSurfaceVariant},
      {"surfaceDim", &ColorScheme::surfaceDim},
      {"surfaceBright", &ColorScheme::surfaceBright},
      {"surfaceContainerLowest", &ColorScheme::surfaceContainerLowest},
      {"surfaceContainerLow", &ColorScheme::surfaceContainerLow},
      {"surfaceContainer", &ColorScheme::surfaceContainer},
      {"surfaceContainerHigh", &ColorScheme::surfaceContainerHigh},
      {"surfaceContainerHighest", &ColorScheme::surfaceContainerHighest},
      {"inverseSurface", &ColorScheme::inverseSurface},
      {"onInverseSurface", &ColorScheme::onInverseSurface},
      {"outline", &ColorScheme::outline},
      {"outlineVariant", &ColorScheme::outlineVariant},
      {"shadow", &ColorScheme::shadow},
      {"scrim", &ColorScheme::scrim},
      {"surfaceTint", &ColorScheme::surfaceTint},
  };
  QVariantHash h;
  for (const Role& r : kRoles) h.insert(QString::fromLatin1(r.name), color(s.*(r.member)));
  return h;
}

QVariantHash chatValues(const OrlindColors& c, bool highContrast, bool simple, Brightness b) {
  QVariantHash h;
  h["accent"] = c.accent.id();
  h["outgoingTop"] = color(c.outgoingGradient[0]);
  h["outgoingBottom"] = color(c.outgoingGradient[1]);
  h["onOutgoing"] = color(c.onOutgoing);
  h["incomingBubble"] = color(c.incomingBubble);
  h["onIncoming"] = color(c.onIncoming);
  h["serviceBackground"] = color(c.serviceBackground);
  h["onService"] = color(c.onService);
  h["outgoingRead"] = color(c.outgoingRead);
  h["online"] = color(c.online);
  h["link"] = color(c.link);
  h["outgoingLink"] = color(c.outgoingLink);
  h["shadowAlpha"] = c.shadowAlpha;
  h["incomingBorder"] = color(c.incomingBorder);
  h["incomingBorderWidth"] = c.incomingBorderWidth;
  h["callDecline"] = color(c.callDecline);
  h["callAccept"] = color(c.callAccept);
  h["success"] = color(c.success);
  h["warning"] = color(c.warning);
  h["danger"] = color(c.danger);
  const BorderSide side = c.bubbleSide(highContrast, simple);
  h["bubbleBorderColor"] = color(side.color);
  h["bubbleBorderWidth"] = side.none() ? 0.0 : side.width;
  const BoxShadow shadow = VxElevation::bubble(b).front();
  h["bubbleShadowColor"] = color(shadow.color);
  h["bubbleShadowOffsetY"] = shadow.offset.y();
  h["bubbleShadowBlur"] = shadow.blurRadius;
  return h;
}

void putStyle(QVariantHash& h, const QString& key, const TextStyle& s) {
  h[key] = s.font();
  h[key + "LineHeight"] = s.lineHeightPx();
}

QVariantHash tokenValues(const OrlindThemeData& t) {
  const ComponentTokens& k = t.tokens;
  QVariantHash h;
  h["scaffoldBackground"] = color(k.scaffoldBackground);
  h["hoverColor"] = color(k.hoverColor);
  h["visualDensity"] = k.visualDensity;
  h["appBarBackground"] = color(k.appBarBackground);
  h["appBarForeground"] = color(k.appBarForeground);
  h["appBarHeight"] = k.appBarHeight;
  putStyle(h, "appBarTitle", k.appBarTitle);
  h["appBarTitleColor"] = color(k.appBarTitleColor);
  h["appBarLineColor"] = color(k.appBarLineColor);
  h["appBarLineWidth"] = k.appBarLineWidth;
  h["buttonMinWidth"] = k.buttonMinWidth;
  h["buttonHeight"] = k.buttonHeight;
  putStyle(h, "buttonText", k.buttonText);
  h["buttonPaddingH"] = k.buttonPaddingH;
  h["textButtonPaddingH"] = k.textButtonPaddingH;
  h["textButtonHeight"] = k.textButtonHeight;
  h["outlinedButtonSide"] = color(k.outlinedButtonSide);
  h["iconButtonHover"] = color(k.iconButtonHover);
  h["iconButtonSize"] = k.iconButtonSize;
  h["listTileRadius"] = k.listTileRadius;
  h["listTileSelectedColor"] = color(k.listTileSelectedColor);
  h["listTileIconColor"] = color(k.listTileIconColor);
  putStyle(h, "listTileTitle", k.listTileTitle);
  h["listTileTitleColor"] = color(k.listTileTitleColor);
  h["listTileSelectedTileColor"] = color(k.listTileSelectedTileColor);
  h["listTileMinVerticalPadding"] = k.listTileMinVerticalPadding;
  h["listTilePaddingH"] = k.listTilePaddingH;
  h["bottomBarHeight"] = k.bottomBarHeight;
  h["bottomBarBackground"] = color(k.bottomBarBackground);
  h["navIndicator"] = color(k.navIndicator);
  h["railBackground"] = color(k.railBackground);
  putStyle(h, "railLabel", k.railLabel);
  h["railLabelColor"] = color(k.railLabelColor);
  putStyle(h, "railSelectedLabel", k.railSelectedLabel);
  h["railSelectedLabelColor"] = color(k.railSelectedLabelColor);
  h["railSelectedIcon"] = color(k.railSelectedIcon);
  h["badgeBackground"] = color(k.badgeBackground);
  h["badgeText"] = color(k.badgeText);
  putStyle(h, "badgeLabel", k.badgeLabel);
  h["badgePaddingH"] = k.badgePaddingH;
  h["textFieldFill"] = color(k.textFieldFill);
  h["textFieldPaddingH"] = k.textFieldPaddingH;
  h["textFieldPaddingV"] = k.textFieldPaddingV;
  h["textFieldRadius"] = k.textFieldRadius;
  h["textFieldFocusedWidth"] = k.textFieldFocusedWidth;
  h["textFieldFocusedColor"] = color(k.textFieldFocusedColor);
  h["cardColor"] = color(k.cardColor);
  h["cardMarginH"] = k.cardMarginH;
  h["cardMarginV"] = k.cardMarginV;
  h["cardRadius"] = k.cardRadius;
  h["dialogBackground"] = color(k.dialogBackground);
  h["dialogRadius"] = k.dialogRadius;
  putStyle(h, "dialogTitle", k.dialogTitle);
  h["dialogTitleColor"] = color(k.dialogTitleColor);
  h["sheetBackground"] = color(k.sheetBackground);
  h["sheetRadius"] = k.sheetRadius;
  h["sheetDragHandle"] = k.sheetDragHandle;
  h["popupMenuColor"] = color(k.popupMenuColor);
  h["popupMenuRadius"] = k.popupMenuRadius;
  h["popupMenuElevation"] = k.popupMenuElevation;
  putStyle(h, "popupMenuText", k.popupMenuText);
  h["menuRadius"] = k.menuRadius;
  h["snackBarRadius"] = k.snackBarRadius;
  h["snackBarInsetLeft"] = k.snackBarInset.left;
  h["snackBarInsetTop"] = k.snackBarInset.top;
  h["snackBarInsetRight"] = k.snackBarInset.right;
  h["snackBarInsetBottom"] = k.snackBarInset.bottom;
  h["tooltipRadius"] = k.tooltipRadius;
  h["tooltipBackground"] = color(k.tooltipBackground);
  h["tooltipText"] = color(k.tooltipText);
  putStyle(h, "tooltipTextStyle", k.tooltipTextStyle);
  h["tooltipWaitMs"] = k.tooltipWaitMs;
  h["segmentSelected"] = color(k.segmentSelected);
  h["switchThumbIconSize"] = k.switchThumbIconSize;
  h["dividerColor"] = color(k.dividerColor);
  h["dividerThickness"] = k.dividerThickness;
  h["dividerSpace"] = k.dividerSpace;
  h["fabBackground"] = color(k.fabBackground);
  h["fabForeground"] = color(k.fabForeground);
  h["fabRadius"] = k.fabRadius;
  h["pageTransition"] = k.pageTransition;
  const TextStyle message = messageTextStyle(t, t.simple);
  putStyle(h, "messageText", message);
  const ButtonStyle onboarding = onboardingButtonStyle(t);
  h["onboardingButtonHeight"] = onboarding.minHeight;
  putStyle(h, "onboardingButtonText", onboarding.text);
  // Service chips: large / normal follow simple mode.
  h["serviceChipPaddingH"] = t.simple ? 14.0 : 10.0;
  h["serviceChipPaddingV"] = t.simple ? 6.0 : 4.0;
  h["serviceChipIconSize"] = t.simple ? 18.0 : 14.0;
  TextStyle chip = t.text[TextTheme::labelMedium].withSize(t.simple ? 15 : 12.5).withWeight(600);
  chip.height = 1.3;
  putStyle(h, "serviceChipText", chip);
  return h;
}

// The colour entries of `to` at fraction t of the way from those of `from`; other
// entries (sizes, fonts) are left out, they switch at once.
QVariantHash blendColours(const QVariantHash& from, const QVariantHash& to, double t) {
  QVariantHash mixed;
  for (auto it = to.begin(); it != to.end(); ++it) {
    if (it.value().typeId() != QMetaType::QColor) continue;
    const QRgb x = from.value(it.key()).value<QColor>().rgba();
    const QRgb y = it.value().value<QColor>().rgba();
    mixed.insert(it.key(), color(lerpColor(x, y, t)));
  }
  return mixed;
}

}  // namespace

OrlindTheme::OrlindTheme(QObject* parent)
    : QObject(parent),
      _scheme(new QQmlPropertyMap(this)),
      _chat(new QQmlPropertyMap(this)),
      _text(new QQmlPropertyMap(this)),
      _lineHeight(new QQmlPropertyMap(this)),
      _tokens(new QQmlPropertyMap(this)),
      _blend(new QVariantAnimation(this)),
      _accents(new RecordList<OrlindAccent>(
          {{"id", [](const OrlindAccent& a) { return a.id(); }},
           {"seed", [](const OrlindAccent& a) { return color(a.seed()); }},
           {"lightTop", [](const OrlindAccent& a) { return color(a.lightBubble()[0]); }},
           {"lightBottom", [](const OrlindAccent& a) { return color(a.lightBubble()[1]); }},
           {"darkTop", [](const OrlindAccent& a) { return color(a.darkBubble()[0]); }},
           {"darkBottom", [](const OrlindAccent& a) { return color(a.darkBubble()[1]); }}},
          std::vector<OrlindAccent>(OrlindAccent::values().begin(), OrlindAccent::values().end()),
          this)) {
  _blend->setStartValue(0.0);
  _blend->setEndValue(1.0);
  _blend->setEasingCurve(QEasingCurve::Linear);
  rebuild();
}

void OrlindTheme::setTransitionMs(int ms) {
  ms = std::max(0, ms);
  if (ms == _transitionMs) return;
  _transitionMs = ms;
  emit transitionMsChanged();
}

void OrlindTheme::setDark(bool dark) {
  if (dark == _dark) return;
  _dark = dark;
  if (_transitionMs <= 0) {
    _blend->stop();
    publish();
    emit darkChanged();
    return;
  }
  // Sizes and fonts switch at once; the colours blend from the other theme.
  const OrlindThemeData from = dark ? _light : _darkTheme;
  _blend->stop();
  _blend->disconnect(this);
  publish();
  publishBlend(from, 0.0);
  connect(_blend, &QVariantAnimation::valueChanged, this,
          [this, from](const QVariant& v) { publishBlend(from, v.toDouble()); });
  _blend->setDuration(_transitionMs);
  _blend->start();
  emit darkChanged();
}

void OrlindTheme::setAccentId(const QString& id) {
  const OrlindAccent a = OrlindAccent::fromId(id);
  if (a == _accent) return;
  _accent = a;
  rebuild();
  emit accentIdChanged();
}

void OrlindTheme::setSimpleMode(bool simple) {
  if (simple == _simple) return;
  _simple = simple;
  rebuild();
  emit simpleModeChanged();
}

void OrlindTheme::setHighContrast(bool on) {
  if (on == _highContrast) return;
  _highContrast = on;
  publish();
  emit highContrastChanged();
}

QColor OrlindTheme::senderColor(const QString& name, bool dark) const {
  return color(OrlindColors::senderColor(name, dark ? Brightness::dark : Brightness::light));
}

void OrlindTheme::rebuild() {
  _light = buildOrlindTheme(Brightness::light, _accent, _simple);
  _darkTheme = buildOrlindTheme(Brightness::dark, _accent, _simple);
  publish();
}

void OrlindTheme::publishBlend(const OrlindThemeData& from, double t) {
  const OrlindThemeData& to = current();
  _scheme->insert(blendColours(schemeValues(from.scheme), schemeValues(to.scheme), t));
  // The component colours (bars, sheets, page backgrounds) move with the scheme, so no
  // surface shows the new theme while the one beside it still shows the old.
  _tokens->insert(blendColours(tokenValues(from), tokenValues(to), t));
  const OrlindColors fromColors = orlindColorsOf(from);
  const OrlindColors toColors = orlindColorsOf(to);
  _chat->insert(chatValues(fromColors.lerp(&toColors, t), _highContrast, _simple,
                           t < 0.5 ? from.brightness : to.brightness));
}

void OrlindTheme::publish() {
  // Any change but a blend step ends a running blend on the final values.
  _blend->stop();
  const OrlindThemeData& t = current();
  _scheme->insert(schemeValues(t.scheme));
  _chat->insert(chatValues(orlindColorsOf(t), _highContrast, _simple, t.brightness));
  QVariantHash text, lines;
  for (int i = 0; i < TextTheme::count; ++i) {
    const auto role = static_cast<TextTheme::Role>(i);
    text.insert(TextTheme::roleName(role), t.text[role].font());
    lines.insert(TextTheme::roleName(role), t.text[role].lineHeightPx());
  }
  _text->insert(text);
  _lineHeight->insert(lines);
  _tokens->insert(tokenValues(t));
}

}  // namespace orlind::app
