/*
 * Holds one reminder together with the action its tap runs, and tells the bar about each change by
 * a signal. meetingReminderShow chooses the route when a reminder fires, not when it is set up:
 * the desktop notifier if it can show one at that moment, else the banner. The model finds the
 * banner when its component is complete and reports nothing shown until then.
 */
#include "features/meetings/reminder_banner.h"

#include "shell/desktop_notifications.h"
#include "shell/state/scope_of.h"

namespace orlind::app {

void MeetingReminderBanner::show(const MeetingReminder& reminder, std::function<void()> open) {
  _shown = reminder;
  _open = std::move(open);
  emit changed();
}

void MeetingReminderBanner::open() {
  if (!_shown) return;
  // The action is taken out and the reminder cleared before it runs, so a reminder the action
  // itself shows is not wiped.
  auto action = std::exchange(_open, {});
  _shown.reset();
  emit changed();
  if (action) action();
}

void MeetingReminderBanner::dismiss() {
  if (!_shown) return;
  _shown.reset();
  _open = {};
  emit changed();
}

const Provider<MeetingReminderBanner> meetingReminderBannerProvider{
    "meetingReminderBannerProvider",
    [](ProviderScope&) { return std::make_unique<MeetingReminderBanner>(); }};

InAppMeetingReminderScheduler::Show meetingReminderShow(DesktopNotifier& notifier,
                                                        MeetingReminderBanner& banner) {
  return [n = QPointer<DesktopNotifier>(&notifier), b = QPointer<MeetingReminderBanner>(&banner)](
             const MeetingReminder& r, std::function<void()> tap) {
    if (n && n->canShow()) return n->show(r.body, std::move(tap), r.title);
    if (b) b->show(r, std::move(tap));
  };
}

void MeetingReminderBannerModel::componentComplete() {
  ProviderScope* scope = scopeOf(this);
  if (!scope) return;
  _banner = &scope->read(meetingReminderBannerProvider);
  connect(_banner, &MeetingReminderBanner::changed, this, &MeetingReminderBannerModel::changed);
  emit changed();
}

}  // namespace orlind::app
