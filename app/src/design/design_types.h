#pragma once

class QQmlEngine;

namespace orlind::app {

class OrlindTheme;

// Makes the design system available to QML on `engine`:
//   import Orlind.Design   -> singletons Theme (OrlindTheme) and Design (DesignTools),
//                             types MetaFlow and DoubleTapLike
//   import Orlind.Controls -> every control under qrc:/qml/controls/
// Returns the engine's theme (owned by the engine) so start-up can feed it the
// app settings: setDark, setAccentId, setSimpleMode, setHighContrast.
OrlindTheme* registerDesignTypes(QQmlEngine& engine);

// The theme registered on `engine`, or nullptr.
OrlindTheme* designThemeOf(QQmlEngine& engine);

}  // namespace orlind::app
