/*
 * Runs the WebRTC side of a call, from opening the microphone and building the peer to closing it
 * and giving its devices back. The factories near the end wait for the server list and the
 * microphone, create the connection and start the peer, whose callbacks then feed its state,
 * gathering and candidate streams. The SDP helpers work on text alone and keep no state. Outside
 * close, replies that touch the peer hold it weakly, because it may be gone when they arrive.
 * Video needs a section from offerVideo or answerVideo before setCamera can send anything.
 */
#include "calls/call_peer.h"

#include <QRegularExpression>

#include <set>

#include "shell/startup_log.h"

namespace orlind::app::calls {

// The failing kind leaves the switch for the last return, so a value outside the enum gets a name
// too. With no default case, a compiler can warn when a new kind is left out here.
QString callMicrophoneErrorName(CallMicrophoneError::Kind kind) {
  switch (kind) {
    case CallMicrophoneError::Kind::refused:
      return QStringLiteral("refused");
    case CallMicrophoneError::Kind::missing:
      return QStringLiteral("missing");
    case CallMicrophoneError::Kind::failing:
      break;
  }
  return QStringLiteral("failing");
}

namespace {
// A denied permission and a missing device keep a kind of their own; unavailable and other both
// become failing. The platform's message goes along unchanged, so the detail is not lost.
CallMicrophoneError micErrorOf(const rtc::RtcMediaError& e) {
  using Kind = CallMicrophoneError::Kind;
  switch (e.kind) {
    case rtc::RtcMediaError::Kind::denied:
      return {e.message, Kind::refused};
    case rtc::RtcMediaError::Kind::missing:
      return {e.message, Kind::missing};
    case rtc::RtcMediaError::Kind::unavailable:
    case rtc::RtcMediaError::Kind::other:
      break;
  }
  return {e.message, Kind::failing};
}
}  // namespace

using namespace rtc;

QString CallCameraError::text() const {
  // Both values go in through one arg call, which fills the places in a single pass, so a %1
  // inside the message is left as it is. A denial with the message "no access" reads
  // CallCameraError(CallCameraErrorKind.denied, no access).
  return QStringLiteral("CallCameraError(CallCameraErrorKind.%1, %2)")
      .arg(kind == CallCameraErrorKind::denied ? QStringLiteral("denied") : QStringLiteral("unavailable"), message);
}

// Serves both the creation of a connection and setIceServers on a running one, so a different
// relayOnly in the later call changes the policy of the live connection.
RtcConfiguration callRtcConfiguration(const QList<IceServer>& servers, bool relayOnly) {
  RtcConfiguration c;
  for (const auto& s : servers) c.iceServers.push_back({s.urls, s.username, s.credential});
  c.relayOnly = relayOnly;
  return c;
}

// Gives each plain TURN address a TCP twin, for networks that block UDP. From
// turn:host:3478?transport=udp the result is that address plus turn:host:3478?transport=tcp; with
// tcpOnly the twin alone remains. Order and credentials are kept.
QList<IceServer> callIceServers(const QList<IceServer>& servers, bool tcpOnly) {
  QList<IceServer> out;
  for (const auto& s : servers) {
    QStringList urls;
    for (const QString& url : s.urls) {
      if (url.startsWith(QLatin1String("turn:"))) {
        const bool tcp = url.contains(QLatin1String("transport=tcp"));
        if (!tcpOnly || tcp) urls << url;
        if (!tcp) {
          // The whole query is cut off before the TCP one is added, so an address without a query
          // gets a twin as well.
          const QString twin = url.section(QLatin1Char('?'), 0, 0) + QStringLiteral("?transport=tcp");
          // The twin is skipped if the server already lists it, wherever it stands, or if an
          // earlier address of this server has just produced it.
          if (!s.urls.contains(twin) && !urls.contains(twin)) urls << twin;
        }
      } else if (!tcpOnly) {
        // Addresses with another scheme, such as stun:, pass unchanged, and are left out when
        // tcpOnly is set.
        urls << url;
      }
    }
    // A server left with no address is dropped whole, so the result can be shorter than the input,
    // or empty.
    if (!urls.isEmpty()) out << IceServer{urls, s.username, s.credential};
  }
  return out;
}

namespace {

// Accepts both kinds of line break, so the last field of a line carries no stray carriage return.
// Text that ends in a break yields one empty line at the end.
QStringList sdpLines(const QString& sdp) {
  static const QRegularExpression breaks(QStringLiteral("\r\n|\n"));
  return sdp.split(breaks);
}

}  // namespace

// Rewrites the Opus settings in a session description. With payload 111, "a=fmtp:111
// minptime=10;useinbandfec=1" becomes "a=fmtp:111
// minptime=10;useinbandfec=1;usedtx=1;maxaveragebitrate=32000;stereo=0", followed by "a=ptime:40".
// Parameters it does not set keep their value and place.
QString mungeOpus(const QString& sdp) {
  // The same separator joins the lines at the end, so the line endings and the closing break come
  // out as they went in.
  const QString sep = sdp.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
  const QStringList lines = sdp.split(sep);
  static const QRegularExpression rtpmap(QStringLiteral("^a=rtpmap:(\\d+) opus/48000"),
                                         QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression fmtp(QStringLiteral("^a=fmtp:(\\d+) (.*)$"));
  // Payload numbers are chosen per session, so they are collected in a pass of their own; the
  // second pass then knows an Opus fmtp line even if it stands before its rtpmap.
  std::set<QString> opus;
  for (const QString& l : lines)
    if (auto m = rtpmap.match(l); m.hasMatch()) opus.insert(m.captured(1));
  // Without Opus the text goes back untouched, its ptime lines included.
  if (opus.empty()) return sdp;

  auto hasFmtp = [&](const QString& pt) {
    // The space after the number matters: without it, payload 11 would be taken to have the line
    // that belongs to 111.
    const QString prefix = QStringLiteral("a=fmtp:") + pt + QLatin1Char(' ');
    for (const QString& l : lines)
      if (l.startsWith(prefix)) return true;
    return false;
  };
  QStringList out;
  bool ptime = false;
  for (const QString& l : lines) {
    // Existing ptime lines are dropped in all sections, because a new one follows the first Opus
    // fmtp line written. An a=maxptime line does not match this prefix and stays.
    if (l.startsWith(QLatin1String("a=ptime:"))) continue;
    if (auto m = fmtp.match(l); m.hasMatch() && opus.count(m.captured(1))) {
      // A list rather than a map, so the parameters are written back in the order they came. A
      // name given twice keeps its first place and takes its last value.
      QList<std::pair<QString, QString>> params;
      for (const QString& raw : m.captured(2).split(QLatin1Char(';'))) {
        const QString piece = raw.trimmed();
        if (piece.isEmpty()) continue;
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        // A piece without an equals sign is kept as a bare name with an empty value, and is
        // written back without the sign.
        const QString name = eq < 0 ? piece : piece.left(eq);
        const QString value = eq < 0 ? QString() : piece.mid(eq + 1);
        bool found = false;
        for (auto& p : params)
          if (p.first == name) {
            p.second = value;
            found = true;
          }
        if (!found) params.append({name, value});
      }
      // These four replace whatever the line said: error correction on, silence suppression on,
      // 32000 bits per second, mono. The same 32000 is the upper limit in callAudioEncoding, so
      // raising one alone leaves the other in force.
      for (auto [name, value] : {std::pair{"useinbandfec", "1"}, {"usedtx", "1"}, {"maxaveragebitrate", "32000"},
                                 {"stereo", "0"}}) {
        bool found = false;
        for (auto& p : params)
          if (p.first == QLatin1String(name)) {
            p.second = QLatin1String(value);
            found = true;
          }
        if (!found) params.append({QLatin1String(name), QLatin1String(value)});
      }
      QStringList written;
      for (const auto& p : params) written << (p.second.isEmpty() ? p.first : p.first + QLatin1Char('=') + p.second);
      out << QStringLiteral("a=fmtp:") + m.captured(1) + QLatin1Char(' ') + written.join(QLatin1Char(';'));
      if (!ptime) {
        out << QStringLiteral("a=ptime:40");
        ptime = true;
      }
      continue;
    }
    out << l;
    // An Opus payload with no fmtp line gets one right after its rtpmap. The hasFmtp check keeps a
    // payload whose line comes elsewhere from ending up with two.
    if (auto m = rtpmap.match(l); m.hasMatch() && !hasFmtp(m.captured(1))) {
      out << QStringLiteral("a=fmtp:") + m.captured(1) +
                 QStringLiteral(" useinbandfec=1;usedtx=1;maxaveragebitrate=32000;stereo=0");
      if (!ptime) {
        out << QStringLiteral("a=ptime:40");
        ptime = true;
      }
    }
  }
  return out.join(sep);
}

// Returns the name of the first media section that has one; setRemote stores it for addCandidate.
std::optional<QString> firstMid(const QString& sdp) {
  for (const QString& l : sdpLines(sdp))
    if (l.startsWith(QLatin1String("a=mid:"))) return l.mid(6).trimmed();
  return std::nullopt;
}

bool sdpHasVideo(const QString& sdp) {
  // Port 0 marks a media section as rejected, so "m=video 0 " does not count as video, while
  // "m=video 9 " does.
  for (const QString& l : sdpLines(sdp))
    if (l.startsWith(QLatin1String("m=video ")) && !l.startsWith(QLatin1String("m=video 0 "))) return true;
  return false;
}

// Keeps the ceiling between 20000 and 32000: 64000 gives 32000, 24000 stays, and 12000 gives
// 20000. The minimum is fixed at 20000, so it cannot exceed the maximum.
CallAudioEncoding callAudioEncoding(int ceiling) {
  return {std::clamp(ceiling, 20000, 32000), 20000, RtcPriority::high};
}

WebRtcPeer::WebRtcPeer(RtcPlatform* platform, std::shared_ptr<RtcPeerConnection> connection,
                       std::shared_ptr<RtcStream> microphone, bool listenOnly,
                       std::shared_ptr<std::function<QDateTime()>> clock)
    : _platform(platform), _connection(std::move(connection)), _mic(std::move(microphone)),
      _listenOnly(listenOnly), _clock(std::move(clock)) {}

// Falls back to the system clock when there is no clock pointer or when the function it points to
// is empty. The function is looked up on each call, so replacing it takes effect at once.
QDateTime WebRtcPeer::now() const { return _clock && *_clock ? (*_clock)() : QDateTime::currentDateTime(); }

// Separate from the constructor because shared_from_this works only once a shared_ptr owns the
// peer. The handlers hold the peer weakly: the peer owns the connection, and a strong capture
// would make a cycle that keeps both alive.
void WebRtcPeer::start() {
  std::weak_ptr<WebRtcPeer> weak = shared_from_this();
  _connection->setOnConnectionState([weak](RtcConnectionState s) {
    auto self = weak.lock();
    if (!self || self->_closed) return;
    // States not named in the switch, such as a fresh connection, are reported as connecting.
    CallPeerState mapped = CallPeerState::connecting;
    switch (s) {
      case RtcConnectionState::connected: mapped = CallPeerState::connected; break;
      case RtcConnectionState::disconnected: mapped = CallPeerState::disconnected; break;
      case RtcConnectionState::failed: mapped = CallPeerState::failed; break;
      case RtcConnectionState::closed: mapped = CallPeerState::closed; break;
      default: break;
    }
    // The bitrate limits are applied on the first connect; the flag keeps a reconnect from
    // repeating it. They go in before the state is pushed, so a listener that sets its own ceiling
    // on connect comes after them.
    if (mapped == CallPeerState::connected && !self->_encodingApplied) {
      self->_encodingApplied = true;
      self->applyAudioEncoding({});
    }
    self->_states.push(mapped);
  });
  _connection->setOnGatheringState([weak](RtcGatheringState s) {
    if (auto self = weak.lock(); self && s == RtcGatheringState::complete) self->_gathered.push({});
  });
  _connection->setOnIceCandidate([weak](QString c) {
    // An empty candidate marks the end of the list and is not passed on.
    if (auto self = weak.lock(); self && !c.isEmpty()) self->_candidates.push(c);
  });
  _connection->setOnTrack([weak](RtcTrackEvent e) {
    auto self = weak.lock();
    // Only video tracks need a renderer here; an audio track is ignored by this handler.
    if (!self || self->_closed || !e.track || e.track->kind() != MediaKind::video) return;
    self->showRemote(e.track, e.streams);
  });
}

void WebRtcPeer::preview(std::shared_ptr<RtcStream> stream) {
  std::weak_ptr<WebRtcPeer> weak = shared_from_this();
  renderer(true, [weak, stream](std::shared_ptr<RtcRenderer> r) {
    auto self = weak.lock();
    // The camera may have been switched off or replaced while the renderer was being created.
    // Comparing streams keeps an outdated picture out of the preview.
    if (!self || self->_closed || !r || self->_camera != stream) return;
    r->setSource(stream);
    self->_renderers->notify();
  });
}

// Hands over the renderer for one side, creating it on first use. The callback gets null on
// failure or after the peer has closed, so callers must check for it. When the slot is already
// filled, the callback runs before this method returns.
void WebRtcPeer::renderer(bool local, std::function<void(std::shared_ptr<RtcRenderer>)> done) {
  auto& slot = local ? _renderers->local : _renderers->remote;
  if (slot) return done(slot);
  std::weak_ptr<WebRtcPeer> weak = shared_from_this();
  _platform->createRenderer([weak, local, done](RtcResult<std::shared_ptr<RtcRenderer>> r) {
    auto self = weak.lock();
    if (!r) {
      startupLog((local ? QStringLiteral("calls: preview failed (") : QStringLiteral("calls: remote video failed (")) +
                 r.error() + QLatin1Char(')'));
      return done(nullptr);
    }
    if (!self || self->_closed) {
      (*r)->dispose();
      return done(nullptr);
    }
    auto& slot = local ? self->_renderers->local : self->_renderers->remote;
    // Two requests may both find the slot empty and each create a renderer. The first to arrive
    // keeps the slot; the later one is disposed of and its caller gets the one already there.
    if (!slot) slot = *r;
    else (*r)->dispose();
    done(slot);
  });
}

void WebRtcPeer::showRemote(std::shared_ptr<RtcTrack> track, std::vector<std::shared_ptr<RtcStream>> streams) {
  std::weak_ptr<WebRtcPeer> weak = shared_from_this();
  renderer(false, [weak, track, streams](std::shared_ptr<RtcRenderer> r) {
    auto self = weak.lock();
    if (!self || self->_closed || !r) return;
    std::shared_ptr<RtcStream> stream = streams.empty() ? nullptr : streams.front();
    if (!stream) {
      // The renderer takes a stream, but a track may arrive without one. A local stream is then
      // made to carry it, kept for later tracks, and released in close.
      if (!self->_remoteStream) self->_remoteStream = self->_platform->createLocalStream(QStringLiteral("call-remote"));
      if (!self->_remoteStream) return startupLog(QStringLiteral("calls: remote video failed (no stream for the track)"));
      self->_remoteStream->addTrack(track);
      stream = self->_remoteStream;
    }
    self->_remoteVideo = track;
    r->setSource(stream);
    self->_renderers->remoteLive = true;
    self->_renderers->notify();
  });
}

void WebRtcPeer::createOffer(bool iceRestart, PeerReply<QString> done) {
  _connection->createOffer({true, iceRestart}, [done](RtcResult<QString> r) {
    if (!r) return done(std::unexpected(r.error()));
    done(*r);
  });
}

void WebRtcPeer::createAnswer(PeerReply<QString> done) {
  _connection->createAnswer([done](RtcResult<QString> r) {
    if (!r) return done(std::unexpected(r.error()));
    done(*r);
  });
}

void WebRtcPeer::setLocal(const QString& type, const QString& sdp, PeerDone done) {
  _connection->setLocalDescription(type, sdp, [done](RtcStatus s) { done(s); });
}

// Applies the far side's description and, on a listen-only peer, prepares the audio section for a
// later attachMicrophone.
void WebRtcPeer::setRemote(const QString& type, const QString& sdp, PeerDone done) {
  // The latest description with a section name wins; one without leaves the earlier name in place.
  if (auto mid = firstMid(sdp)) _mid = mid;
  std::weak_ptr<WebRtcPeer> weak = shared_from_this();
  _connection->setRemoteDescription(type, sdp, [weak, type, done](RtcStatus s) {
    auto self = weak.lock();
    // Done at most once with success, and before done is called, so an answer created from that
    // callback already carries the new direction. A refusal here is only logged; the caller still
    // gets the status of the description itself.
    if (s && self && self->_listenOnly && type == QLatin1String("offer") && !self->_audioSection) {
      // A listen-only peer answers the audio section as send-and-receive, so a microphone
      // can be put on it later without a new negotiation.
      if (auto list = self->_connection->transceivers()) {
        for (auto& t : *list) {
          auto track = t->receiver() ? t->receiver()->track() : nullptr;
          if (!track || track->kind() != MediaKind::audio) continue;
          if (auto d = t->setDirection(RtcDirection::sendRecv); !d)
            startupLog(QStringLiteral("calls: listen-only audio section (") + d.error() + QLatin1Char(')'));
          else
            self->_audioSection = t;
          break;
        }
      } else {
        startupLog(QStringLiteral("calls: listen-only audio section (") + list.error() + QLatin1Char(')'));
      }
    }
    done(s);
  });
}

void WebRtcPeer::addCandidate(const QString& candidate, PeerDone done) {
  // Candidates arrive as bare text, so they are tied to the first media section, by the stored
  // name or "0" before any is known.
  _connection->addIceCandidate({candidate, _mid.value_or(QStringLiteral("0")), 0}, [done](RtcStatus s) { done(s); });
}

// A refused configuration is logged and done still runs, so a caller cannot tell the two outcomes
// apart.
void WebRtcPeer::setIceServers(const QList<IceServer>& servers, bool relayOnly, std::function<void()> done) {
  if (auto s = _connection->setConfiguration(callRtcConfiguration(servers, relayOnly)); !s)
    startupLog(QStringLiteral("calls: setConfiguration failed (") + s.error() + QLatin1Char(')'));
  if (done) done();
}

std::optional<QString> WebRtcPeer::localSdp() const { return _connection->localDescription(); }

// Mutes at the track, which needs no new negotiation. Without a microphone, as on a listen-only
// call, nothing happens.
void WebRtcPeer::setMicEnabled(bool on) {
  if (!_mic) return;
  for (auto& t : _mic->tracksOf(MediaKind::audio)) t->setEnabled(on);
}

namespace {
// Stopping the tracks is what ends the capture; release then gives up the stream. Null is
// accepted, so callers can pass a stream that was never opened.
void dropStream(const std::shared_ptr<RtcStream>& s) {
  if (!s) return;
  for (auto& t : s->tracks()) t->stop();
  s->release();
}
RtcMediaConstraints micConstraints() { return {RtcAudioConstraints{}, std::nullopt}; }
}  // namespace

// Puts a microphone on a call that was joined listen-only. It relies on the audio section
// setRemote has set to send and receive, which lets replaceTrack start the sound without a new
// offer. With a microphone already there it reports true at once.
void WebRtcPeer::attachMicrophone(std::function<void(bool)> done) {
  if (_mic) return done(true);
  if (!_audioSection || _closed) return done(false);
  std::weak_ptr<WebRtcPeer> weak = shared_from_this();
  _platform->getUserMedia(micConstraints(), [weak, done](std::expected<std::shared_ptr<RtcStream>, RtcMediaError> r) {
    auto self = weak.lock();
    if (!r) {
      startupLog(QStringLiteral("calls: microphone still unavailable (") + r.error().message + QLatin1Char(')'));
      return done(false);
    }
    auto stream = *r;
    auto tracks = stream->tracksOf(MediaKind::audio);
    if (!self || self->_closed || tracks.empty()) {
      dropStream(stream);
      return done(false);
    }
    auto track = tracks.front();
    self->_audioSection->sender()->replaceTrack(track, [weak, stream, track, done](RtcStatus s) {
      auto self = weak.lock();
      if (!s || !self || self->_closed) {
        if (!s) startupLog(QStringLiteral("calls: microphone not sent (") + s.error() + QLatin1Char(')'));
        track->stop();
        stream->release();
        return done(false);
      }
      // The stream becomes the peer's own only after the sender has taken the track; until then
      // each failing path has to release it itself. The limits are applied again because the
      // sender had no track when they were last set.
      self->_mic = stream;
      self->applyAudioEncoding({});
      done(true);
    });
  });
}

// Swaps in a freshly opened microphone on the same sender. The sender is that of the listen-only
// section if there is one, otherwise one that carries an audio track now.
void WebRtcPeer::reopenMicrophone(std::function<void(bool)> done) {
  if (_closed) return done(false);
  std::shared_ptr<RtcSender> sender = _audioSection ? _audioSection->sender() : nullptr;
  if (!sender) {
    if (auto list = _connection->senders())
      for (auto& s : *list)
        if (auto t = s->track(); t && t->kind() == MediaKind::audio) sender = s;
  }
  if (!sender) return done(false);
  // The mute state is read from the old track and copied to the new one, so reopening does not
  // unmute a muted call.
  bool enabled = true;
  if (_mic)
    if (auto tracks = _mic->tracksOf(MediaKind::audio); !tracks.empty()) enabled = tracks.front()->enabled();
  std::weak_ptr<WebRtcPeer> weak = shared_from_this();
  _platform->getUserMedia(micConstraints(), [weak, sender, enabled, done](auto r) {
    auto self = weak.lock();
    if (!r) {
      startupLog(QStringLiteral("calls: microphone reopen failed (") + r.error().message + QLatin1Char(')'));
      return done(false);
    }
    auto stream = *r;
    auto tracks = stream->tracksOf(MediaKind::audio);
    if (!self || self->_closed || tracks.empty()) {
      stream->release();
      return done(false);
    }
    auto track = tracks.front();
    track->setEnabled(enabled);
    sender->replaceTrack(track, [weak, stream, track, done](RtcStatus s) {
      auto self = weak.lock();
      if (!s || !self) {
        if (!s) startupLog(QStringLiteral("calls: reopened microphone not sent (") + s.error() + QLatin1Char(')'));
        track->stop();
        stream->release();
        return done(false);
      }
      // The old stream is dropped only after the new track is being sent, so a failed swap leaves
      // the earlier microphone in place.
      auto old = self->_mic;
      self->_mic = stream;
      dropStream(old);
      done(true);
    });
  });
}

void WebRtcPeer::setMaxBitrate(int bitsPerSecond, std::function<void()> done) {
  // The ceiling is stored, so a value set before the connection is up still counts when
  // applyAudioEncoding runs on connect.
  _ceiling = bitsPerSecond;
  applyAudioEncoding(std::move(done));
}

// Writes the current limits to each sender that carries audio. The callback runs on every path,
// also when the peer is closed or the senders cannot be listed, and it says nothing about success.
void WebRtcPeer::applyAudioEncoding(std::function<void()> done) {
  if (_closed) {
    if (done) done();
    return;
  }
  const auto enc = callAudioEncoding(_ceiling);
  auto list = _connection->senders();
  if (!list) {
    if (done) done();
    return;
  }
  auto pending = std::make_shared<int>(0);
  auto finish = std::make_shared<std::function<void()>>(std::move(done));
  // The count starts one above the number of senders, and the call at the end of the method takes
  // that one off. So a reply that comes at once cannot finish early: with one sender it goes 2, 1,
  // 0. With no senders it goes 1, 0 and the callback still runs.
  auto oneDone = [pending, finish] {
    if (--*pending == 0 && *finish) (*finish)();
  };
  std::vector<std::shared_ptr<RtcSender>> audio;
  for (auto& s : *list)
    if (auto t = s->track(); t && t->kind() == MediaKind::audio) audio.push_back(s);
  *pending = int(audio.size()) + 1;
  for (auto& s : audio) {
    RtcSendParameters p = s->parameters();
    // A sender may report no encodings, in which case a single full one is added. Existing ones
    // get only the bitrates and the priority, and keep their other settings.
    if (p.encodings.empty()) {
      RtcEncoding e;
      e.active = true;
      e.maxBitrate = enc.maxBitrate;
      e.minBitrate = enc.minBitrate;
      e.numTemporalLayers = 1;
      e.scaleResolutionDownBy = 1.0;
      e.priority = enc.priority;
      p.encodings.push_back(e);
    } else {
      for (auto& e : p.encodings) {
        e.maxBitrate = enc.maxBitrate;
        e.minBitrate = enc.minBitrate;
        e.priority = enc.priority;
      }
    }
    s->setParameters(p, [oneDone](RtcStatus) { oneDone(); });
  }
  oneDone();
}

// The reading uses the peer's _memory and clock, so it needs the peer alive and fails with
// "closed" otherwise. liveStats uses neither and holds only its callback.
void WebRtcPeer::quality(PeerReply<CallQuality> done) {
  std::weak_ptr<WebRtcPeer> weak = shared_from_this();
  _connection->getStats([weak, done](RtcResult<std::vector<RtcStatsReport>> r) {
    auto self = weak.lock();
    if (!r) return done(std::unexpected(r.error()));
    if (!self) return done(std::unexpected(QStringLiteral("closed")));
    done(callQualityFrom(*r, self->_memory, self->now()));
  });
}

void WebRtcPeer::liveStats(std::function<void(CallLiveStats)> done) {
  _connection->getStats([done](RtcResult<std::vector<RtcStatsReport>> r) {
    done(r ? callLiveStatsFrom(*r) : CallLiveStats{});
  });
}

// Adds the video section once; later calls only run the callback. The microphone's stream is named
// with it so that the far side can group sound and picture. The callback also runs when the
// section is refused.
void WebRtcPeer::offerVideo(std::function<void()> done) {
  if (!_videoSection) {
    std::vector<std::shared_ptr<RtcStream>> streams;
    if (_mic) streams.push_back(_mic);
    if (auto t = _connection->addTransceiver(MediaKind::video, RtcDirection::sendRecv, streams))
      _videoSection = *t;
    else
      startupLog(QStringLiteral("calls: no video section (") + t.error() + QLatin1Char(')'));
  }
  if (done) done();
}

// Must follow setRemote with the same offer, since applying the offer is what creates the video
// transceiver. Its direction is turned to send and receive before the answer is made; otherwise
// the answer would offer only to receive. False means that no video can be sent.
void WebRtcPeer::answerVideo(const QString& remoteOffer, std::function<void(bool)> done) {
  if (!sdpHasVideo(remoteOffer)) return done(false);
  auto list = _connection->transceivers();
  if (!list) {
    startupLog(QStringLiteral("calls: video section refused (") + list.error() + QLatin1Char(')'));
    return done(false);
  }
  for (auto& t : *list) {
    auto track = t->receiver() ? t->receiver()->track() : nullptr;
    if (!track || track->kind() != MediaKind::video) continue;
    if (auto d = t->setDirection(RtcDirection::sendRecv); !d) {
      startupLog(QStringLiteral("calls: video section refused (") + d.error() + QLatin1Char(')'));
      return done(false);
    }
    _videoSection = t;
    return done(true);
  }
  done(false);
}

// Called before start by the shared factory. From then on close gives the microphone back through
// release instead of stopping its tracks, which other holders may still be using.
void WebRtcPeer::share(std::function<void()> release, std::shared_ptr<SharedWebRtcCamera> camera) {
  _release = std::move(release);
  _sharedCamera = std::move(camera);
}

void WebRtcPeer::closeCamera() {
  // The exchange clears the flag as it is read, so one acquire is matched by one release even if
  // closeCamera runs again. A camera the peer opened itself is stopped instead.
  if (std::exchange(_holdsSharedCamera, false))
    _sharedCamera->release();
  else
    dropStream(_camera);
  _camera.reset();
}

// Turns the camera on or off on the existing video section, with no new negotiation. Switching on
// when a camera is already held, or when there is no video section, reports success and opens
// nothing.
void WebRtcPeer::setCamera(bool on, const CallVideoProfile& profile,
                           std::function<void(std::expected<void, CallCameraError>)> done) {
  if (!on) {
    // The track leaves the sender before the camera is closed. The section itself stays, so the
    // camera can come back later.
    if (_videoSection) _videoSection->sender()->replaceTrack(nullptr, [](RtcStatus) {});
    closeCamera();
    if (_renderers->local) _renderers->local->setSource(nullptr);
    _renderers->notify();
    return done({});
  }
  if (_camera || !_videoSection) return done({});
  std::weak_ptr<WebRtcPeer> weak = shared_from_this();
  if (_sharedCamera) {
    auto camera = _sharedCamera;
    camera->acquire([weak, camera, done](std::expected<std::shared_ptr<RtcStream>, CallCameraError> r) {
      if (!r) return done(std::unexpected(r.error()));
      auto self = weak.lock();
      auto tracks = (*r)->tracksOf(MediaKind::video);
      // While the camera was opening, the call may have ended or another request may have set the
      // camera. The reference is then returned; this counts as an error only when the stream has
      // no video track.
      if (!self || self->_closed || tracks.empty() || self->_camera) {
        camera->release();
        if (tracks.empty()) return done(std::unexpected(CallCameraError{CallCameraErrorKind::unavailable, "no video track"}));
        return done({});
      }
      self->_camera = *r;
      self->_holdsSharedCamera = true;
      self->_videoSection->sender()->replaceTrack(tracks.front(), [weak, done, stream = *r](RtcStatus s) {
        auto self = weak.lock();
        // A track the sender refuses is logged but not reported as an error: the camera stays held
        // and the preview still starts. The video limits are applied only after the track is in
        // place, because applyVideoStep does nothing without one.
        if (!s) startupLog(QStringLiteral("calls: shared camera not sent (") + s.error() + QLatin1Char(')'));
        else if (self) self->applyVideoStep();
        if (self) self->preview(stream);
        done({});
      });
    });
    return;
  }
  RtcMediaConstraints c{std::nullopt, RtcVideoConstraints{profile.width, profile.height, profile.frameRate}};
  _platform->getUserMedia(c, [weak, done](std::expected<std::shared_ptr<RtcStream>, RtcMediaError> r) {
    if (!r) {
      return done(std::unexpected(CallCameraError{r.error().kind == RtcMediaError::Kind::denied
                                                      ? CallCameraErrorKind::denied
                                                      : CallCameraErrorKind::unavailable,
                                                  r.error().message}));
    }
    auto self = weak.lock();
    auto stream = *r;
    auto tracks = stream->tracksOf(MediaKind::video);
    if (!self || self->_closed || tracks.empty()) {
      dropStream(stream);
      if (tracks.empty()) return done(std::unexpected(CallCameraError{CallCameraErrorKind::unavailable, "no video track"}));
      return done({});
    }
    self->_camera = stream;
    self->_videoSection->sender()->replaceTrack(tracks.front(), [weak, done, stream](RtcStatus s) {
      auto self = weak.lock();
      if (!s) startupLog(QStringLiteral("calls: camera not sent (") + s.error() + QLatin1Char(')'));
      else if (self) self->applyVideoStep();
      if (self) self->preview(stream);
      done({});
    });
  });
}

void WebRtcPeer::setVideoActive(bool on) {
  // Noted before the comparison, so that a call repeating the present value still makes later
  // steps write the active flag.
  _videoActiveSet = true;
  if (on == _videoActive) return;
  _videoActive = on;
  applyVideoStep();
}

void WebRtcPeer::setVideoStep(const CallVideoStep& step) {
  _step = step;
  applyVideoStep();
}

void WebRtcPeer::applyVideoStep() {
  if (!_step && _videoActive) return;
  if (!_videoSection) return;
  auto sender = _videoSection->sender();
  // Without a track there is nothing to limit yet. The step stays stored, and setCamera applies it
  // once a track is being sent.
  if (!sender || !sender->track()) return;
  RtcSendParameters p = sender->parameters();
  // An added encoding gets low priority, against the high one for audio, so that sound comes first
  // when bandwidth is short.
  if (p.encodings.empty()) {
    RtcEncoding e;
    e.numTemporalLayers = 1;
    e.scaleResolutionDownBy = 1.0;
    e.priority = RtcPriority::low;
    p.encodings.push_back(e);
  }
  for (auto& e : p.encodings) {
    if (_step) {
      e.maxBitrate = _step->maxBitrate;
      e.scaleResolutionDownBy = _step->scaleDownBy;
      e.maxFramerate = _step->maxFramerate;
    }
    // Until setVideoActive has been called, the sender's own active flag is left alone.
    if (_videoActiveSet) e.active = _videoActive;
  }
  // Balanced lets the encoder lower both resolution and frame rate under load instead of holding
  // on to one of them.
  p.degradation = RtcDegradation::balanced;
  sender->setParameters(p, [](RtcStatus s) {
    if (!s) startupLog(QStringLiteral("calls: video limits refused (") + s.error() + QLatin1Char(')'));
  });
}

// Gives nothing before the first remote video track or after close; a failed capture is logged and
// gives nothing as well.
void WebRtcPeer::captureRemoteFrame(std::function<void(std::optional<QByteArray>)> done) {
  if (!_remoteVideo || _closed) return done(std::nullopt);
  _remoteVideo->captureFrame([done](RtcResult<QByteArray> r) {
    if (!r) {
      startupLog(QStringLiteral("calls: frame capture failed (") + r.error() + QLatin1Char(')'));
      return done(std::nullopt);
    }
    done(*r);
  });
}

// Ends the peer once; a second call runs its callback at once, even if the first close is still
// under way. Devices and renderers are given back first, then the connection is closed and
// disposed of.
void WebRtcPeer::close(std::function<void()> done) {
  if (_closed) {
    if (done) done();
    return;
  }
  _closed = true;
  // The gathering and candidate handlers do not look at _closed, so clearing them is what stops
  // further pushes while the connection shuts down.
  _connection->setOnConnectionState({});
  _connection->setOnGatheringState({});
  _connection->setOnIceCandidate({});
  _connection->setOnTrack({});
  closeCamera();
  _remoteVideo.reset();
  for (auto* r : {&_renderers->local, &_renderers->remote})
    if (auto renderer = std::exchange(*r, nullptr)) renderer->dispose();
  _renderers->remoteLive = false;
  // Viewers are told while the slots are already empty, so they let go of the disposed renderers;
  // disposed is set after that.
  _renderers->notify();
  _renderers->disposed = true;
  if (_remoteStream) std::exchange(_remoteStream, nullptr)->release();
  // A shared microphone is handed back through its release function, while one the peer owns is
  // stopped here.
  if (_release)
    std::exchange(_release, nullptr)();
  else
    dropStream(_mic);
  auto connection = _connection;
  // The strong reference keeps the peer alive until the connection has closed, so its streams can
  // be closed even if the caller has let go of it.
  auto self = shared_from_this();
  connection->close([self, connection, done](RtcStatus) {
    connection->dispose();
    self->_gathered.close();
    self->_states.close();
    self->_candidates.close();
    if (done) done();
  });
}

namespace {

// Builds the factory for peers that own their microphone, or have none when listenOnly is set. In
// that case the microphone is not asked for at all, so no permission prompt appears.
CallPeerFactory makeFactory(RtcPlatform* platform, std::shared_ptr<std::function<QDateTime()>> clock, bool listenOnly) {
  return [platform, clock, listenOnly](Later<QList<IceServer>> servers, bool relayOnly,
                                       std::function<void(PeerOpenResult)> done) {
    auto build = [platform, clock, listenOnly, relayOnly, done](const QList<IceServer>& list,
                                                                 std::shared_ptr<RtcStream> mic) {
      auto connection = platform->createPeerConnection(callRtcConfiguration(list, relayOnly));
      if (!connection) {
        // No peer exists yet to own the microphone, so it is stopped here. After this point
        // closing the peer does that.
        dropStream(mic);
        return done(std::unexpected(connection.error()));
      }
      auto peer = std::make_shared<WebRtcPeer>(platform, *connection, mic, listenOnly, clock);
      peer->start();
      if (mic)
        for (auto& t : mic->tracksOf(MediaKind::audio))
          if (auto s = (*connection)->addTrack(t, mic); !s) {
            peer->close({});
            return done(std::unexpected(s.error()));
          }
      done(std::static_pointer_cast<CallPeer>(peer));
    };
    if (listenOnly) {
      servers.then([build](const QList<IceServer>& list) { build(list, nullptr); });
      return;
    }
    // The microphone opens while the servers are still on their way.
    Later<std::expected<std::shared_ptr<RtcStream>, CallMicrophoneError>> mic;
    platform->getUserMedia(micConstraints(), [mic](std::expected<std::shared_ptr<RtcStream>, RtcMediaError> r) {
      if (r)
        mic.complete(*r);
      else
        mic.complete(std::unexpected(micErrorOf(r.error())));
    });
    // Both results are needed, whichever comes first. If the microphone fails, no connection is
    // created and the caller gets the microphone error.
    servers.then([mic, build, done](const QList<IceServer>& list) {
      mic.then([list, build, done](const std::expected<std::shared_ptr<RtcStream>, CallMicrophoneError>& m) {
        if (!m) return done(std::unexpected(m.error()));
        build(list, *m);
      });
    });
  };
}

}  // namespace

// Like makeFactory, but the microphone and camera are counted references shared with other
// holders. Each successful acquire must be matched by one release: directly if the connection
// cannot be created, otherwise through the peer's close.
CallPeerFactory webRtcPeerOnSharedMicFactory(RtcPlatform* platform, std::shared_ptr<SharedWebRtcCamera> camera,
                                             std::shared_ptr<SharedWebRtcMicrophone> microphone,
                                             std::shared_ptr<std::function<QDateTime()>> clock) {
  return [platform, camera, microphone, clock](Later<QList<IceServer>> servers, bool relayOnly,
                                               std::function<void(PeerOpenResult)> done) {
    using Mic = std::expected<std::shared_ptr<RtcStream>, CallMicrophoneError>;
    Later<Mic> mic;
    microphone->acquire([mic](Mic r) { mic.complete(std::move(r)); });
    servers.then([platform, camera, microphone, clock, relayOnly, done, mic](const QList<IceServer>& list) {
      mic.then([platform, camera, microphone, clock, relayOnly, done, list](const Mic& m) {
        // A failed acquire has given its reference back already.
        if (!m) return done(std::unexpected(m.error()));
        auto connection = platform->createPeerConnection(callRtcConfiguration(list, relayOnly));
        if (!connection) {
          microphone->release();
          return done(std::unexpected(connection.error()));
        }
        auto peer = std::make_shared<WebRtcPeer>(platform, *connection, *m, false, clock);
        // Set before tracks are added, so that a failure there returns the reference through
        // close.
        peer->share([microphone] { microphone->release(); }, camera);
        peer->start();
        for (auto& t : (*m)->tracksOf(MediaKind::audio))
          if (auto s = (*connection)->addTrack(t, *m); !s) {
            peer->close({});  // gives the reference back
            return done(std::unexpected(s.error()));
          }
        done(std::static_pointer_cast<CallPeer>(peer));
      });
    });
  };
}

void openCallCamera(RtcPlatform* platform, const CallVideoProfile& profile,
                    std::function<void(std::expected<std::shared_ptr<RtcStream>, CallCameraError>)> done) {
  RtcMediaConstraints c{std::nullopt, RtcVideoConstraints{profile.width, profile.height, profile.frameRate}};
  platform->getUserMedia(c, [done](std::expected<std::shared_ptr<RtcStream>, RtcMediaError> r) {
    if (r) return done(*r);
    const QString text = r.error().message;
    const QString lower = text.toLower();
    // Some platforms report a refusal under another kind, so the message is searched as well,
    // ignoring case: "NotAllowedError" counts as denied. The original text is what the caller
    // receives.
    const bool denied = r.error().kind == RtcMediaError::Kind::denied || lower.contains(QLatin1String("permission")) ||
                        lower.contains(QLatin1String("notallowed")) || lower.contains(QLatin1String("denied"));
    done(std::unexpected(CallCameraError{denied ? CallCameraErrorKind::denied : CallCameraErrorKind::unavailable, text}));
  });
}

// Supplies the open and close steps for the shared microphone, with the same constraints and error
// mapping as an unshared one.
std::shared_ptr<SharedWebRtcMicrophone> sharedWebRtcMicrophone(RtcPlatform* platform) {
  return std::make_shared<SharedWebRtcMicrophone>(
      [platform](std::function<void(SharedWebRtcMicrophone::Result)> done) {
        platform->getUserMedia(micConstraints(), [done](std::expected<std::shared_ptr<RtcStream>, RtcMediaError> r) {
          if (r) return done(*r);
          done(std::unexpected(micErrorOf(r.error())));
        });
      },
      [](std::shared_ptr<RtcStream> stream, std::function<void()> done) {
        dropStream(stream);
        done();
      });
}

std::shared_ptr<SharedWebRtcCamera> sharedWebRtcCamera(RtcPlatform* platform) {
  return std::make_shared<SharedWebRtcCamera>(
      [platform](const CallVideoProfile& profile, CallCamera, std::function<void(SharedWebRtcCamera::Result)> done) {
        openCallCamera(platform, profile, std::move(done));
      },
      [](std::shared_ptr<RtcStream> stream, std::function<void()> done) {
        dropStream(stream);
        done();
      });
}

CallPeerFactory webRtcPeerFactory(RtcPlatform* platform, std::shared_ptr<std::function<QDateTime()>> clock) {
  return makeFactory(platform, std::move(clock), false);
}

CallPeerFactory webRtcListenOnlyPeerFactory(RtcPlatform* platform, std::shared_ptr<std::function<QDateTime()>> clock) {
  return makeFactory(platform, std::move(clock), true);
}

}  // namespace orlind::app::calls
