#include "design/design_types.h"

#include <QQmlEngine>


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

OrlindTheme* ThemeSingleton::create(QQmlEngine* engine, QJSEngine*) {
  OrlindTheme* theme = designThemeFor(*engine);
  QQmlEngine::setObjectOwnership(theme, QQmlEngine::CppOwnership);
  return theme;
}

}  // namespace orlind::app
