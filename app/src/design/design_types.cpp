#include "design/design_types.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>
#include <QUrl>
#include <mutex>

#include "design/art_emoji.h"
#include "design/bubble_parts.h"
#include "design/design_tools.h"
#include "design/orlind_theme.h"
#include "design/small_controls.h"
#include "design/vanish.h"
#include "design/wallpapers.h"

namespace orlind::app {

namespace {

constexpr const char* kThemeProperty = "_orlindDesignTheme";

void registerOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    qmlRegisterSingletonType<OrlindTheme>(
        "Orlind.Design", 1, 0, "Theme", [](QQmlEngine* engine, QJSEngine*) -> QObject* {
          OrlindTheme* theme = designThemeOf(*engine);
          if (!theme) theme = registerDesignTypes(*engine);
          QQmlEngine::setObjectOwnership(theme, QQmlEngine::CppOwnership);
          return theme;
        });
    qmlRegisterSingletonType<DesignTools>(
        "Orlind.Design", 1, 0, "Design",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new DesignTools; });
    qmlRegisterType<MetaFlow>("Orlind.Design", 1, 0, "MetaFlow");
    qmlRegisterType<DoubleTapLike>("Orlind.Design", 1, 0, "DoubleTapLike");
    qmlRegisterType<ChatWallpaper>("Orlind.Design", 1, 0, "ChatWallpaper");
    qmlRegisterType<ArtEmojiPlayer>("Orlind.Design", 1, 0, "ArtEmojiPlayer");
    qmlRegisterSingletonType<VanishTools>("Orlind.Design", 1, 0, "Vanish",
                                          [](QQmlEngine*, QJSEngine*) -> QObject* { return new VanishTools; });
    // Controls are plain QML files; registering them gives screens one import.
    const QDir controls(QStringLiteral(":/qml/controls"));
    for (const QFileInfo& f : controls.entryInfoList({QStringLiteral("*.qml")}, QDir::Files)) {
      qmlRegisterType(QUrl(QStringLiteral("qrc:/qml/controls/") + f.fileName()), "Orlind.Controls",
                      1, 0, f.baseName().toUtf8().constData());
    }
  });
}

}  // namespace

OrlindTheme* designThemeOf(QQmlEngine& engine) {
  return engine.property(kThemeProperty).value<OrlindTheme*>();
}

OrlindTheme* registerDesignTypes(QQmlEngine& engine) {
  if (OrlindTheme* existing = designThemeOf(engine)) return existing;
  auto* theme = new OrlindTheme(&engine);
  engine.setProperty(kThemeProperty, QVariant::fromValue(theme));
  registerOnce();
  return theme;
}

}  // namespace orlind::app
