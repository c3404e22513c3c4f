/*
 * Stands in for the messenger interface by making its methods one-line calls of a shared helper,
 * which notes the method's name and then lets the return type choose the answer. That choice is
 * made at compile time by template specialisations: a pending result that can carry a messenger
 * error gets one, while the other shapes get a default value or an opened stream. To the caller
 * such a default looks like a real answer, so a test that depends on it should override the
 * method. The recorded names are the one piece of state, and the const methods share it. An
 * override in a subclass replaces the recording along with the answer, unless it goes through the
 * helper itself.
 */
#pragma once

// A messenger without a core, for the repository's own behaviour (opening,
// polling, closing): every call is recorded and answers "not faked" unless a
// test overrides it. Its event stream stays open and silent.

#include <QStringList>
#include <memory>
#include <type_traits>

#include "orlind_bridge_gen/api.h"

namespace orlind::app::bridge::testing {



// Picks the answer by return type. A function template cannot be partially specialised, so the
// choice sits in a class template. The general case has no definition: a method whose return type
// fits none of the shapes below stops the build where it calls unfaked, instead of answering
// something unplanned at run time.
template <class R>
struct Unfaked;
// Pending answers that can fail. No T is constructed here, so this shape asks nothing of T, and a
// list, a profile or a Unit all end in the same kind of failure.
template <class T>
struct Unfaked<orlind::app::bridge::Pending<T, orlind::app::bridge::MessengerError>> {
  static orlind::app::bridge::Pending<T, orlind::app::bridge::MessengerError> make(const QString& name) {
    // The finished error is handed over at once, with no work started. Kind invalid and the 0 are
    // the same for all methods, so the message alone tells two unfaked calls apart: sendText ends
    // with "sendText is not faked", retry with "retry is not faked".
    return orlind::app::bridge::Pending<T, orlind::app::bridge::MessengerError>::ready(
        std::unexpected(orlind::app::bridge::MessengerError{orlind::app::bridge::MessengerErrorKind::invalid, 0, name + " is not faked"}));
  }
};
// Pending answers whose type leaves no room for a failure. They have to succeed with something, so
// T must be default constructible; a new method of this shape with a T that is not will fail to
// compile here.
template <class T>
struct Unfaked<orlind::app::bridge::Pending<T, orlind::app::bridge::NoError>> {
  // The name is dropped, because NoError cannot carry it. The call list is then the one sign that
  // the default came from here: a Unit reads as done, an optional as empty.
  static orlind::app::bridge::Pending<T, orlind::app::bridge::NoError> make(const QString&) { return orlind::app::bridge::Pending<T, orlind::app::bridge::NoError>::ready(T{}); }
};
// Answers given directly, without a Pending. The error type is left open, so this also takes in
// methods that could fail with a MessengerError; they succeed with a default all the same, unlike
// their pending counterparts.
template <class T, class E>
struct Unfaked<orlind::app::bridge::CallResult<T, E>> {
  // T{} value-initialises: a bool becomes false, an integer 0, a QString empty. The plain value
  // converts to the success side of the result.
  static orlind::app::bridge::CallResult<T, E> make(const QString&) { return T{}; }
};
// The event stream has a shape of its own because it comes as a shared pointer, and a T{} of that
// would be null, which a caller could not listen to.
template <class T>
struct Unfaked<std::shared_ptr<orlind::app::bridge::EventStream<T>>> {
  // The pointer goes straight to the caller and no copy is kept, so nothing in the fake can send
  // an event or end the stream later. A test that needs events overrides events() and keeps the
  // stream it returns.
  static std::shared_ptr<orlind::app::bridge::EventStream<T>> make(const QString&) { return orlind::app::bridge::EventStream<T>::open(); }
};

// Usable as it stands where a test just needs some messenger, and meant as a base otherwise: a
// subclass overrides the few methods its case is about and leaves the rest to fail by name. The
// override keyword ties the list to the interface, so a changed signature there breaks the build
// here rather than leaving a method unfaked.
class FakeMessenger : public orlind::app::bridge::Messenger {
 public:
  FakeMessenger() = default;
  // Names in call order, with repeats kept and arguments left out: two markRead calls give two
  // equal entries. It is mutable because the interface's methods are const and still have to
  // record. Nothing empties it, so a test that looks at one phase clears it or remembers the size
  // first. The list has no lock, so calls are expected from one thread at a time.
  mutable QStringList calls;

  // The pattern for the rest: parameters stay unnamed because they are not looked at, and the
  // return type is repeated as the template argument since it cannot be deduced. The literal must
  // be the method's own name, as both the call list and the error text are made from it; the
  // compiler does not check that.
  Pending<Unit, MessengerError> acceptBroken(const QString&, bool) const override { return unfaked<Pending<Unit, MessengerError>>("acceptBroken"); }
  Pending<Unit, MessengerError> addGroupMembers(const QString&, const QList<QString>&) const override { return unfaked<Pending<Unit, MessengerError>>("addGroupMembers"); }
  Pending<Unit, MessengerError> addHdVariant(const QString&, const QString&) const override { return unfaked<Pending<Unit, MessengerError>>("addHdVariant"); }
  // Fails rather than answering an empty list, so a caller that treats "nothing adopted" and
  // "could not adopt" differently takes the second path here.
  Pending<QList<std::uint32_t>, MessengerError> adoptEarlierProfiles() const override { return unfaked<Pending<QList<std::uint32_t>, MessengerError>>("adoptEarlierProfiles"); }
  Pending<Unit, MessengerError> announceGroupCall(const QString&, const QByteArray&, bool, const QString&) const override { return unfaked<Pending<Unit, MessengerError>>("announceGroupCall"); }
  Pending<Unit, MessengerError> cancelTransfer(const QString&) const override { return unfaked<Pending<Unit, MessengerError>>("cancelTransfer"); }
  Pending<HandleStatus, MessengerError> checkHandle(const QString&) const override { return unfaked<Pending<HandleStatus, MessengerError>>("checkHandle"); }
  Pending<Unit, MessengerError> clearPeerVerified(const QString&) const override { return unfaked<Pending<Unit, MessengerError>>("clearPeerVerified"); }
  // Succeeds, since closing has no error to give. A test of closing therefore looks for "close" in
  // calls, and its position there shows what was asked before and after it. The event stream is
  // not ended by this.
  Pending<Unit, NoError> close() const override { return unfaked<Pending<Unit, NoError>>("close"); }
  Pending<Unit, MessengerError> closePoll(const QString&, const QString&) const override { return unfaked<Pending<Unit, MessengerError>>("closePoll"); }
  Pending<Unit, MessengerError> closeViewOnce(const QString&) const override { return unfaked<Pending<Unit, MessengerError>>("closeViewOnce"); }
  Pending<QList<ChatMessage>, MessengerError> conferenceCards(const QList<QString>&, std::uint32_t, const QList<QString>&) const override { return unfaked<Pending<QList<ChatMessage>, MessengerError>>("conferenceCards"); }
  // The bool is the answer of a call that worked; here the call itself fails. Code that reads the
  // value without first looking at the error has no value to read.
  Pending<bool, MessengerError> confirmOwnDevice(std::uint32_t) const override { return unfaked<Pending<bool, MessengerError>>("confirmOwnDevice"); }
  Pending<QString, MessengerError> createGroup(const QString&, const QList<QString>&, const std::optional<QByteArray>&) const override { return unfaked<Pending<QString, MessengerError>>("createGroup"); }
  Pending<QString, MessengerError> createGroupV2(const QString&, bool, const QList<QString>&, bool, const std::optional<QByteArray>&) const override { return unfaked<Pending<QString, MessengerError>>("createGroupV2"); }
  Pending<QList<BotInfo>, MessengerError> deleteBot(const QString&) const override { return unfaked<Pending<QList<BotInfo>, MessengerError>>("deleteBot"); }
  Pending<Unit, MessengerError> deleteChat(const QString&) const override { return unfaked<Pending<Unit, MessengerError>>("deleteChat"); }
  Pending<Unit, MessengerError> deleteMessage(const QString&, bool) const override { return unfaked<Pending<Unit, MessengerError>>("deleteMessage"); }
  Pending<Unit, MessengerError> downloadAttachment(const QString&, const std::optional<MediaQuality>&) const override { return unfaked<Pending<Unit, MessengerError>>("downloadAttachment"); }
  Pending<Unit, MessengerError> editMeeting(const QString&, const QString&, const Meeting&) const override { return unfaked<Pending<Unit, MessengerError>>("editMeeting"); }
  Pending<Unit, MessengerError> editMessage(const QString&, const QString&) const override { return unfaked<Pending<Unit, MessengerError>>("editMessage"); }
  // The one method that hands out a stream. Each call opens one anew, so two listeners that each
  // call events() are not joined by anything in this class, and "events" appears in calls once for
  // each.
  std::shared_ptr<EventStream<MessengerEvent>> events() const override { return unfaked<std::shared_ptr<EventStream<MessengerEvent>>>("events"); }
  Pending<QString, MessengerError> fetchProfilePhoto(const std::optional<QString>&, const QString&) const override { return unfaked<Pending<QString, MessengerError>>("fetchProfilePhoto"); }
  // Answers an empty optional, which the caller sees as a fetch that went through and found no
  // manifest. To show a manifest being handled, a test has to override this.
  Pending<std::optional<QString>, NoError> fetchReleaseManifest() const override { return unfaked<Pending<std::optional<QString>, NoError>>("fetchReleaseManifest"); }
  Pending<ChatListStart, MessengerError> firstChats(std::uint32_t) const override { return unfaked<Pending<ChatListStart, MessengerError>>("firstChats"); }
  Pending<QList<ChatMessage>, MessengerError> forwardAttachment(const QString&, const QList<QString>&) const override { return unfaked<Pending<QList<ChatMessage>, MessengerError>>("forwardAttachment"); }
  Pending<GroupInfo, MessengerError> groupInfo(const QString&) const override { return unfaked<Pending<GroupInfo, MessengerError>>("groupInfo"); }
  Pending<QString, MessengerError> groupInviteLink(const QString&, bool) const override { return unfaked<Pending<QString, MessengerError>>("groupInviteLink"); }
  Pending<Unit, MessengerError> groupV2AddMembers(const QString&, const QList<QString>&) const override { return unfaked<Pending<Unit, MessengerError>>("groupV2AddMembers"); }
  Pending<QList<ChatMessage>, MessengerError> groupV2Comments(const QString&, const QString&, const std::optional<QString>&, std::uint32_t) const override { return unfaked<Pending<QList<ChatMessage>, MessengerError>>("groupV2Comments"); }
  Pending<Unit, MessengerError> groupV2Consent(const QString&, bool) const override { return unfaked<Pending<Unit, MessengerError>>("groupV2Consent"); }
  Pending<QList<GroupPostCounters>, MessengerError> groupV2Counters(const QString&, const QList<QString>&) const override { return unfaked<Pending<QList<GroupPostCounters>, MessengerError>>("groupV2Counters"); }
  // The optional sits inside the result, so there are three outcomes: info, no info, and failure.
  // This gives the failure; an override for "no such info" must return a ready std::nullopt, not
  // an error.
  Pending<std::optional<GroupV2Info>, MessengerError> groupV2Info(const QString&) const override { return unfaked<Pending<std::optional<GroupV2Info>, MessengerError>>("groupV2Info"); }
  Pending<bool, MessengerError> groupV2MarkSeen(const QString&, const QString&) const override { return unfaked<Pending<bool, MessengerError>>("groupV2MarkSeen"); }
  Pending<Unit, MessengerError> groupV2React(const QString&, const std::optional<QString>&) const override { return unfaked<Pending<Unit, MessengerError>>("groupV2React"); }
  Pending<Unit, MessengerError> groupV2RemoveMembers(const QString&, const QList<QString>&) const override { return unfaked<Pending<Unit, MessengerError>>("groupV2RemoveMembers"); }
  Pending<Unit, MessengerError> groupV2SetAdmin(const QString&, const QString&, bool) const override { return unfaked<Pending<Unit, MessengerError>>("groupV2SetAdmin"); }
  Pending<Unit, MessengerError> groupV2SetMode(const QString&, bool) const override { return unfaked<Pending<Unit, MessengerError>>("groupV2SetMode"); }
  Pending<Unit, MessengerError> groupV2SetSwitches(const QString&, bool, bool, bool, bool, std::uint32_t) const override { return unfaked<Pending<Unit, MessengerError>>("groupV2SetSwitches"); }
  Pending<Unit, MessengerError> groupV2SetTopics(const QString&, bool, const QList<GroupTopicV2>&) const override { return unfaked<Pending<Unit, MessengerError>>("groupV2SetTopics"); }
  Pending<QList<ChatMessage>, MessengerError> groupV2TopicMessages(const QString&, const std::optional<QString>&, const std::optional<QString>&, std::uint32_t) const override { return unfaked<Pending<QList<ChatMessage>, MessengerError>>("groupV2TopicMessages"); }
  // False by default, so code that asks this first takes its path for unavailable groups. The
  // other groupV2 methods do not consult it; they fail by name whether or not a test makes this
  // true.
  CallResult<bool, NoError> groupsV2Available() const override { return unfaked<CallResult<bool, NoError>>("groupsV2Available"); }
  Pending<Unit, MessengerError> importProvision(const LinkProvision&) const override { return unfaked<Pending<Unit, MessengerError>>("importProvision"); }
  // Reports not connected for as long as the fake lives, whatever else has been called. Code that
  // waits for a connection needs an override that returns true.
  CallResult<bool, NoError> isConnected() const override { return unfaked<CallResult<bool, NoError>>("isConnected"); }
  // The exception among the methods with a MessengerError: it answers directly, so it succeeds
  // with false for any chat id instead of failing. A test about such a group must override this
  // one, or its code goes on as for another kind of chat without an error to point at the cause.
  CallResult<bool, MessengerError> isGroupV2(const QString&) const override { return unfaked<CallResult<bool, MessengerError>>("isGroupV2"); }
  Pending<QString, MessengerError> joinByInvite(const QString&) const override { return unfaked<Pending<QString, MessengerError>>("joinByInvite"); }
  Pending<Unit, MessengerError> leaveGroup(const QString&) const override { return unfaked<Pending<Unit, MessengerError>>("leaveGroup"); }
  Pending<QList<BotProvisionerInfo>, MessengerError> listBotProvisioners() const override { return unfaked<Pending<QList<BotProvisionerInfo>, MessengerError>>("listBotProvisioners"); }
  Pending<QList<BotInfo>, MessengerError> listBots() const override { return unfaked<Pending<QList<BotInfo>, MessengerError>>("listBots"); }
  // An unfaked list is an error, not an empty list. A test for an empty screen has to answer an
  // empty QList itself, or it sees the failure state instead.
  Pending<QList<ChatSummary>, MessengerError> listChats() const override { return unfaked<Pending<QList<ChatSummary>, MessengerError>>("listChats"); }
  Pending<std::optional<ChatSummary>, MessengerError> listedChat(const QString&) const override { return unfaked<Pending<std::optional<ChatSummary>, MessengerError>>("listedChat"); }
  Pending<QList<Contact>, MessengerError> listContacts() const override { return unfaked<Pending<QList<Contact>, MessengerError>>("listContacts"); }
  Pending<QList<DeviceInfo>, MessengerError> listDevices() const override { return unfaked<Pending<QList<DeviceInfo>, MessengerError>>("listDevices"); }
  // Paging code that stops at an empty page does not get one here: the first request already
  // fails. An override that serves pages has to name the parameters it needs, because they are
  // dropped in this version.
  Pending<QList<ChatMessage>, MessengerError> listMessages(const QString&, const std::optional<QString>&, std::uint32_t) const override { return unfaked<Pending<QList<ChatMessage>, MessengerError>>("listMessages"); }
  Pending<QList<ContactMatch>, MessengerError> lookupContacts(const QList<QString>&) const override { return unfaked<Pending<QList<ContactMatch>, MessengerError>>("lookupContacts"); }
  Pending<std::optional<HandleMatch>, MessengerError> lookupHandle(const QString&) const override { return unfaked<Pending<std::optional<HandleMatch>, MessengerError>>("lookupHandle"); }
  // Zero, which reads as a machine clock that is not off at all, so nothing that reacts to a wrong
  // clock is set going by default.
  CallResult<std::int64_t, NoError> machineClockOffMs() const override { return unfaked<CallResult<std::int64_t, NoError>>("machineClockOffMs"); }
  Pending<bool, MessengerError> markPeerVerified(const QString&, const QByteArray&) const override { return unfaked<Pending<bool, MessengerError>>("markPeerVerified"); }
  Pending<Unit, MessengerError> markRead(const QString&) const override { return unfaked<Pending<Unit, MessengerError>>("markRead"); }
  Pending<QString, MessengerError> myHandle() const override { return unfaked<Pending<QString, MessengerError>>("myHandle"); }
  // Failure and "no profile yet" are separate outcomes here too. The default gives the failure, so
  // a first-run path that expects an empty optional needs an override.
  Pending<std::optional<Profile>, MessengerError> myProfile() const override { return unfaked<Pending<std::optional<Profile>, MessengerError>>("myProfile"); }
  Pending<QList<QString>, MessengerError> noteDetect(const QString&, const QString&) const override { return unfaked<Pending<QList<QString>, MessengerError>>("noteDetect"); }
  Pending<ViewOnceOpened, MessengerError> openViewOnce(const QString&) const override { return unfaked<Pending<ViewOnceOpened, MessengerError>>("openViewOnce"); }
  Pending<QList<OwnDeviceTrust>, MessengerError> ownDeviceTrust() const override { return unfaked<Pending<QList<OwnDeviceTrust>, MessengerError>>("ownDeviceTrust"); }
  Pending<VerifiedState, MessengerError> peerTrust(const QString&) const override { return unfaked<Pending<VerifiedState, MessengerError>>("peerTrust"); }
  Pending<bool, MessengerError> phoneHidden() const override { return unfaked<Pending<bool, MessengerError>>("phoneHidden"); }
  Pending<Unit, MessengerError> pinMessage(const QString&, const std::optional<QString>&) const override { return unfaked<Pending<Unit, MessengerError>>("pinMessage"); }
  Pending<Unit, MessengerError> pressButton(const QString&, const QString&) const override { return unfaked<Pending<Unit, MessengerError>>("pressButton"); }
  Pending<GroupInvitePreview, MessengerError> previewInvite(const QString&) const override { return unfaked<Pending<GroupInvitePreview, MessengerError>>("previewInvite"); }
  // Answers a ServerProbe{} with whatever its default members say; no server is contacted. As the
  // call cannot fail, the caller takes those defaults for the result of a probe.
  Pending<ServerProbe, NoError> probeServer() const override { return unfaked<Pending<ServerProbe, NoError>>("probeServer"); }
  // Done as soon as it is asked, with no event to follow on the stream. Code that wakes the
  // messenger and then waits for news would go on waiting unless the test supplies it.
  Pending<Unit, NoError> pushWake() const override { return unfaked<Pending<Unit, NoError>>("pushWake"); }
  Pending<Unit, MessengerError> react(const QString&, const std::optional<QString>&) const override { return unfaked<Pending<Unit, MessengerError>>("react"); }
  // No ChatMessage is made up: this and the send methods fail, so a test that wants a message to
  // appear builds one with the ids and text it will look for.
  Pending<ChatMessage, MessengerError> recordCall(const QString&, const QByteArray&, bool, CallOutcome, std::int64_t, std::uint32_t) const override { return unfaked<Pending<ChatMessage, MessengerError>>("recordCall"); }
  Pending<Unit, MessengerError> refreshProfile(const std::optional<QString>&) const override { return unfaked<Pending<Unit, MessengerError>>("refreshProfile"); }
  Pending<Unit, MessengerError> removeGroupMember(const QString&, const QString&) const override { return unfaked<Pending<Unit, MessengerError>>("removeGroupMember"); }
  Pending<Unit, MessengerError> reportScreenCapture(const QString&) const override { return unfaked<Pending<Unit, MessengerError>>("reportScreenCapture"); }
  Pending<std::optional<Profile>, MessengerError> restoreProfileHint() const override { return unfaked<Pending<std::optional<Profile>, MessengerError>>("restoreProfileHint"); }
  Pending<Unit, MessengerError> retry(const QString&) const override { return unfaked<Pending<Unit, MessengerError>>("retry"); }
  Pending<QList<DeviceInfo>, MessengerError> revokeDevice(std::uint32_t) const override { return unfaked<Pending<QList<DeviceInfo>, MessengerError>>("revokeDevice"); }
  Pending<SafetyNumber, MessengerError> safetyNumber(const QString&, bool) const override { return unfaked<Pending<SafetyNumber, MessengerError>>("safetyNumber"); }
  Pending<QList<ChatMessage>, MessengerError> searchMessages(const QString&, const std::optional<QString>&) const override { return unfaked<Pending<QList<ChatMessage>, MessengerError>>("searchMessages"); }
  Pending<Unit, MessengerError> sendCallSignal(const QString&, const QByteArray&, const CallSignalOut&) const override { return unfaked<Pending<Unit, MessengerError>>("sendCallSignal"); }
  Pending<ChatMessage, MessengerError> sendChecklist(const QString&, const QString&, const Checklist&) const override { return unfaked<Pending<ChatMessage, MessengerError>>("sendChecklist"); }
  Pending<ChatMessage, MessengerError> sendContact(const QString&, const QString&, const ContactCard&) const override { return unfaked<Pending<ChatMessage, MessengerError>>("sendContact"); }
  Pending<Unit, MessengerError> sendGroupCallSignal(const QString&, const QByteArray&, const QList<QString>&, const GroupCallSignalOut&) const override { return unfaked<Pending<Unit, MessengerError>>("sendGroupCallSignal"); }
  Pending<ChatMessage, MessengerError> sendGroupV2(const QString&, const QString&, const std::optional<QString>&, const std::optional<QString>&, const QList<QString>&) const override { return unfaked<Pending<ChatMessage, MessengerError>>("sendGroupV2"); }
  Pending<ChatMessage, MessengerError> sendLocation(const QString&, const QString&, const Location&) const override { return unfaked<Pending<ChatMessage, MessengerError>>("sendLocation"); }
  Pending<ChatMessage, MessengerError> sendMedia(const QString&, const OutgoingMedia&, SendQuality, const std::optional<QString>&, const std::optional<QString>&, const std::optional<QString>&) const override { return unfaked<Pending<ChatMessage, MessengerError>>("sendMedia"); }
  // Recorded under a name of its own, apart from sendMedia. A subclass that fakes one of the two
  // leaves the other failing, so the call list tells which path the code took.
  Pending<ChatMessage, MessengerError> sendMediaEx(const QString&, const OutgoingMedia&, SendQuality, const std::optional<QString>&, const std::optional<QString>&, const std::optional<QString>&, const SendOptions&) const override { return unfaked<Pending<ChatMessage, MessengerError>>("sendMediaEx"); }
  Pending<ChatMessage, MessengerError> sendMeeting(const QString&, const QString&, const Meeting&) const override { return unfaked<Pending<ChatMessage, MessengerError>>("sendMeeting"); }
  Pending<ChatMessage, MessengerError> sendPoll(const QString&, const QString&, const Poll&) const override { return unfaked<Pending<ChatMessage, MessengerError>>("sendPoll"); }
  Pending<ChatMessage, MessengerError> sendText(const QString&, const QString&, const std::optional<QString>&) const override { return unfaked<Pending<ChatMessage, MessengerError>>("sendText"); }
  // Stands at 0 instead of following the machine's clock. Ages and deadlines worked out from it do
  // not move between calls, and a time taken from the real clock lies far ahead of it; a test
  // about time overrides this.
  CallResult<std::int64_t, NoError> serverNowMs() const override { return unfaked<CallResult<std::int64_t, NoError>>("serverNowMs"); }
  Pending<Unit, MessengerError> setChatBlockScreenshots(const QString&, bool) const override { return unfaked<Pending<Unit, MessengerError>>("setChatBlockScreenshots"); }
  Pending<Unit, MessengerError> setChatFlags(const QString&, const std::optional<bool>&, const std::optional<bool>&, const std::optional<bool>&) const override { return unfaked<Pending<Unit, MessengerError>>("setChatFlags"); }
  Pending<Unit, MessengerError> setChatTimer(const QString&, std::uint32_t) const override { return unfaked<Pending<Unit, MessengerError>>("setChatTimer"); }
  Pending<Unit, MessengerError> setChecklistDone(const QString&, const QString&, const QList<std::uint32_t>&) const override { return unfaked<Pending<Unit, MessengerError>>("setChecklistDone"); }
  // Accepts the list and forgets it. That the addresses were passed can be seen in calls, but
  // which ones they were needs an override that stores the argument.
  CallResult<Unit, NoError> setFallbackUrls(const QList<QString>&) const override { return unfaked<CallResult<Unit, NoError>>("setFallbackUrls"); }
  Pending<Unit, MessengerError> setGroupAdmin(const QString&, const QString&, bool) const override { return unfaked<Pending<Unit, MessengerError>>("setGroupAdmin"); }
  Pending<HandleStatus, MessengerError> setHandle(const QString&) const override { return unfaked<Pending<HandleStatus, MessengerError>>("setHandle"); }
  Pending<Unit, MessengerError> setMediaPolicy(const MediaPolicy&) const override { return unfaked<Pending<Unit, MessengerError>>("setMediaPolicy"); }
  Pending<Unit, MessengerError> setMyAbout(const QString&) const override { return unfaked<Pending<Unit, MessengerError>>("setMyAbout"); }
  Pending<Unit, MessengerError> setMyProfile(const Profile&) const override { return unfaked<Pending<Unit, MessengerError>>("setMyProfile"); }
  Pending<UserProfile, MessengerError> setMyProfilePhotos(const QList<ProfilePhotoInput>&, const std::optional<QByteArray>&) const override { return unfaked<Pending<UserProfile, MessengerError>>("setMyProfilePhotos"); }
  // This one succeeds while setNetworkType on the next line fails, because the two differ in error
  // type. Code that sends both on a network change gets one success and one error from the plain
  // fake.
  Pending<Unit, NoError> setNetworkId(const QString&) const override { return unfaked<Pending<Unit, NoError>>("setNetworkId"); }
  Pending<Unit, MessengerError> setNetworkType(NetworkType) const override { return unfaked<Pending<Unit, MessengerError>>("setNetworkType"); }
  // Succeeds without keeping the flag, so parking and unparking leave the same entry, "setParked",
  // twice. To tell them apart a test must capture the bool.
  CallResult<Unit, NoError> setParked(bool) const override { return unfaked<CallResult<Unit, NoError>>("setParked"); }
  Pending<Unit, MessengerError> setPeerAvatar(const QString&, const std::optional<QByteArray>&) const override { return unfaked<Pending<Unit, MessengerError>>("setPeerAvatar"); }
  Pending<Unit, MessengerError> setPeerName(const QString&, const std::optional<QString>&) const override { return unfaked<Pending<Unit, MessengerError>>("setPeerName"); }
  Pending<bool, MessengerError> setPhoneHidden(bool) const override { return unfaked<Pending<bool, MessengerError>>("setPhoneHidden"); }
  Pending<Unit, MessengerError> setPushToken(const std::optional<QString>&) const override { return unfaked<Pending<Unit, MessengerError>>("setPushToken"); }
  Pending<Unit, MessengerError> setReadReceipts(bool) const override { return unfaked<Pending<Unit, MessengerError>>("setReadReceipts"); }
  Pending<Unit, MessengerError> setTyping(const QString&, bool) const override { return unfaked<Pending<Unit, MessengerError>>("setTyping"); }
  Pending<Unit, MessengerError> setVoiceText(const QString&, const QString&, bool) const override { return unfaked<Pending<Unit, MessengerError>>("setVoiceText"); }
  Pending<bool, MessengerError> startRestore() const override { return unfaked<Pending<bool, MessengerError>>("startRestore"); }
  // The text is empty, not an empty JSON object. Code that parses it unasked finds no document
  // there, so it has to treat empty text as "no statistics".
  CallResult<QString, NoError> takeLinkStatsJson() const override { return unfaked<CallResult<QString, NoError>>("takeLinkStatsJson"); }
  Pending<TurnCredentials, MessengerError> turnCredentials() const override { return unfaked<Pending<TurnCredentials, MessengerError>>("turnCredentials"); }
  Pending<Unit, MessengerError> updateGroup(const QString&, const std::optional<QString>&, const std::optional<QByteArray>&, bool, const std::optional<QString>&, const std::optional<bool>&) const override { return unfaked<Pending<Unit, MessengerError>>("updateGroup"); }
  Pending<Unit, MessengerError> updateLocation(const QString&, const QString&, const Location&) const override { return unfaked<Pending<Unit, MessengerError>>("updateLocation"); }
  Pending<QString, MessengerError> upgradeGroupV2(const QString&) const override { return unfaked<Pending<QString, MessengerError>>("upgradeGroupV2"); }
  // A LinkSpeed{} made from the type's own defaults, with no transfer measured. It is the same on
  // each call, so choices based on speed stay fixed during a test.
  CallResult<LinkSpeed, NoError> uploadSpeed() const override { return unfaked<CallResult<LinkSpeed, NoError>>("uploadSpeed"); }
  Pending<UserProfile, MessengerError> userProfile(const std::optional<QString>&) const override { return unfaked<Pending<UserProfile, MessengerError>>("userProfile"); }
  Pending<std::optional<VoiceText>, MessengerError> voiceText(const QString&) const override { return unfaked<Pending<std::optional<VoiceText>, MessengerError>>("voiceText"); }
  // The optional index is ignored like the other arguments, so a vote and a call without an index
  // both fail in the same way and leave the same entry.
  Pending<Unit, MessengerError> vote(const QString&, const std::optional<std::uint32_t>&) const override { return unfaked<Pending<Unit, MessengerError>>("vote"); }

 protected:
  // Protected, so that a subclass can fall back on it: an override may answer for one chat and
  // return unfaked with the same type and name for the others, which keeps the recording and the
  // error text alike.
  template <class R>
  R unfaked(const char* name) const {
    // Recorded before the answer is made, so failed calls are listed as well and the order is that
    // of the asking. Latin-1 is enough because the names are plain ASCII literals.
    calls << QString::fromLatin1(name);
    return Unfaked<R>::make(QString::fromLatin1(name));
  }
  // Writes nothing: there is no core object behind the fake that a handle could refer to. It
  // therefore suits code that calls the messenger directly, not a bridge call that takes a
  // messenger as an argument.
  void writeHandleTo(orlind::app::bridge::WireWriter&) const override {}
};

}  // namespace orlind::app::bridge::testing
