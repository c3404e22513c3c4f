/*
 * Keeps the selected tab and creates the folders on demand, signalling when the selection really
 * changes.
 */
#include "features/chat_list/chat_tab_state.h"

#include "features/chat_list/chat_folders.h"
#include "shell/preferences_provider.h"

namespace orlind::app {

ChatTabState::ChatTabState(std::function<std::shared_ptr<SharedPreferences>()> preferences,
                           QObject* parent)
    : QObject(parent), _preferences(std::move(preferences)) {}

ChatTabState::~ChatTabState() = default;

void ChatTabState::select(const QString& tabId) {
  if (tabId == _selected) return;
  _selected = tabId;
  emit selectedChanged();
}

// The preferences are asked for once, here; what they give, even null, stays with these folders
// for good.
std::shared_ptr<ChatFolders> ChatTabState::folders() {
  if (!_folders) _folders = std::make_shared<ChatFolders>(_preferences ? _preferences() : nullptr);
  return _folders;
}

const Provider<ChatTabState> chatTabStateProvider{
    "chatTabStateProvider", [](ProviderScope& s) {
      // Wrapped in a lambda so that making the tab state does not itself ask for the preferences.
      return std::make_unique<ChatTabState>([&s] { return preferencesOf(s); });
    }};

}  // namespace orlind::app
