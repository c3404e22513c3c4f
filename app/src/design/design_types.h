#pragma once

// The design system's types are the QML module Orlind.Design (singletons Theme and
// Design, Vanish, and the items MetaFlow, DoubleTapLike, ChatWallpaper, ArtEmojiPlayer),
// declared in their headers; the controls under qml/controls/ are Orlind.Controls.

#include <QtQml/qqml.h>

#include "design/orlind_theme.h"

class QQmlEngine;
class QJSEngine;

namespace orlind::app {

// The engine's theme, made on the first call (owned by the engine): QML's Theme on
// that engine, which start-up feeds the app settings (setDark, setAccentId,
// setSimpleMode, setHighContrast).
OrlindTheme* designThemeFor(QQmlEngine& engine);

// The theme made on `engine`, or nullptr.
OrlindTheme* designThemeOf(QQmlEngine& engine);

// The theme's registration as the singleton Theme: QML would build a theme of its own
// from the default constructor, where the engine's theme is the one the app feeds.
struct ThemeSingleton {
  Q_GADGET
  QML_FOREIGN(orlind::app::OrlindTheme)
  QML_NAMED_ELEMENT(Theme)
  QML_SINGLETON

 public:
  static OrlindTheme* create(QQmlEngine* engine, QJSEngine*);
};

}  // namespace orlind::app
