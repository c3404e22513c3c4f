/*
 * Turns a handful of inputs into the values that five group objects expose to QML. Accent, simple
 * mode and text scale shape the theme data, so their setters go through rebuild(), which builds
 * both themes and then calls publish(). Dark and high contrast publish from themes already built.
 * The key rows are expanded with different row macros to fill, blend, compare and signal, so
 * adding a key means adding a row. When a transition length is set, setDark() publishes the final
 * values and then runs an animation whose steps overwrite the scheme, token and chat values.
 */
#include "design/orlind_theme.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orlind::app {

namespace {

QColor color(QRgb c) {
  return QColor::fromRgba(c);
}

// Each key's value from the row's expression, in a function that has the names it reads.
#define ORLIND_THEME_FILL(type, name, ...) v.name = __VA_ARGS__;
// Each row expands to +1, so three rows after the leading 0 give 0 +1 +1 +1 = 3.
#define ORLIND_THEME_COUNT(...) +1

ThemeScheme::Values schemeValues(const ColorScheme& s) {
  ThemeScheme::Values v;
  ORLIND_THEME_SCHEME(ORLIND_THEME_FILL)
  return v;
}

// The rows' expressions are expanded inside this body and may name the parameters and locals, so
// renaming one here means changing the rows too. front() needs a non-empty shadow list.
ThemeChat::Values chatValues(const OrlindColors& c, bool highContrast, bool simple, Brightness b) {
  const BorderSide side = c.bubbleSide(highContrast, simple);
  const BoxShadow shadow = VxElevation::bubble(b).front();
  ThemeChat::Values v;
  ORLIND_THEME_CHAT(ORLIND_THEME_FILL)
  return v;
}

static_assert(0 ORLIND_THEME_TEXT(ORLIND_THEME_COUNT) == TextTheme::count,
              "Theme.text and Theme.lineHeight name every style of the type scale");

ThemeText::Values textValues(const OrlindThemeData& t) {
  ThemeText::Values v;
  ORLIND_THEME_TEXT(ORLIND_THEME_FILL)
  return v;
}

ThemeLineHeight::Values lineHeightValues(const OrlindThemeData& t) {
  ThemeLineHeight::Values v;
  ORLIND_THEME_LINE_HEIGHT(ORLIND_THEME_FILL)
  return v;
}

ThemeTokens::Values tokenValues(const OrlindThemeData& t) {
  // These locals exist for the token rows to name; computing them once here keeps the longer
  // expressions out of the rows.
  const ComponentTokens& k = t.tokens;
  const TextStyle message = messageTextStyle(t, t.simple);
  const ButtonStyle onboarding = onboardingButtonStyle(t);
  // Service chips: large / normal follow simple mode.
  TextStyle chip = t.text[TextTheme::labelMedium].withSize(t.simple ? 15 : 12.5).withWeight(600);
  chip.height = 1.3;
  ThemeTokens::Values v;
  ORLIND_THEME_TOKENS(ORLIND_THEME_FILL)
  return v;
}

// A colour at fraction t of the way from `from` to `to`; any other value (sizes,
// fonts) switches at once.
template <typename T>
T blended(const T&, const T& to, double) {
  return to;
}
// For two QColor arguments overload resolution prefers this plain function to the template, so a
// row's declared type alone decides whether its key blends or switches.
QColor blended(const QColor& from, const QColor& to, double t) {
  return color(lerpColor(from.rgba(), to.rgba(), t));
}
// The row's expression is ignored here: both ends are already computed, and only the key's name is
// used to pair them.
#define ORLIND_THEME_BLEND(type, name, ...) v.name = blended(from.name, to.name, t);

ThemeScheme::Values blendedScheme(const ThemeScheme::Values& from, const ThemeScheme::Values& to, double t) {
  ThemeScheme::Values v;
  ORLIND_THEME_SCHEME(ORLIND_THEME_BLEND)
  return v;
}

ThemeTokens::Values blendedTokens(const ThemeTokens::Values& from, const ThemeTokens::Values& to, double t) {
  ThemeTokens::Values v;
  ORLIND_THEME_TOKENS(ORLIND_THEME_BLEND)
  return v;
}

}  // namespace

// The comma keeps the assignment and the signal under the one if, which has no braces.
#define ORLIND_THEME_SEND_IF_CHANGED(type, name, ...) \
  if (!(old.name == _values.name)) changed = true, emit name##Changed();
// The new values are stored before the first signal goes out, so a slot reacting to one key
// already reads the new value of the others.
#define ORLIND_THEME_SET_VALUES(Group, KEYS)                 \
  void Group::setValues(const Values& values) {              \
    const Values old = std::exchange(_values, values);       \
    bool changed = false;                                    \
    KEYS(ORLIND_THEME_SEND_IF_CHANGED)                       \
    if (changed) emit valuesChanged();                       \
  }
// The key list must be the one the class was declared with, since the body reads those fields and
// emits their signals.
ORLIND_THEME_SET_VALUES(ThemeScheme, ORLIND_THEME_SCHEME)
ORLIND_THEME_SET_VALUES(ThemeChat, ORLIND_THEME_CHAT)
ORLIND_THEME_SET_VALUES(ThemeText, ORLIND_THEME_TEXT)
ORLIND_THEME_SET_VALUES(ThemeLineHeight, ORLIND_THEME_LINE_HEIGHT)
ORLIND_THEME_SET_VALUES(ThemeTokens, ORLIND_THEME_TOKENS)

OrlindTheme::OrlindTheme(QObject* parent)
    : QObject(parent),
      _scheme(new ThemeScheme(this)),
      _chat(new ThemeChat(this)),
      _text(new ThemeText(this)),
      _lineHeight(new ThemeLineHeight(this)),
      _tokens(new ThemeTokens(this)),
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
  // Running from 0.0 to 1.0 makes the animated value itself the fraction that publishBlend()
  // takes.
  _blend->setStartValue(0.0);
  _blend->setEndValue(1.0);
  _blend->setEasingCurve(QEasingCurve::Linear);
  // Comes last because publish() writes into the groups and stops the animation, so all of them
  // must exist.
  rebuild();
}

void OrlindTheme::setTransitionMs(int ms) {
  // Clamped before the comparison, so -5 while the length is 0 counts as no change. A blend
  // already running keeps the duration it started with.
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
  // Drops the previous blend's lambda; otherwise each toggle would add another, and old ones would
  // go on publishing from their own starting theme.
  _blend->disconnect(this);
  // Needed for the fonts and line heights, which publishBlend() leaves alone. The next call then
  // puts the colours back to the old theme at t = 0.
  publish();
  publishBlend(from, 0.0);
  // The starting theme is captured by value because the local is gone once this method returns,
  // while the steps arrive later.
  connect(_blend, &QVariantAnimation::valueChanged, this,
          [this, from](const QVariant& v) { publishBlend(from, v.toDouble()); });
  _blend->setDuration(_transitionMs);
  _blend->start();
  emit darkChanged();
}

void OrlindTheme::setAccentId(const QString& id) {
  // Accents are compared after the lookup, so a different id that resolves to the current accent
  // changes nothing.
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
  // No rebuild: the theme builder does not take high contrast, only chatValues() does.
  publish();
  emit highContrastChanged();
}

void OrlindTheme::setTextScale(double scale) {
  // NaN must be replaced before the comparison, since it equals nothing, itself included, and
  // would force a rebuild on every call.
  if (!std::isfinite(scale) || scale <= 0) scale = 1.0;
  if (scale == _textScale) return;
  _textScale = scale;
  rebuild();
  emit textScaleChanged();
}

QColor OrlindTheme::senderColor(const QString& name, bool dark) const {
  return color(OrlindColors::senderColor(name, dark ? Brightness::dark : Brightness::light));
}

// Builds both themes even though one is shown, so that setDark() can switch without building and a
// blend has both ends ready.
void OrlindTheme::rebuild() {
  _light = buildOrlindTheme(Brightness::light, _accent, _simple, _textScale);
  _darkTheme = buildOrlindTheme(Brightness::dark, _accent, _simple, _textScale);
  publish();
}

void OrlindTheme::publishBlend(const OrlindThemeData& from, double t) {
  const OrlindThemeData& to = current();
  _scheme->setValues(blendedScheme(schemeValues(from.scheme), schemeValues(to.scheme), t));
  // The component colours (bars, sheets, page backgrounds) move with the scheme, so no
  // surface shows the new theme while the one beside it still shows the old.
  _tokens->setValues(blendedTokens(tokenValues(from), tokenValues(to), t));
  const OrlindColors fromColors = orlindColorsOf(from);
  const OrlindColors toColors = orlindColorsOf(to);
  // Brightness has no halfway value, so what depends on it, the bubble shadow, switches at the
  // midpoint: t = 0.49 uses the old theme's, 0.5 the new one's.
  _chat->setValues(chatValues(fromColors.lerp(&toColors, t), _highContrast, _simple,
                              t < 0.5 ? from.brightness : to.brightness));
}

void OrlindTheme::publish() {
  // Any change but a blend step ends a running blend on the final values.
  _blend->stop();
  // Every group is set whatever the input was; keys that come out equal send no signal, so callers
  // need not know which groups they affect.
  const OrlindThemeData& t = current();
  _scheme->setValues(schemeValues(t.scheme));
  _chat->setValues(chatValues(orlindColorsOf(t), _highContrast, _simple, t.brightness));
  _text->setValues(textValues(t));
  _lineHeight->setValues(lineHeightValues(t));
  _tokens->setValues(tokenValues(t));
}

}  // namespace orlind::app
