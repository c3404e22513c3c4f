#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <QVariantAnimation>

#include "shell/record_list.h"
#include "design/theme_builder.h"
#include "design/theme_keys.h"

namespace orlind::app {

// The members of one group of the theme from its rows (design/theme_keys.h): for
// each key a read-only property with a change signal of its own, and the group's
// values as a plain struct, which the theme sets as a whole.
#define ORLIND_THEME_PROPERTY(type, name, ...) Q_PROPERTY(type name READ name NOTIFY name##Changed)
#define ORLIND_THEME_FIELD(type, name, ...) type name{};
#define ORLIND_THEME_GETTER(type, name, ...) \
  type name() const { return _values.name; }
#define ORLIND_THEME_SIGNAL(type, name, ...) void name##Changed();
#define ORLIND_THEME_GROUP(Group, KEYS)                                         \
  KEYS(ORLIND_THEME_PROPERTY)                                                   \
 public:                                                                        \
  struct Values {                                                               \
    KEYS(ORLIND_THEME_FIELD)                                                    \
  };                                                                            \
  explicit Group(QObject* parent) : QObject(parent) {}                          \
  KEYS(ORLIND_THEME_GETTER)                                                     \
  const Values& values() const { return _values; }                              \
  /* Takes `values`; then each key whose value differs sends its signal, and */ \
  /* valuesChanged follows once where any did. */                               \
  void setValues(const Values& values);                                         \
 Q_SIGNALS:                                                                     \
  KEYS(ORLIND_THEME_SIGNAL)                                                     \
  void valuesChanged();                                                         \
                                                                                \
 private:                                                                       \
  Values _values;

// Theme.scheme: the colour scheme's roles.
class ThemeScheme : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  ORLIND_THEME_GROUP(ThemeScheme, ORLIND_THEME_SCHEME)
};

// Theme.chat: the chat colour set.
class ThemeChat : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  ORLIND_THEME_GROUP(ThemeChat, ORLIND_THEME_CHAT)
};

// Theme.text: the fonts of the type scale.
class ThemeText : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  ORLIND_THEME_GROUP(ThemeText, ORLIND_THEME_TEXT)
};

// Theme.lineHeight: the type scale's line heights in logical pixels.
class ThemeLineHeight : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  ORLIND_THEME_GROUP(ThemeLineHeight, ORLIND_THEME_LINE_HEIGHT)
};

// Theme.tokens: the components' values.
class ThemeTokens : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  ORLIND_THEME_GROUP(ThemeTokens, ORLIND_THEME_TOKENS)
};

// The theme as QML reads it (singleton `Theme` of "Orlind.Design"). Its
// inputs are the app settings' dark mode, accent id and simple mode, the app's
// text scale factor and the platform's high-contrast setting; both themes are rebuilt when an input
// changes and the one for `dark` is published in the groups, typed objects
// whose every key has its own change signal:
//   Theme.scheme.<role>     colour scheme roles (primary, surface, ...)
//   Theme.chat.<field>      the chat colour set (incomingBubble, link, ...)
//   Theme.text.<style>      fonts of the type scale (bodyLarge, ...)
//   Theme.lineHeight.<style> line heights in logical pixels
//   Theme.tokens.<name>     per-component values (buttonHeight, cardRadius, ...)
class OrlindTheme : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
  Q_PROPERTY(QString accentId READ accentId WRITE setAccentId NOTIFY accentIdChanged)
  Q_PROPERTY(bool simpleMode READ simpleMode WRITE setSimpleMode NOTIFY simpleModeChanged)
  Q_PROPERTY(bool highContrast READ highContrast WRITE setHighContrast NOTIFY highContrastChanged)
  // The app's text scale factor; the fonts of Theme.text and Theme.tokens grow by it.
  Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY textScaleChanged)
  Q_PROPERTY(orlind::app::ThemeScheme* scheme READ scheme CONSTANT)
  Q_PROPERTY(orlind::app::ThemeChat* chat READ chat CONSTANT)
  Q_PROPERTY(orlind::app::ThemeText* text READ text CONSTANT)
  Q_PROPERTY(orlind::app::ThemeLineHeight* lineHeight READ lineHeight CONSTANT)
  Q_PROPERTY(orlind::app::ThemeTokens* tokens READ tokens CONSTANT)
  // The accents in picker order: roles id, seed, lightTop, lightBottom, darkTop, darkBottom.
  Q_PROPERTY(orlind::app::RecordListModel* accents READ accents CONSTANT)
  // Length of the linear blend between the light and dark colours when `dark`
  // changes; 0 switches at once.
  Q_PROPERTY(int transitionMs READ transitionMs WRITE setTransitionMs NOTIFY transitionMsChanged)

 public:
  explicit OrlindTheme(QObject* parent = nullptr);

  bool dark() const { return _dark; }
  void setDark(bool dark);
  QString accentId() const { return _accent.id(); }
  void setAccentId(const QString& id);
  bool simpleMode() const { return _simple; }
  void setSimpleMode(bool simple);
  bool highContrast() const { return _highContrast; }
  void setHighContrast(bool on);
  double textScale() const { return _textScale; }
  void setTextScale(double scale);

  ThemeScheme* scheme() const { return _scheme; }
  ThemeChat* chat() const { return _chat; }
  ThemeText* text() const { return _text; }
  ThemeLineHeight* lineHeight() const { return _lineHeight; }
  ThemeTokens* tokens() const { return _tokens; }
  RecordList<OrlindAccent>* accents() const { return _accents; }
  int transitionMs() const { return _transitionMs; }
  void setTransitionMs(int ms);

  const OrlindThemeData& light() const { return _light; }
  const OrlindThemeData& darkTheme() const { return _darkTheme; }
  const OrlindThemeData& current() const { return _dark ? _darkTheme : _light; }

  // Colour of a sender's name line; pass `Theme.dark` so bindings follow the mode.
  Q_INVOKABLE QColor senderColor(const QString& name, bool dark) const;

 signals:
  void darkChanged();
  void accentIdChanged();
  void simpleModeChanged();
  void highContrastChanged();
  void textScaleChanged();
  void transitionMsChanged();

 private:
  void rebuild();
  void publish();
  // Publishes the colours at fraction t of the way from `from` to the current theme.
  void publishBlend(const OrlindThemeData& from, double t);

  bool _dark = false;
  OrlindAccent _accent = OrlindAccent::teal;
  bool _simple = false;
  bool _highContrast = false;
  double _textScale = 1.0;
  int _transitionMs = 0;
  OrlindThemeData _light;
  OrlindThemeData _darkTheme;
  ThemeScheme* _scheme;
  ThemeChat* _chat;
  ThemeText* _text;
  ThemeLineHeight* _lineHeight;
  ThemeTokens* _tokens;
  QVariantAnimation* _blend;
  RecordList<OrlindAccent>* _accents;
};

}  // namespace orlind::app
