/*
 * Maps a location to its section and tab bar state and a width to wide or narrow, and keeps the
 * chat list's width within its bounds. ChatListWidthNotifier reads the stored width once, at
 * construction, and writes it in set; clampWidth applies the same bounds without storing anything.
 */
#include "shell/layout.h"
#include "shell/preferences_provider.h"

#include <QUrl>
#include <algorithm>
#include <cmath>

#include "shell/shared_preferences.h"

namespace orlind::app {

// Prefixes are tested, so deeper pages keep their section: "/settings/privacy" gives 4.
int sectionIndex(const QString& location) {
  if (location.startsWith("/settings")) return 4;
  if (location.startsWith("/profile")) return 3;
  if (location.startsWith("/contacts")) return 2;
  if (location.startsWith("/calls")) return 1;
  return 0;
}

bool showsTabBar(const QString& location) {
  // The query and one trailing slash are dropped: "/calls/?x=1" becomes "/calls" and shows the
  // bar, while "/chats/42" does not.
  QString path = location.section('?', 0, 0);
  if (path.size() > 1 && path.endsWith('/')) path.chop(1);
  return path == "/chats" || path == "/chats/archive" || path == "/calls" ||
         path == "/contacts" || path == "/profile" || path == "/settings";
}

bool isWideLayout(double maxWidth) {
  // NaN has to be caught here, as it would fail the comparison below and count as narrow.
  if (!std::isfinite(maxWidth) || maxWidth < 0) return true;
  return maxWidth >= kWideLayoutMinWidth;
}

double ShellRules::clampWidth(double w) const {
  if (!std::isfinite(w)) return kChatListDefaultWidth;
  return std::clamp(w, kChatListMinWidth, kChatListMaxWidth);
}

ChatListWidthNotifier::ChatListWidthNotifier(std::shared_ptr<SharedPreferences> prefs,
                                             QObject* parent)
    : QObject(parent),
      _prefs(std::move(prefs)),
      _width(_prefs->getDouble("appearance_chat_list_width").value_or(kChatListDefaultWidth)) {
  // A width stored out of range (or not a number) is shown within the bounds.
  if (!std::isfinite(_width)) _width = kChatListDefaultWidth;
  _width = std::clamp(_width, kChatListMinWidth, kChatListMaxWidth);
}

void ChatListWidthNotifier::set(double width) {
  if (!std::isfinite(width)) width = kChatListDefaultWidth;
  const double w = std::clamp(width, kChatListMinWidth, kChatListMaxWidth);
  // Stored even when the width is unchanged, because the constructor clamps only in memory. With
  // 900 stored, _width is 520, and set(520) replaces the 900 without a signal.
  _prefs->setDouble("appearance_chat_list_width", w);
  if (w == _width) return;
  _width = w;
  emit widthChanged();
}

const Provider<ChatListWidthNotifier> chatListWidthProvider{
    "chatListWidthProvider", [](ProviderScope& s) {
      return std::make_unique<ChatListWidthNotifier>(preferencesOf(s));
    }};

}  // namespace orlind::app
