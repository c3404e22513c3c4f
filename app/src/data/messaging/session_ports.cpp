/*
 * Builds the providers through which the app reaches the messaging session in use. The session's
 * facts and its ports all go through one repository holder and ask it for the repository at each
 * call, so an access after a rebuild reaches the new one. The holder's `repositoryChanged` is
 * passed on as `changed`, the cue for callers to drop old references and connect to the new
 * events.
 */
#include "data/messaging/session_ports.h"

#include "data/messaging/messaging_providers.h"

namespace orlind::app {

namespace {

// The session's facts, read through the holder at each call, so they follow its rebuilds.
class HeldSession final : public MessagingSession {
 public:
  explicit HeldSession(MessagingRepositoryHolder& holder) : _holder(holder) {
    // Signal to signal: receivers stay connected to this object while the repository behind the
    // holder is replaced.
    connect(&holder, &MessagingRepositoryHolder::repositoryChanged, this, &MessagingSession::changed);
  }
  QString myUserId() const override { return _holder.repository().myUserId(); }
  bool isDemo() const override { return _holder.repository().isDemo(); }
  MessagingDemo* demo() const override { return _holder.repository().demo(); }
  MessagingEvents& events() const override { return _holder.repository(); }
  std::optional<MessengerOpening> messengerOpening() const override {
    return _holder.repository().messengerOpening();
  }
  // Emits nothing itself; `changed` comes only through the holder's `repositoryChanged`.
  void reopen() override { _holder.rebuild(); }

 private:
  MessagingRepositoryHolder& _holder;
};

// Makes the provider factory for the port that one repository accessor returns, with `Port`
// deduced from it: `portOf(&MessagingRepository::chats)` gives a `SessionPort<ChatListPort>` on
// which each `->` calls `holder.repository().chats()`.
template <class Port>
std::function<std::unique_ptr<SessionPort<Port>>(ProviderScope&)> portOf(
    Port& (MessagingRepository::*port)()) {
  return [port](ProviderScope& s) {
    auto& holder = s.read(messagingRepositoryProvider);
    // The holder is captured by reference, so it must outlive the port. Capturing the repository
    // here instead would tie the port to a session that may since have been replaced.
    return std::make_unique<SessionPort<Port>>([&holder, port]() -> Port& {
      return (holder.repository().*port)();
    });
  };
}

}  // namespace

const Provider<MessagingSession> messagingSessionProvider{
    "messagingSessionProvider", [](ProviderScope& s) {
      return std::make_unique<HeldSession>(s.read(messagingRepositoryProvider));
    }};

const Provider<SessionPort<ServiceLinkPort>> serviceLinkPortProvider{
    "serviceLinkPortProvider", portOf(&MessagingRepository::link)};
const Provider<SessionPort<ChatListPort>> chatListPortProvider{
    "chatListPortProvider", portOf(&MessagingRepository::chats)};
const Provider<SessionPort<MessagesPort>> messagesPortProvider{
    "messagesPortProvider", portOf(&MessagingRepository::messages)};
const Provider<SessionPort<RichContentPort>> richContentPortProvider{
    "richContentPortProvider", portOf(&MessagingRepository::content)};
const Provider<SessionPort<MediaPort>> mediaPortProvider{
    "mediaPortProvider", portOf(&MessagingRepository::media)};
const Provider<SessionPort<VoiceTextKeeper>> voiceTextsPortProvider{
    "voiceTextsPortProvider", portOf(&MessagingRepository::voiceTexts)};
const Provider<SessionPort<LocationPort>> locationPortProvider{
    "locationPortProvider", portOf(&MessagingRepository::locations)};
const Provider<SessionPort<MeetingsPort>> meetingsPortProvider{
    "meetingsPortProvider", portOf(&MessagingRepository::meetings)};
const Provider<SessionPort<GroupsPort>> groupsPortProvider{
    "groupsPortProvider", portOf(&MessagingRepository::groups)};
const Provider<SessionPort<PeoplePort>> peoplePortProvider{
    "peoplePortProvider", portOf(&MessagingRepository::people)};
const Provider<SessionPort<ProfilePort>> profilePortProvider{
    "profilePortProvider", portOf(&MessagingRepository::profile)};
const Provider<SessionPort<TrustPort>> trustPortProvider{
    "trustPortProvider", portOf(&MessagingRepository::trust)};

}  // namespace orlind::app
