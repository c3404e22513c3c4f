#pragma once

#include <QColor>
#include <QObject>
#include <QQmlPropertyMap>
#include <QVariantAnimation>

#include "core/record_list.h"
#include "design/theme_builder.h"

namespace orlind::app {

// The theme as QML reads it (singleton `Theme` of "Orlind.Design"). Its
// inputs are the app settings' dark mode, accent id and simple mode, and the
// platform's high-contrast setting; both themes are rebuilt when an input
// changes and the one for `dark` is published in the property maps:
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
  Q_PROPERTY(QQmlPropertyMap* scheme READ scheme CONSTANT)
  Q_PROPERTY(QQmlPropertyMap* chat READ chat CONSTANT)
  Q_PROPERTY(QQmlPropertyMap* text READ text CONSTANT)
  Q_PROPERTY(QQmlPropertyMap* lineHeight READ lineHeight CONSTANT)
  Q_PROPERTY(QQmlPropertyMap* tokens READ tokens CONSTANT)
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

  QQmlPropertyMap* scheme() const { return _scheme; }
  QQmlPropertyMap* chat() const { return _chat; }
  QQmlPropertyMap* text() const { return _text; }
  QQmlPropertyMap* lineHeight() const { return _lineHeight; }
  QQmlPropertyMap* tokens() const { return _tokens; }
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
  int _transitionMs = 0;
  OrlindThemeData _light;
  OrlindThemeData _darkTheme;
  QQmlPropertyMap* _scheme;
  QQmlPropertyMap* _chat;
  QQmlPropertyMap* _text;
  QQmlPropertyMap* _lineHeight;
  QQmlPropertyMap* _tokens;
  QVariantAnimation* _blend;
  RecordList<OrlindAccent>* _accents;
};

}  // namespace orlind::app
