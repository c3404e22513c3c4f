/*
 * Keeps one theme per QML engine in a dynamic property of that engine, so that QML's singleton and
 * the items looking it up from C++ share the same object.
 */
#include "design/design_types.h"

#include <QQmlEngine>

#include "design/theme_look.h"


namespace orlind::app {

namespace {

constexpr const char* kThemeProperty = "_orlindDesignTheme";

}  // namespace

OrlindTheme* designThemeOf(QQmlEngine& engine) {
  return engine.property(kThemeProperty).value<OrlindTheme*>();
}

OrlindTheme* designThemeFor(QQmlEngine& engine) {
  if (OrlindTheme* existing = designThemeOf(engine)) return existing;
  auto* theme = new OrlindTheme(&engine);
  engine.setProperty(kThemeProperty, QVariant::fromValue(theme));
  return theme;
}

OrlindTheme* ThemeLook::get(QObject* item, const std::function<void()>& changed) {
  if (!_looked) {
    QQmlEngine* engine = qmlEngine(item);
    if (!engine) return nullptr;
    // Set only once an engine is found: until then the item gets nullptr and looks again on its
    // next call.
    _looked = true;
    _theme = designThemeFor(*engine);
    QObject::connect(_theme->chat(), &ThemeChat::valuesChanged, item, changed);
    QObject::connect(_theme->scheme(), &ThemeScheme::valuesChanged, item, changed);
  }
  return _theme;
}

OrlindTheme* ThemeSingleton::create(QQmlEngine* engine, QJSEngine*) {
  OrlindTheme* theme = designThemeFor(*engine);
  // The engine is already the theme's QObject parent, so QML must not delete it as well.
  QQmlEngine::setObjectOwnership(theme, QQmlEngine::CppOwnership);
  return theme;
}

}  // namespace orlind::app
