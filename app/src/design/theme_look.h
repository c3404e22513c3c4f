#pragma once

#include <QPointer>
#include <functional>

class QObject;

namespace orlind::app {

class OrlindTheme;

// The app's theme as an item drawn in its colours reads it: the theme of the item's engine,
// found at the first look that finds an engine, and followed from then on: `changed` runs on
// the item after each change of the theme's chat or scheme colours.
class ThemeLook {
 public:
  // The theme, or nullptr while the item has no engine.
  OrlindTheme* get(QObject* item, const std::function<void()>& changed);

 private:
  QPointer<OrlindTheme> _theme;
  bool _looked = false;
};

}  // namespace orlind::app
