/*
 * Plays WebRTC in memory: connections exchange small SDP texts and candidates, and no media or
 * network traffic exists. Setting a local description names an ICE ufrag and gathers candidates;
 * remote descriptions and candidates record what the other end offered. After each of these steps
 * the connection looks up its peer by ufrag in the shared FakeRtcNetwork and, if the descriptions
 * match and some path works, connects both ends. Turning paths off in the network disconnects the
 * connections that relied on them. Completions and events of connections go through the platform's
 * queue, which the event loop or drain() runs in the order posted.
 */
#include "harness/fake_rtc.h"

#include <QRegularExpression>

#include "calls/call_services.h"

namespace orlind::app::calls::rtc {

// The override keeps a reference to the platform, so the platform must still exist when the scope
// builds the holder.
void useRtcPlatform(ProviderScope& scope, RtcPlatform& platform) {
  scope.overrideWith<CallRtcHolder>(callRtcProvider, [&platform](ProviderScope&) {
    return std::make_unique<CallRtcHolder>(&platform);
  });
}

namespace {

bool isRelay(FakePath p) { return p != FakePath::host; }

// Classifies a candidate line by its text, so the wording must agree with what gather() writes. A
// relay without "relay-protocol tcp" counts as UDP, and other candidate types, such as "typ
// srflx", give nullopt.
std::optional<FakePath> pathOf(const QString& candidate) {
  if (candidate.contains(QLatin1String(" typ host"))) return FakePath::host;
  if (candidate.contains(QLatin1String(" typ relay")))
    return candidate.contains(QLatin1String("relay-protocol tcp")) ? FakePath::relayTcp : FakePath::relayUdp;
  return std::nullopt;
}

// Returns the word after the first occurrence of key, up to a space or the line's end, or an empty
// string if key is absent. It serves both an SDP line, "a=ice-ufrag:f1g1", and the tail of a
// candidate, "ufrag f1g1"; both give "f1g1".
QString ufragOf(const QString& text, const QString& key) {
  static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
  for (const QString& line : text.split(lineBreak)) {
    const qsizetype at = line.indexOf(key);
    if (at >= 0) return line.mid(at + key.size()).section(QLatin1Char(' '), 0, 0).trimmed();
  }
  return {};
}

}  // namespace

// The switches are set before any connection is told, since networkChanged() asks works() about
// the new state. Turning a path on reconnects nobody by itself: that takes a new description or
// candidate, which runs evaluate().
void FakeRtcNetwork::setPaths(bool direct, bool relayUdp, bool relayTcp) {
  direct_ = direct;
  relayUdp_ = relayUdp;
  relayTcp_ = relayTcp;
  for (auto& weak : connections_)
    if (auto c = weak.lock()) c->networkChanged();
}

// A relayed end needs its own relay switched on, and the direct switch matters only between two
// hosts. With direct off and relayUdp on, relayUdp to host works while host to host does not.
bool FakeRtcNetwork::works(FakePath local, FakePath remote) const {
  auto relayOk = [&](FakePath p) { return p == FakePath::relayUdp ? relayUdp_ : relayTcp_; };
  if (isRelay(local) && !relayOk(local)) return false;
  if (isRelay(remote) && !relayOk(remote)) return false;
  if (!isRelay(local) && !isRelay(remote)) return direct_;
  return true;
}

// Only a weak reference is kept, so the network does not prolong a connection's life; lookups skip
// the expired ones.
void FakeRtcNetwork::enroll(const std::shared_ptr<FakePeerConnection>& connection) {
  connections_.push_back(connection);
}

std::shared_ptr<FakePeerConnection> FakeRtcNetwork::byLocalUfrag(const QString& ufrag) const {
  // Connections without a local description have an empty ufrag too, so an empty search must not
  // match them.
  if (ufrag.isEmpty()) return nullptr;
  for (auto& weak : connections_)
    if (auto c = weak.lock(); c && !c->isClosed() && c->localUfrag() == ufrag) return c;
  return nullptr;
}

void FakeTrack::captureFrame(RtcCallback<QByteArray> done) {
  // Unlike the sender's completions below, done runs before this call returns, on success and on
  // error.
  if (captureError) return done(std::unexpected(*captureError));
  done(QByteArray("\x89PNG-fake-frame"));
}

void FakeSender::setParameters(RtcSendParameters parameters, RtcDone done) {
  parameters_ = std::move(parameters);
  ++parameterWrites;
  platform_->post([done] { done({}); });
}

void FakeSender::replaceTrack(std::shared_ptr<RtcTrack> track, RtcDone done) {
  // The error is copied, not consumed, so replacements go on failing until the test clears it. The
  // sender keeps its old track meanwhile.
  if (failReplace) {
    const QString error = *failReplace;
    platform_->post([done, error] { done(std::unexpected(error)); });
    return;
  }
  track_ = std::move(track);
  platform_->post([done] { done({}); });
}

FakePeerConnection::FakePeerConnection(FakeRtcPlatform* platform, std::shared_ptr<FakeRtcNetwork> network,
                                       int id, RtcConfiguration configuration)
    : platform_(platform), network_(std::move(network)), id_(id), configuration_(std::move(configuration)) {}

// Hands out a scripted failure once and clears it. Callers test closed_ first, so a closed
// connection does not use the failure up, and an error left empty tells them that another
// condition refused the call.
bool FakePeerConnection::takeFailure(QString* error) {
  if (!failNext) return false;
  *error = *failNext;
  failNext.reset();
  return true;
}

std::vector<std::shared_ptr<FakeTransceiver>> FakePeerConnection::ofKind(MediaKind kind) const {
  std::vector<std::shared_ptr<FakeTransceiver>> out;
  for (auto& t : transceivers_)
    if (t->kind() == kind) out.push_back(t);
  return out;
}

// An offer carries video if there is any video transceiver. An answer carries a video section only
// if the offer had one, with port 9 when a local transceiver sends and port 0, a refusal, when
// none does. So a transceiver left at recvOnly yields "m=video 0", and the offering end announces
// no video track for it.
QString FakePeerConnection::buildSdp(const QString& ufrag, bool answer) const {
  QStringList lines{QStringLiteral("v=0"), QStringLiteral("o=- %1 2 IN IP4 127.0.0.1").arg(id_),
                    QStringLiteral("s=-"), QStringLiteral("t=0 0"), QStringLiteral("a=group:BUNDLE 0 1"),
                    QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 111 0"), QStringLiteral("a=mid:0"),
                    QStringLiteral("a=ice-ufrag:") + ufrag, QStringLiteral("a=sendrecv"),
                    QStringLiteral("a=rtpmap:111 opus/48000/2"),
                    QStringLiteral("a=fmtp:111 minptime=10;useinbandfec=1"), QStringLiteral("a=rtpmap:0 PCMU/8000"),
                    QStringLiteral("a=ptime:20")};
  bool video = false;
  for (auto& t : ofKind(MediaKind::video)) {
    if (!answer || t->direction() == RtcDirection::sendRecv || t->direction() == RtcDirection::sendOnly) video = true;
  }
  // Matching port 9 from the start of a line leaves out a section refused with port 0.
  const bool remoteVideo = remote_ && remote_->second.contains(QLatin1String("\nm=video 9 "));
  if (!answer && video) {
    lines << QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96") << QStringLiteral("a=mid:1")
          << QStringLiteral("a=rtpmap:96 VP8/90000");
  } else if (answer && remoteVideo) {
    lines << (video ? QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96") : QStringLiteral("m=video 0 UDP/TLS/RTP/SAVPF 96"))
          << QStringLiteral("a=mid:1") << QStringLiteral("a=rtpmap:96 VP8/90000");
  }
  return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

void FakePeerConnection::createOffer(RtcOfferOptions options, RtcCallback<QString> done) {
  QString error;
  if (closed_ || takeFailure(&error)) {
    platform_->post([done, error] { done(std::unexpected(error.isEmpty() ? QStringLiteral("closed") : error)); });
    return;
  }
  // The new ufrag is only proposed here; setLocalDescription() makes it current. Connection 1
  // first offers "f1g1". Once that is applied, a plain offer reuses it and an ICE restart offers
  // "f1g2", and asking again before applying gives "f1g2" again.
  const bool fresh = options.iceRestart || localUfrag_.isEmpty();
  const QString ufrag = fresh ? QStringLiteral("f%1g%2").arg(id_).arg(generation_ + 1) : localUfrag_;
  const QString sdp = buildSdp(ufrag, false);
  platform_->post([done, sdp] { done(sdp); });
}

void FakePeerConnection::createAnswer(RtcCallback<QString> done) {
  QString error;
  if (closed_ || !remote_ || remote_->first != QLatin1String("offer") || takeFailure(&error)) {
    if (error.isEmpty()) error = QStringLiteral("no remote offer");
    platform_->post([done, error] { done(std::unexpected(error)); });
    return;
  }
  const QString remoteUfrag = this->remoteUfrag();
  // A remote ufrag other than the one last answered means the peer restarted ICE, so this end
  // needs a new one too. A renegotiation with the same remote ufrag keeps the local one, and with
  // it the gathered candidates.
  const bool fresh = localUfrag_.isEmpty() || remoteUfrag != answeredRemoteUfrag_;
  const QString ufrag = fresh ? QStringLiteral("f%1g%2").arg(id_).arg(generation_ + 1) : localUfrag_;
  const QString sdp = buildSdp(ufrag, true);
  platform_->post([done, sdp] { done(sdp); });
}

void FakePeerConnection::setLocalDescription(const QString& type, const QString& sdp, RtcDone done) {
  QString error;
  if (closed_ || takeFailure(&error) || (type != QLatin1String("offer") && type != QLatin1String("answer"))) {
    if (error.isEmpty()) error = QStringLiteral("bad local description");
    platform_->post([done, error] { done(std::unexpected(error)); });
    return;
  }
  const QString ufrag = ufragOf(sdp, QStringLiteral("a=ice-ufrag:"));
  local_ = {type, sdp};
  // Remembered only when an answer is applied, so creating an answer and discarding it does not
  // change what the next one does.
  if (type == QLatin1String("answer")) answeredRemoteUfrag_ = remoteUfrag();
  // Applying a description with the current ufrag keeps candidates and generation. A new one
  // raises the generation to the number createOffer() or createAnswer() put in its name.
  const bool regather = ufrag != localUfrag_;
  if (regather) {
    localUfrag_ = ufrag;
    ++generation_;
    localCandidates_.clear();
  }
  // Posted before gathering, so the caller hears of success before the first candidate. evaluate()
  // comes last because it needs the candidates gathered just now.
  platform_->post([done] { done({}); });
  if (regather) gather();
  evaluate();
}

// Makes at most one candidate per path, however many servers are configured. Host is left out
// under relayOnly, and relays appear only for "turn:" URLs, with "transport=tcp" choosing the TCP
// one. A "stun:" URL adds nothing.
void FakePeerConnection::gather() {
  std::vector<FakePath> paths;
  if (!configuration_.relayOnly) paths.push_back(FakePath::host);
  bool udp = false, tcp = false;
  for (auto& server : configuration_.iceServers)
    for (auto& url : server.urls) {
      if (!url.startsWith(QLatin1String("turn:"))) continue;
      (url.contains(QLatin1String("transport=tcp")) ? tcp : udp) = true;
    }
  if (udp) paths.push_back(FakePath::relayUdp);
  if (tcp) paths.push_back(FakePath::relayTcp);
  auto self = weak_from_this();
  int n = 0;
  for (FakePath p : paths) {
    ++n;
    QString text;
    if (p == FakePath::host) {
      // The generation is padded to four digits behind a 5, so generation 1 gives port 50001 and a
      // restart gives 50002.
      text = QStringLiteral("candidate:%1 1 udp 2122260223 10.0.%2.1 5%3 typ host generation 0 ufrag %4")
                 .arg(n).arg(id_).arg(generation_, 4, 10, QLatin1Char('0')).arg(localUfrag_);
    } else {
      text = QStringLiteral("candidate:%1 1 udp 41885439 203.0.113.%2 3478 typ relay raddr 0.0.0.0 rport 0 "
                            "relay-protocol %3 generation 0 ufrag %4")
                 .arg(n).arg(id_).arg(p == FakePath::relayTcp ? QStringLiteral("tcp") : QStringLiteral("udp"))
                 .arg(localUfrag_);
    }
    // Stored at once though the handler hears of it later, so pairing and localDescription() can
    // already use it.
    localCandidates_.emplace_back(text, p);
    // The weak pointer keeps a queued step from prolonging the connection's life. The handler is
    // looked up when the step runs, so one set in the meantime still receives the candidate.
    platform_->post([self, text] {
      if (auto c = self.lock(); c && !c->closed_ && c->onCandidate_) c->onCandidate_(text);
    });
  }
  platform_->post([self] {
    if (auto c = self.lock(); c && !c->closed_ && c->onGathering_) c->onGathering_(RtcGatheringState::complete);
  });
}

void FakePeerConnection::setRemoteDescription(const QString& type, const QString& sdp, RtcDone done) {
  QString error;
  if (closed_ || takeFailure(&error) || (type != QLatin1String("offer") && type != QLatin1String("answer")) ||
      !sdp.startsWith(QLatin1String("v=0"))) {
    if (error.isEmpty()) error = QStringLiteral("bad remote description");
    platform_->post([done, error] { done(std::unexpected(error)); });
    return;
  }
  remote_ = {type, sdp};
  const QString ufrag = remoteUfrag();
  static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
  for (const QString& line : sdp.split(lineBreak)) {
    if (!line.startsWith(QLatin1String("a=candidate:"))) continue;
    // Candidates inside the SDP take the description's own ufrag. Those from earlier descriptions
    // stay in the list and are passed over by reachable() once the peer's ufrag changes.
    if (auto p = pathOf(line)) remoteCandidates_.push_back({ufrag, *p});
  }
  // An offer creates the receiving side for kinds that have no transceiver yet. It starts as
  // recvOnly with a free sender, which addTrack() can later fill and turn to sendRecv.
  if (type == QLatin1String("offer")) {
    if (ofKind(MediaKind::audio).empty())
      transceivers_.push_back(
          std::make_shared<FakeTransceiver>(platform_, MediaKind::audio, RtcDirection::recvOnly, QStringLiteral("0")));
    if (sdp.contains(QLatin1String("\nm=video 9 ")) && ofKind(MediaKind::video).empty())
      transceivers_.push_back(
          std::make_shared<FakeTransceiver>(platform_, MediaKind::video, RtcDirection::recvOnly, QStringLiteral("1")));
  }
  if (sdp.contains(QLatin1String("\nm=video 9 "))) {
    auto self = weak_from_this();
    for (auto& t : ofKind(MediaKind::video)) {
      // A transceiver announces its track once, so renegotiating does not raise the event again.
      // The event is queued before done and therefore reaches its handler first.
      if (t->trackAnnounced) continue;
      t->trackAnnounced = true;
      auto track = t->receiver()->track();
      platform_->post([self, track] {
        if (auto c = self.lock(); c && !c->closed_ && c->onTrack_) c->onTrack_(RtcTrackEvent{track, {}});
      });
    }
  }
  platform_->post([done] { done({}); });
  evaluate();
}

QString FakePeerConnection::remoteUfrag() const {
  return remote_ ? ufragOf(remote_->second, QStringLiteral("a=ice-ufrag:")) : QString();
}

std::optional<QString> FakePeerConnection::localDescription() const {
  if (!local_) return std::nullopt;
  QString sdp = local_->second;
  // The stored SDP must end in a line break, as buildSdp() makes it, for these lines to stand
  // alone. They let a peer learn the candidates without separate signalling.
  for (auto& [text, path] : localCandidates_) sdp += QStringLiteral("a=") + text + QStringLiteral("\r\n");
  return sdp;
}

void FakePeerConnection::addIceCandidate(RtcCandidate candidate, RtcDone done) {
  QString error;
  const auto path = pathOf(candidate.candidate);
  if (closed_ || takeFailure(&error) || !remote_ || !path) {
    if (error.isEmpty()) error = !remote_ ? QStringLiteral("no remote description") : QStringLiteral("bad candidate");
    platform_->post([done, error] { done(std::unexpected(error)); });
    return;
  }
  ++candidatesAdded;
  // The ufrag comes from the candidate, not from the remote description. A late candidate of an
  // older generation is thus accepted and counted but does not pair with the peer's current one.
  remoteCandidates_.push_back({ufragOf(candidate.candidate, QStringLiteral("ufrag ")), *path});
  platform_->post([done] { done({}); });
  evaluate();
}

RtcStatus FakePeerConnection::setConfiguration(const RtcConfiguration& configuration) {
  if (closed_) return std::unexpected(QStringLiteral("closed"));
  // Existing candidates stay. New servers or relayOnly take effect at the next gathering, which
  // needs a new ufrag, as from an ICE restart.
  configuration_ = configuration;
  return {};
}

RtcResult<std::shared_ptr<RtcSender>> FakePeerConnection::addTrack(std::shared_ptr<RtcTrack> track,
                                                                   std::shared_ptr<RtcStream>) {
  if (closed_ || !track) return std::unexpected(QStringLiteral("cannot add track"));
  std::shared_ptr<FakeTransceiver> slot;
  // A transceiver of the same kind whose sender has no track is reused, the last such one if there
  // are several. This is how a track added after a remote offer lands in the slot that offer made.
  for (auto& t : ofKind(track->kind()))
    if (!t->sender()->track()) slot = t;
  if (!slot) {
    slot = std::make_shared<FakeTransceiver>(platform_, track->kind(), RtcDirection::sendRecv,
                                             QString::number(transceivers_.size()));
    transceivers_.push_back(slot);
  }
  // A reused slot may still be recvOnly; without this the answer would refuse video.
  slot->setDirection(RtcDirection::sendRecv);
  slot->fakeSender()->track_ = std::move(track);
  return std::static_pointer_cast<RtcSender>(slot->fakeSender());
}

RtcResult<std::shared_ptr<RtcTransceiver>> FakePeerConnection::addTransceiver(
    MediaKind kind, RtcDirection direction, std::vector<std::shared_ptr<RtcStream>>) {
  if (closed_) return std::unexpected(QStringLiteral("closed"));
  auto t = std::make_shared<FakeTransceiver>(platform_, kind, direction, QString::number(transceivers_.size()));
  transceivers_.push_back(t);
  return std::static_pointer_cast<RtcTransceiver>(t);
}

RtcResult<std::vector<std::shared_ptr<RtcTransceiver>>> FakePeerConnection::transceivers() const {
  return std::vector<std::shared_ptr<RtcTransceiver>>(transceivers_.begin(), transceivers_.end());
}

RtcResult<std::vector<std::shared_ptr<RtcSender>>> FakePeerConnection::senders() const {
  std::vector<std::shared_ptr<RtcSender>> out;
  for (auto& t : transceivers_) out.push_back(t->sender());
  return out;
}

std::vector<RtcStatsReport> FakePeerConnection::builtInStats() {
  std::vector<RtcStatsReport> out;
  // Without a connection and a selected path there is nothing to report, and the counters stand
  // still.
  if (state_ != RtcConnectionState::connected || !selected_) return out;
  // The counters move per read, not with time: each report adds 4000 bytes, 50 packets and 48000
  // samples, so two reads in a row look like steady audio without loss.
  bytes_ += 4000;
  ++statsReads;
  // The reports refer to each other by id: the transport names pair CP1, and the pair names local
  // candidate LC1.
  out.push_back({QStringLiteral("T01"), QStringLiteral("transport"),
                 {{QStringLiteral("selectedCandidatePairId"), QStringLiteral("CP1")}}});
  out.push_back({QStringLiteral("CP1"), QStringLiteral("candidate-pair"),
                 {{QStringLiteral("nominated"), true}, {QStringLiteral("state"), QStringLiteral("succeeded")},
                  {QStringLiteral("currentRoundTripTime"), 0.05}, {QStringLiteral("localCandidateId"), QStringLiteral("LC1")},
                  {QStringLiteral("responsesReceived"), statsReads}, {QStringLiteral("bytesSent"), bytes_},
                  {QStringLiteral("bytesReceived"), bytes_}}});
  QVariantMap local{{QStringLiteral("candidateType"), isRelay(*selected_) ? QStringLiteral("relay") : QStringLiteral("host")},
                    {QStringLiteral("protocol"), QStringLiteral("udp")}};
  if (isRelay(*selected_))
    local.insert(QStringLiteral("relayProtocol"),
                 *selected_ == FakePath::relayTcp ? QStringLiteral("tcp") : QStringLiteral("udp"));
  out.push_back({QStringLiteral("LC1"), QStringLiteral("local-candidate"), local});
  out.push_back({QStringLiteral("IA1"), QStringLiteral("inbound-rtp"),
                 {{QStringLiteral("kind"), QStringLiteral("audio")}, {QStringLiteral("packetsLost"), 0},
                  {QStringLiteral("packetsReceived"), statsReads * 50}, {QStringLiteral("jitter"), 0.004},
                  {QStringLiteral("audioLevel"), 0.1}, {QStringLiteral("totalSamplesReceived"), statsReads * 48000},
                  {QStringLiteral("concealedSamples"), 0}, {QStringLiteral("totalAudioEnergy"), statsReads * 0.01},
                  {QStringLiteral("bytesReceived"), bytes_}}});
  return out;
}

void FakePeerConnection::getStats(RtcCallback<std::vector<RtcStatsReport>> done) {
  QString error;
  if (closed_ || takeFailure(&error)) {
    if (error.isEmpty()) error = QStringLiteral("closed");
    platform_->post([done, error] { done(std::unexpected(error)); });
    return;
  }
  // The reports are taken now and delivered later, so a state change in between does not alter
  // them. A statsSource replaces the built-in reports entirely and leaves their counters alone.
  auto reports = statsSource ? statsSource() : builtInStats();
  platform_->post([done, reports = std::move(reports)] { done(reports); });
}

void FakePeerConnection::setOnConnectionState(std::function<void(RtcConnectionState)> handler) {
  onState_ = std::move(handler);
}
void FakePeerConnection::setOnGatheringState(std::function<void(RtcGatheringState)> handler) {
  onGathering_ = std::move(handler);
}
void FakePeerConnection::setOnIceCandidate(std::function<void(QString)> handler) {
  onCandidate_ = std::move(handler);
}
void FakePeerConnection::setOnTrack(std::function<void(RtcTrackEvent)> handler) { onTrack_ = std::move(handler); }

void FakePeerConnection::close(RtcDone done) {
  // Setting this first stops queued candidate, gathering and track events, while the closed state
  // is still announced because its step does not test closed_. The other end is not told and keeps
  // its state.
  closed_ = true;
  setState(RtcConnectionState::closed);
  platform_->post([done] { done({}); });
}

// The state changes at once and the handler is told later, with the value captured here. Two quick
// changes therefore arrive as two events in order, and repeating the current state raises none.
void FakePeerConnection::setState(RtcConnectionState state) {
  if (state_ == state) return;
  state_ = state;
  auto self = weak_from_this();
  platform_->post([self, state] {
    if (auto c = self.lock(); c && c->onState_) c->onState_(state);
  });
}

void FakePeerConnection::forceState(RtcConnectionState state) {
  // Dropping the path empties the built-in stats. The connection is not locked in the forced
  // state: the next evaluate() may connect it again.
  if (state != RtcConnectionState::connected) selected_.reset();
  setState(state);
}

bool FakePeerConnection::reachable(std::optional<FakePath>* path) const {
  if (closed_ || !local_ || !remote_) return false;
  auto other = network_->byLocalUfrag(remoteUfrag());
  // Each end must name the other's current ufrag. Midway through an ICE restart one end still
  // refers to the old one, so nothing matches until the answer is applied.
  if (!other || other.get() == this || !other->local_ || !other->remote_ || other->remoteUfrag() != localUfrag_)
    return false;
  // Looks from one end: the peer's candidates that a knows, for the peer's current ufrag, against
  // a's own. The first working pair wins, and its relayed end names the path. With direct off and
  // relayUdp on, own host against remote host fails, then own relayUdp against remote host gives
  // relayUdp.
  auto pairs = [&](const FakePeerConnection& a, const FakePeerConnection& b) -> std::optional<FakePath> {
    for (auto& r : a.remoteCandidates_) {
      if (r.ufrag != b.localUfrag_) continue;
      for (auto& [text, mine] : a.localCandidates_)
        if (network_->works(mine, r.path)) return isRelay(mine) ? mine : r.path;
    }
    return std::nullopt;
  };
  auto found = pairs(*this, *other);
  // It is enough that one end has learned the other's candidates, so the search is repeated from
  // the peer's side.
  if (!found) found = pairs(*other, *this);
  if (found && path) *path = found;
  return found.has_value();
}

void FakePeerConnection::evaluate() {
  std::optional<FakePath> path;
  if (!reachable(&path)) return;
  auto other = network_->byLocalUfrag(remoteUfrag());
  for (FakePeerConnection* c : {this, other.get()}) {
    // An end that is already connected keeps its state and path, so an ICE restart on a working
    // connection raises no state event.
    if (c->state_ == RtcConnectionState::connected) continue;
    // Both ends receive the same path, so a later switch in setPaths() affects both alike. It is
    // set before the state changes, ready for stats reads.
    c->selected_ = path;
    // Connecting is announced before connected, so handlers see both steps even though the pairing
    // is immediate.
    if (c->state_ != RtcConnectionState::connecting) c->setState(RtcConnectionState::connecting);
    c->setState(RtcConnectionState::connected);
  }
}

// Only ever takes a connection down. A path chosen as relayUdp is lost when that relay goes off,
// whatever the direct switch says, and a host path is lost when direct goes off.
void FakePeerConnection::networkChanged() {
  if (closed_ || state_ != RtcConnectionState::connected || !selected_) return;
  // The selected pair's own path decides: one side's relay over the other's host.
  if (!network_->works(*selected_, *selected_)) {
    selected_.reset();
    setState(RtcConnectionState::disconnected);
  }
}

FakeRtcPlatform::FakeRtcPlatform(std::shared_ptr<FakeRtcNetwork> network, QObject* parent)
    : QObject(parent), network_(std::move(network)) {}

RtcResult<std::shared_ptr<RtcPeerConnection>> FakeRtcPlatform::createPeerConnection(
    const RtcConfiguration& configuration) {
  if (createError) return std::unexpected(*createError);
  // The id becomes part of each ufrag, by which peers find each other, so it must not repeat
  // within a network. That is why the network hands it out rather than the platform.
  auto c = std::make_shared<FakePeerConnection>(this, network_, network_->nextId(), configuration);
  network_->enroll(c);
  connections.push_back(c);
  return std::static_pointer_cast<RtcPeerConnection>(c);
}

void FakeRtcPlatform::getUserMedia(
    RtcMediaConstraints constraints,
    std::function<void(std::expected<std::shared_ptr<RtcStream>, RtcMediaError>)> done) {
  // A request with video fails only by cameraError, even if it asks for audio too; microphoneError
  // applies to requests without video. Microphone opens are counted before the check, so failed
  // requests count as well.
  const auto error = constraints.video ? cameraError : microphoneError;
  if (constraints.audio) ++microphoneOpens;
  if (error) {
    post([done, error] { done(std::unexpected(*error)); });
    return;
  }
  auto stream = std::make_shared<FakeStream>(QStringLiteral("local-%1").arg(openedStreams.size() + 1));
  if (constraints.audio) stream->addTrack(std::make_shared<FakeTrack>(MediaKind::audio));
  if (constraints.video) stream->addTrack(std::make_shared<FakeTrack>(MediaKind::video));
  openedStreams.push_back(stream);
  post([done, stream] { done(std::static_pointer_cast<RtcStream>(stream)); });
}

std::shared_ptr<RtcStream> FakeRtcPlatform::createLocalStream(const QString& label) {
  return std::make_shared<FakeStream>(label);
}

void FakeRtcPlatform::createRenderer(RtcCallback<std::shared_ptr<RtcRenderer>> done) {
  if (rendererError) return post([done, e = *rendererError] { done(std::unexpected(e)); });
  auto r = std::make_shared<FakeRenderer>();
  post([done, r] { done(std::static_pointer_cast<RtcRenderer>(r)); });
}

// Each step brings one queued event that runs the step then at the head of the queue, so order
// holds even when drain() has already run some of them.
void FakeRtcPlatform::post(std::function<void()> step) {
  queue_.push_back(std::move(step));
  QMetaObject::invokeMethod(this, [this] { runOne(); }, Qt::QueuedConnection);
}

void FakeRtcPlatform::runOne() {
  // Events left over after drain() find the queue empty and do nothing.
  if (queue_.empty()) return;
  auto step = std::move(queue_.front());
  // The step is taken off before it runs, since it may post more steps or call drain() itself.
  queue_.pop_front();
  step();
}

// Also runs steps posted by the steps it runs, and returns how many it ran: one step that posts
// another gives 2. It does not return while steps keep posting new ones.
int FakeRtcPlatform::drain() {
  int n = 0;
  while (!queue_.empty()) {
    runOne();
    ++n;
  }
  return n;
}

}  // namespace orlind::app::calls::rtc
