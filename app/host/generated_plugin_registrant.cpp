/*
 * Fills the given registry in a single pass, in the order of the lines below. A small lambda wraps
 * a name and a readable facility text into an UnavailablePlugin, while package info, pasteboard,
 * preferences and URL launching get plug-in classes of their own, placed among the others.
 */
#include "generated_plugin_registrant.h"

#include "shell/platform/desktop_plugins.h"

namespace orlind::host {

void registerGeneratedPlugins(app::PluginRegistry& registry, app::ProviderScope& scope) {
  using app::UnavailablePlugin;
  // Captures the registry by reference, which holds because the lambda is called only before this
  // function returns.
  auto unavailable = [&](const char* name, const char* facility) {
    registry.registerPlugin(std::make_shared<UnavailablePlugin>(name, facility));
  };
  unavailable("audio_playback", "audio playback");
  unavailable("connectivity", "network connectivity state");
  unavailable("file_drop", "files dropped onto the window");
  unavailable("emoji_picker", "emoji picker support");
  unavailable("file_picker", "file picker");
  unavailable("file_selector", "file selector");
  unavailable("push_core", "push service core");
  unavailable("push_messaging", "push messaging");
  unavailable("contacts", "address-book contacts");
  unavailable("image_compress", "image compression");
  unavailable("secure_storage", "secure storage in the keychain");
  unavailable("webrtc", "peer connections, media devices and screen capture");
  unavailable("geolocation", "geolocation");
  unavailable("local_auth", "local authentication");
  unavailable("local_notifications", "local notifications");
  unavailable("qr_scanner", "QR and barcode scanning");
  registry.registerPlugin(std::make_shared<app::PackageInfoPlugin>());
  registry.registerPlugin(std::make_shared<app::PasteboardPlugin>());
  unavailable("photo_library", "photo library");
  unavailable("video_editor", "video editing");
  unavailable("audio_recorder", "audio recording");
  unavailable("share", "share sheet");
  // The one entry built from the scope: passing another scope changes which preferences are used
  // and nothing else in this list.
  registry.registerPlugin(std::make_shared<app::PreferencesPlugin>(scope));
  registry.registerPlugin(std::make_shared<app::UrlLauncherPlugin>());
  unavailable("video_player", "video playback");
}

}  // namespace orlind::host
