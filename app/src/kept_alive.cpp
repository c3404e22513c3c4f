/*
 * Holds one fixed table of app-wide providers and reads them in turn against a given scope. keep()
 * wraps providers of different types into functions of one shape, which lets them share a vector.
 * Building the table reads no provider; the reads happen when keepAppServicesAlive() walks the
 * rows.
 */
#include "kept_alive.h"

#include "secretary/pages/ai_inventory.h"
#include "secretary/call_providers.h"
#include "secretary/secretary_duty.h"
#include "secretary/voicemail.h"
#include "app.h"
#include "calls/group/group_call_services.h"
#include "shell/handover_install.h"
#include "shell/secure_syncs.h"
#include "data/signed_out_notice.h"
#include "data/background_service.h"
#include "data/backup/backup_controller.h"
#include "data/connlog/connection_log_watch.h"
#include "data/media/media_sender.h"
#include "data/media/media_settings.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/read_receipts_sync.h"
#include "data/notifications/desktop_notifications_holder.h"
#include "data/notifications/phone_notifications.h"
#include "data/profiles/profile_providers.h"
#include "features/meetings/meeting_reminders.h"
#include "features/onboarding/onboarding_services.h"
#include "features/profile/avatar_upgrade.h"
#include "bots/bot_cleanup_run.h"
#include "net_probe/net_probe_providers.h"
#include "pushes/push_registration.h"
#include "updates/update_service.h"

namespace orlind::app {

namespace {
// The lambda holds a reference to the provider, not a copy, and the table lives until the program
// ends. A provider passed here therefore needs static lifetime; a local or temporary one would
// leave the row with a dangling reference.
template <class T>
std::function<void(ProviderScope&)> keep(const Provider<T>& p) {
  return [&p](ProviderScope& s) { s.read(p); };
}
}  // namespace

const std::vector<KeptAliveService>& keptAliveServices() {
  // Filled on the first call and reused after that, so the returned reference stays valid. Moving
  // a row changes the order in which the services are first read. The text is the identifier
  // without its namespace, as in "secretaryCallProvider" for secretary::secretaryCallProvider; the
  // compiler does not tie the two together, so a rename has to touch both. Adding or removing a
  // row also changes the count stated in the header.
  static const std::vector<KeptAliveService> rows{
      {"loggedOutWatcherProvider", keep(loggedOutWatcherProvider)},
      {"pushRegistrationProvider", keep(pushRegistrationProvider)},
      {"voipRegistrationProvider", keep(voipRegistrationProvider)},
      {"chatListLiveUpdatesProvider", keep(chatListLiveUpdatesProvider)},
      {"readReceiptsSyncProvider", keep(readReceiptsSyncProvider)},
      {"desktopNotificationsProvider", keep(desktopNotificationsProvider)},
      {"mediaPolicySyncProvider", keep(mediaPolicySyncProvider)},
      {"networkTypeProvider", keep(networkTypeProvider)},
      {"hdLaterProvider", keep(hdLaterProvider)},
      {"netProbeSchedulerProvider", keep(netProbeSchedulerProvider)},
      {"connectionLogWatcherProvider", keep(connectionLogWatcherProvider)},
      {"aiInventoryWatcherProvider", keep(aiInventoryWatcherProvider)},
      {"appUpdateSchedulerProvider", keep(appUpdateSchedulerProvider)},
      {"backupSchedulerProvider", keep(backupSchedulerProvider)},
      {"backupKeeperProvider", keep(backupKeeperProvider)},
      {"profileRestoreProvider", keep(profileRestoreProvider)},
      {"avatarUpgradeProvider", keep(avatarUpgradeProvider)},
      {"handoverInstallProvider", keep(handoverInstallProvider)},
      {"reachableDailyProvider", keep(onboarding::reachableDailyProvider)},
      {"botDuplicatesCleanupProvider", keep(botDuplicatesCleanupProvider)},
      {"backgroundServiceProvider", keep(backgroundServiceProvider)},
      {"phoneNotificationsProvider", keep(phoneNotificationsProvider)},
      {"shareTargetsProvider", keep(shareTargetsProvider)},
      {"notificationsSignOutProvider", keep(notificationsSignOutProvider)},
      {"meetingRemindersProvider", keep(meetingRemindersProvider)},
      {"notificationPermissionPromptProvider", keep(notificationPermissionPromptProvider)},
      {"secretaryCallProvider", keep(secretary::secretaryCallProvider)},
      {"secretaryForwardWatchProvider", keep(secretary::secretaryForwardWatchProvider)},
      {"secretaryVoicemailProvider", keep(secretary::secretaryVoicemailProvider)},
      {"groupCallSystemProvider", keep(calls::groupCallSystemProvider)},
      {"secureSettingsSyncProvider", keep(secureSettingsSyncProvider)},
      {"appLockSecureSyncProvider", keep(appLockSecureSyncProvider)},
      {"pendingShareProvider", keep(pendingShareProvider)},
      {"pushOpenedProvider", keep(pushOpenedProvider)},
  };
  return rows;
}

// The rows run one after another within this call; an exception from one would leave the later
// rows unread.
void keepAppServicesAlive(ProviderScope& scope) {
  for (const KeptAliveService& row : keptAliveServices()) row.keep(scope);
}

}  // namespace orlind::app
