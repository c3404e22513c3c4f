#pragma once

#include <QObject>
#include <QString>

#include "shell/state/provider.h"

namespace orlind::app {

class SharedPreferences;

// The shell's wide layout (navigation rail, split chats) starts at this width.
inline constexpr double kWideLayoutMinWidth = 840.0;
inline constexpr double kChatListMinWidth = 280.0;
inline constexpr double kChatListMaxWidth = 520.0;
inline constexpr double kChatListDefaultWidth = 360.0;

// 4 settings, 3 profile, 2 contacts, 1 calls, else 0 (chats).
int sectionIndex(const QString& location);
// Whether the location is a tab root that shows the bottom tab bar.
bool showsTabBar(const QString& location);
// An unbounded or undefined width (negative, NaN or infinite) counts as wide.
bool isWideLayout(double maxWidth);

// The chat list's width in the wide layout, kept in "appearance_chat_list_width".
class ChatListWidthNotifier : public QObject {
  Q_OBJECT
  Q_PROPERTY(double width READ width NOTIFY widthChanged)
  Q_PROPERTY(double minimum READ minimum CONSTANT)
  Q_PROPERTY(double maximum READ maximum CONSTANT)
  Q_PROPERTY(double defaultWidth READ defaultWidth CONSTANT)
 public:
  explicit ChatListWidthNotifier(std::shared_ptr<SharedPreferences> prefs,
                                 QObject* parent = nullptr);
  double width() const { return _width; }
  double minimum() const { return kChatListMinWidth; }
  double maximum() const { return kChatListMaxWidth; }
  double defaultWidth() const { return kChatListDefaultWidth; }
  // Clamps into 280..520, stores it and makes it the state.
  Q_INVOKABLE void set(double width);

 signals:
  void widthChanged();

 private:
  std::shared_ptr<SharedPreferences> _prefs;
  double _width;
};

// The layout rules for QML.
class ShellRules : public QObject {
  Q_OBJECT
  Q_PROPERTY(double wideMinWidth READ wideMinWidth CONSTANT)
 public:
  using QObject::QObject;
  double wideMinWidth() const { return kWideLayoutMinWidth; }
  Q_INVOKABLE int sectionIndex(const QString& location) const {
    return orlind::app::sectionIndex(location);
  }
  Q_INVOKABLE bool showsTabBar(const QString& location) const {
    return orlind::app::showsTabBar(location);
  }
  Q_INVOKABLE bool isWide(double width) const { return isWideLayout(width); }
  Q_INVOKABLE double clampWidth(double w) const;
};

extern const Provider<ChatListWidthNotifier> chatListWidthProvider;

}  // namespace orlind::app
