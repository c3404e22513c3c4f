/*
 * Runs one WebRTC peer connection on GStreamer's webrtcbin, inside a pipeline of its own. Signals
 * from webrtcbin arrive on its threads and are posted to _loop, where the handlers in _hub are
 * called; promise replies take the same way through withPromise(). Transport states first pass
 * through the hearing watch, which reports through reportState(). An ICE restart replaces the
 * whole pipeline in rebuild() while the transceiver, sender and track objects held by callers stay
 * the same. close() stops the media, and dispose() then cuts off the handlers and releases the
 * pipeline. The object must be owned by a shared_ptr before open(), which takes weak references to
 * it.
 */
#include "calls/rtc/gst/gst_connection.h"

#include "calls/rtc/gst/gst_elements.h"
#include "calls/rtc/gst/gst_hearing.h"
#include "calls/rtc/gst/gst_media_worker.h"
#include "calls/rtc/gst/gst_receiving.h"
#include "calls/rtc/gst/gst_sdp.h"
#include "calls/rtc/gst/gst_stats.h"

#include <QCoreApplication>
#include <QRegularExpression>

// Has to stand before the GStreamer includes: the webrtc header warns about its unstable API
// unless this is defined.
#define GST_USE_UNSTABLE_API 1
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>

namespace orlind::app::calls::rtc::gst {
namespace {

// A peer that vanishes (killed, its network gone) answers nothing more. With plain keepalives
// the ICE agent never notices and the connection stays "connected" for good; with keepalives
// sent as connectivity checks the unanswered checks fail the connection in the end (after
// close to a minute: the silence watch tells of it long before), and the calls' own rules
// for a connection in trouble take over.
void keepAliveWithChecks(GstElement* webrtc) {
  // Both properties are looked up before use, because an ICE implementation need not have them;
  // without them the connection simply keeps its plain keepalives. g_object_get hands out a
  // reference to each object, which is dropped at the end.
  GObject* ice = nullptr;
  g_object_get(webrtc, "ice-agent", &ice, nullptr);
  if (!ice) return;
  GObject* agent = nullptr;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) g_object_get(ice, "agent", &agent, nullptr);
  if (agent && g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "keepalive-conncheck"))
    g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
  if (agent) g_object_unref(agent);
  g_object_unref(ice);
}

}  // namespace

GstConnection::GstConnection(QObject* loop, std::shared_ptr<GstMediaDevices> devices,
                             std::shared_ptr<MediaWorker> worker)
    : _loop(loop), _devices(std::move(devices)), _worker(std::move(worker)), _meters(std::make_shared<Meters>()) {}

GstConnection::~GstConnection() { dispose(); }

// Empty before open() and after dispose(). The probe outlives a rebuild, so its name stays the
// same across an ICE restart.
QByteArray GstConnection::echoProbeName() const { return _echo ? _echo->name() : QByteArray(); }

// Called for the first start and again by rebuild(), so the echo probe, the hearing watch and
// _self are made only when absent, while the pipeline and webrtcbin are new each time. An error
// can leave a half-built pipeline in the members, which dispose() takes down.
RtcStatus GstConnection::open(const RtcConfiguration& configuration, const GstRtcOptions& options) {
  if (!_echo) _echo = EchoProbe::make();
  _pipeline = gst_pipeline_new(nullptr);
  _webrtc = make("webrtcbin");
  if (!_pipeline || !_webrtc) return std::unexpected(QStringLiteral("webrtcbin is not available"));
  if (!_hearing) {
    // The connection owns the watch, so the watch's callback holds only a weak reference; a strong
    // one would keep both alive for good.
    std::weak_ptr<GstConnection> weak = weak_from_this();
    _hearing = std::make_shared<HearingWatch>([weak](RtcConnectionState state) {
      if (auto self = weak.lock()) self->reportState(state);
    });
  }
  _hearing->listen(_pipeline);
  // From here the pipeline owns webrtcbin, and _webrtc is a plain pointer that is valid as long as
  // the pipeline is.
  gst_bin_add(GST_BIN(_pipeline), _webrtc);
  g_object_set(_webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
  Meters::readBus(_pipeline, _meters);
  keepAliveWithChecks(_webrtc);
  if (!options.localAddresses.isEmpty()) {
    GstObject* ice = nullptr;
    g_object_get(_webrtc, "ice-agent", &ice, nullptr);
    if (!ice) return std::unexpected(QStringLiteral("webrtcbin has no ICE agent"));
    // With addresses given, a single refused one fails the whole open. The agent's reference is
    // dropped on both ways out.
    for (const auto& a : options.localAddresses) {
      gboolean ok = FALSE;
      g_signal_emit_by_name(ice, "add-local-ip-address", a.toUtf8().constData(), &ok);
      if (!ok) {
        gst_object_unref(ice);
        return std::unexpected(QStringLiteral("not a local address: ") + a);
      }
    }
    gst_object_unref(ice);
  }
  if (auto s = setConfiguration(configuration); !s) return s;
  _configuration = configuration;
  _options = options;
  // A weak pointer on the heap serves as the signals' user data: a signal that fires while the
  // connection is being destroyed fails to lock it and does nothing.
  if (!_self) _self = new std::weak_ptr<GstConnection>(weak_from_this());
  _hearing->start(_loop);
  g_signal_connect(_webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidateThunk), _self);
  g_signal_connect(_webrtc, "notify::connection-state", G_CALLBACK(onNotifyThunk), _self);
  g_signal_connect(_webrtc, "notify::ice-gathering-state", G_CALLBACK(onNotifyThunk), _self);
  g_signal_connect(_webrtc, "pad-added", G_CALLBACK(onPadAddedThunk), _self);
  // Started last, with the configuration set and the handlers connected, so that early candidates
  // and states are not missed. An asynchronous state change is not a failure here; only an
  // outright refusal is.
  if (gst_element_set_state(_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
    return std::unexpected(QStringLiteral("the media pipeline did not start"));
  return {};
}

// Passes on the bare candidate text, "a=candidate:..." becoming "candidate:...", without the
// section index. The hub is held weakly: dispose() swaps in a new one, and an event posted before
// that finds the old one gone.
void GstConnection::onIceCandidateThunk(GstElement*, guint, gchar* candidate, gpointer data) {
  auto self = static_cast<std::weak_ptr<GstConnection>*>(data)->lock();
  if (!self) return;
  QString c = QString::fromUtf8(candidate ? candidate : "");
  if (c.startsWith(QLatin1String("a="))) c.remove(0, 2);
  std::weak_ptr<Hub> hub = self->_hub;
  post(self->_loop, [hub, c] {
    if (auto h = hub.lock(); h && h->onCandidate) h->onCandidate(c);
  });
}

// Serves both notify signals and tells them apart by the property's name. A connection state goes
// through the hearing watch, while a gathering state goes straight to the hub's handler.
void GstConnection::onNotifyThunk(GstElement* webrtc, GParamSpec* property, gpointer data) {
  auto self = static_cast<std::weak_ptr<GstConnection>*>(data)->lock();
  if (!self) return;
  std::weak_ptr<Hub> hub = self->_hub;
  std::weak_ptr<GstConnection> weak = self;
  if (g_str_equal(property->name, "connection-state")) {
    GstWebRTCPeerConnectionState s;
    g_object_get(webrtc, "connection-state", &s, nullptr);
    RtcConnectionState out = RtcConnectionState::newState;
    switch (s) {
      case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
        out = RtcConnectionState::connecting;
        break;
      case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
        out = RtcConnectionState::connected;
        break;
      case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
        out = RtcConnectionState::disconnected;
        break;
      case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
        out = RtcConnectionState::failed;
        break;
      case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
        out = RtcConnectionState::closed;
        break;
      default:
        break;
    }
    post(self->_loop, [weak, hub, out] {
      // The hub of the time: a state posted before the disposal finds nothing.
      if (auto self = weak.lock(); self && hub.lock()) self->transportState(out);
    });
  } else {
    GstWebRTCICEGatheringState s;
    g_object_get(webrtc, "ice-gathering-state", &s, nullptr);
    const RtcGatheringState out = s == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE    ? RtcGatheringState::complete
                                  : s == GST_WEBRTC_ICE_GATHERING_STATE_GATHERING ? RtcGatheringState::gathering
                                                                                  : RtcGatheringState::newState;
    post(self->_loop, [hub, out] {
      if (auto h = hub.lock(); h && h->onGathering) h->onGathering(out);
    });
  }
}

void GstConnection::onPadAddedThunk(GstElement*, GstPad* pad, gpointer data) {
  // webrtcbin also announces the sink pads requested for sending; only source pads carry received
  // media.
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  if (auto self = static_cast<std::weak_ptr<GstConnection>*>(data)->lock()) self->receive(pad);
}

// Plays the incoming pad first and reports its track afterwards. If announce() returns false the
// media still plays, but onTrack is not called.
void GstConnection::receive(GstPad* pad) {
  GstWebRTCRTPTransceiver* raw = nullptr;
  g_object_get(pad, "transceiver", &raw, nullptr);
  if (!raw) return;
  auto t = wrap(raw);
  gst_object_unref(raw);
  if (!playReceived(_pipeline, pad, *t, _echo.get(), *_devices, _meters)) return;
  TrackP track = t->gstReceiver()->gstTrack();
  if (!track->announce()) return;
  std::weak_ptr<Hub> hub = _hub;
  post(_loop, [hub, track] {
    if (auto h = hub.lock(); h && h->onTrack) h->onTrack(RtcTrackEvent{track, {}});
  });
}

// Gives one wrapper for each webrtcbin transceiver, made at first sight, so that callers can
// compare pointers and the sender and receiver keep their state. The lock is needed because pads
// arrive on webrtcbin's threads while the app lists sections from its own. _order holds the
// wrappers in the order they were first seen, and a kind other than video, the unknown one
// included, counts as audio.
std::shared_ptr<GstTransceiverImpl> GstConnection::wrap(GstWebRTCRTPTransceiver* t) const {
  std::lock_guard lock(_mutex);
  if (auto it = _wrappers.find(t); it != _wrappers.end()) return it->second;
  GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
  g_object_get(t, "kind", &kind, nullptr);
  auto w = std::make_shared<GstTransceiverImpl>(t, kind == GST_WEBRTC_KIND_VIDEO ? MediaKind::video : MediaKind::audio,
                                                _loop, static_cast<SenderHost*>(const_cast<GstConnection*>(this)), _worker);
  _wrappers.emplace(t, w);
  _order.push_back(w);
  return w;
}

// Requesting a sink pad is what makes webrtcbin create a transceiver. On success the caller gets
// one reference to the pad and one to the transceiver and must drop both; on failure both are null
// and nothing is left to release.
GstConnection::Section GstConnection::requestSection(MediaKind kind) {
  GstPadTemplate* templ = gst_element_get_pad_template(_webrtc, "sink_%u");
  GstCaps* caps = gst_caps_from_string(rtpCaps(kind));
  GstPad* pad = gst_element_request_pad(_webrtc, templ, nullptr, caps);
  GstWebRTCRTPTransceiver* raw = nullptr;
  if (pad) g_object_get(pad, "transceiver", &raw, nullptr);
  if (!raw) {
    gst_caps_unref(caps);
    if (pad) {
      gst_element_release_request_pad(_webrtc, pad);
      gst_object_unref(pad);
    }
    return {};
  }
  // Set on the section itself so that it has codecs to offer even before any media flows into its
  // pad.
  g_object_set(raw, "codec-preferences", caps, nullptr);
  gst_caps_unref(caps);
  return {pad, raw};
}

// Wraps the section before dropping the raw reference, then sets the direction and builds the
// sending elements on the pad. Null means that the section could not be requested or its sender
// could not be built.
std::shared_ptr<GstTransceiverImpl> GstConnection::newTransceiver(MediaKind kind, RtcDirection direction) {
  const Section section = requestSection(kind);
  if (!section.raw) return nullptr;
  auto t = wrap(section.raw);
  gst_object_unref(section.raw);
  t->setDirection(direction);
  const auto built = t->gstSender()->build(_pipeline, section.pad);
  gst_object_unref(section.pad);
  return built ? t : nullptr;
}

// Gives an existing section its sending elements; one already built is left alone. The pad is
// asked for by the section's own index, for instance "sink_1" for index 1, so that it joins that
// section instead of opening another. The template belongs to the element and is not released.
RtcStatus GstConnection::buildSender(GstTransceiverImpl& t) {
  if (t.gstSender()->built()) return {};
  GstPadTemplate* templ = gst_element_get_pad_template(_webrtc, "sink_%u");
  const QByteArray name = "sink_" + QByteArray::number(t.mline());
  GstCaps* caps = gst_caps_from_string(rtpCaps(t.kind()));
  GstPad* pad = gst_element_request_pad(_webrtc, templ, name.constData(), caps);
  gst_caps_unref(caps);
  if (!pad) return std::unexpected(QStringLiteral("the section cannot send"));
  auto s = t.gstSender()->build(_pipeline, pad);
  gst_object_unref(pad);
  return s;
}

RtcStatus GstConnection::buildSenderOf(const GstSenderImpl* sender) {
  std::shared_ptr<GstTransceiverImpl> owner;
  {
    // The lock covers only the search; the shared pointer keeps the found section alive
    // afterwards.
    std::lock_guard lock(_mutex);
    for (auto& t : _order)
      if (t->gstSender().get() == sender) owner = t;
  }
  if (!owner) return std::unexpected(QStringLiteral("the sender has no section"));
  return buildSender(*owner);
}

// Sends a track through a free section of its kind or through a new one. The same track cannot be
// added twice, and a section that has ever sent is not taken again. The stream argument is not
// used.
RtcResult<std::shared_ptr<RtcSender>> GstConnection::addTrack(std::shared_ptr<RtcTrack> track,
                                                              std::shared_ptr<RtcStream>) {
  if (_closed) return std::unexpected(QStringLiteral("the connection is closed"));
  if (!std::dynamic_pointer_cast<GstTrack>(track)) return std::unexpected(QStringLiteral("the track is not of this platform"));
  const auto present = transceivers();
  if (!present) return std::unexpected(present.error());
  for (auto& c : *present)
    if (c->sender()->track() == track) return std::unexpected(QStringLiteral("the track is already sent"));
  // A section of the track's kind that never sent is taken before a new one is made.
  std::shared_ptr<GstTransceiverImpl> t;
  for (auto& c : *present) {
    auto g = std::static_pointer_cast<GstTransceiverImpl>(c);
    if (g->kind() == track->kind() && !g->gstSender()->everSent() && !g->gstSender()->track()) {
      t = g;
      break;
    }
  }
  if (t) {
    if (auto b = buildSender(*t); !b) return std::unexpected(b.error());
    // Only the sending half is switched on: a receive-only section, such as one made for a remote
    // offer, becomes sendRecv, and an inactive one becomes sendOnly. The other directions already
    // send.
    const auto d = t->direction();
    if (d == RtcDirection::recvOnly) t->setDirection(RtcDirection::sendRecv);
    if (d == RtcDirection::inactive) t->setDirection(RtcDirection::sendOnly);
  } else {
    t = newTransceiver(track->kind(), RtcDirection::sendRecv);
    if (!t) return std::unexpected(QStringLiteral("no section could be added"));
  }
  if (auto a = t->gstSender()->attach(track); !a) return std::unexpected(a.error());
  return std::static_pointer_cast<RtcSender>(t->gstSender());
}

RtcResult<std::shared_ptr<RtcTransceiver>> GstConnection::addTransceiver(MediaKind kind, RtcDirection direction,
                                                                         std::vector<std::shared_ptr<RtcStream>>) {
  if (_closed) return std::unexpected(QStringLiteral("the connection is closed"));
  auto t = newTransceiver(kind, direction);
  if (!t) return std::unexpected(QStringLiteral("no section could be added"));
  return std::static_pointer_cast<RtcTransceiver>(t);
}

// Asks webrtcbin for its sections so that those it made by itself get wrappers too. wrap() takes
// the lock on its own, so it is taken here only after the loop. A closed connection can still be
// listed, a disposed one cannot.
RtcResult<std::vector<std::shared_ptr<RtcTransceiver>>> GstConnection::transceivers() const {
  if (_disposed) return std::unexpected(QStringLiteral("the connection is disposed"));
  GArray* list = nullptr;
  g_signal_emit_by_name(_webrtc, "get-transceivers", &list);
  if (list) {
    for (guint i = 0; i < list->len; ++i) wrap(g_array_index(list, GstWebRTCRTPTransceiver*, i));
    g_array_unref(list);
  }
  std::lock_guard lock(_mutex);
  return std::vector<std::shared_ptr<RtcTransceiver>>(_order.begin(), _order.end());
}

RtcResult<std::vector<std::shared_ptr<RtcSender>>> GstConnection::senders() const {
  auto list = transceivers();
  if (!list) return std::unexpected(list.error());
  std::vector<std::shared_ptr<RtcSender>> out;
  for (auto& t : *list) out.push_back(t->sender());
  return out;
}

// Fires a webrtcbin action and brings its reply to _loop. fire runs at once, inside this call,
// whereas done runs later on the loop. The structure given to done is freed as soon as done
// returns, so it must copy out what it needs.
void GstConnection::withPromise(const std::function<void(GstPromise*)>& fire,
                                std::function<void(RtcResult<GstStructure*>)> done) {
  struct Wait {
    QObject* loop;
    std::function<void(RtcResult<GstStructure*>)> done;
  };
  auto* wait = new Wait{_loop, std::move(done)};
  GstPromise* promise = gst_promise_new_with_change_func(
      [](GstPromise* p, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        RtcResult<GstStructure*> out = std::unexpected(QStringLiteral("no reply"));
        // The change function runs once the promise has left its pending state, so this does not
        // block. An interrupted or expired promise keeps the "no reply" error.
        if (gst_promise_wait(p) == GST_PROMISE_RESULT_REPLIED) {
          const GstStructure* reply = gst_promise_get_reply(p);
          GError* error = nullptr;
          // The reply belongs to the promise and is copied because it is read later on the loop. A
          // reply without a structure counts as success and becomes an empty one, so a result
          // without an error never holds null.
          if (reply && gst_structure_has_field(reply, "error") && gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr))
            out = std::unexpected(gErrorText(error));
          else
            out = reply ? gst_structure_copy(reply) : gst_structure_new_empty("reply");
        }
        auto fn = std::move(w->done);
        post(w->loop, [fn, out] {
          fn(out);
          if (out) gst_structure_free(*out);
        });
      },
      wait, [](gpointer data) { delete static_cast<Wait*>(data); });
  fire(promise);
  gst_promise_unref(promise);
}

// Prepares the sections, then restarts ICE if asked, then makes the offer. The order matters:
// rebuild() carries over the sections present at that moment and replaces the webrtcbin that must
// make the offer. Early errors are posted too, so done is not called from inside this call.
void GstConnection::createOffer(RtcOfferOptions options, RtcCallback<QString> done) {
  if (_closed) return post(_loop, [done] { done(std::unexpected(QStringLiteral("the connection is closed"))); });
  if (options.offerToReceiveAudio) {
    bool audio = false;
    const auto present = transceivers();
    if (present)
      for (auto& t : *present) audio = audio || static_cast<GstTransceiverImpl&>(*t).kind() == MediaKind::audio;
    // An audio section is added only when there is none yet, whatever the direction of the present
    // one, so repeated offers do not pile up sections.
    if (!audio && !newTransceiver(MediaKind::audio, RtcDirection::recvOnly))
      return post(_loop, [done] { done(std::unexpected(QStringLiteral("no audio section could be added"))); });
  }
  if (options.iceRestart)
    if (auto r = rebuild(); !r) return post(_loop, [done, r] { done(std::unexpected(r.error())); });
  withPromise([this](GstPromise* p) { g_signal_emit_by_name(_webrtc, "create-offer", nullptr, p); },
              [done](RtcResult<GstStructure*> r) {
                if (!r) return done(std::unexpected(r.error()));
                GstWebRTCSessionDescription* d = nullptr;
                // gst_structure_get gives a copy of the description, which is freed below, as is
                // the text made from it.
                if (!gst_structure_get(*r, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &d, nullptr) || !d)
                  return done(std::unexpected(QStringLiteral("no offer was made")));
                gchar* text = gst_sdp_message_as_text(d->sdp);
                QString sdp = openBundledSections(QString::fromUtf8(text));
                g_free(text);
                gst_webrtc_session_description_free(d);
                done(sdp);
              });
}

// Works as createOffer() does, but adds no section and returns webrtcbin's text unchanged, without
// openBundledSections().
void GstConnection::createAnswer(RtcCallback<QString> done) {
  if (_closed) return post(_loop, [done] { done(std::unexpected(QStringLiteral("the connection is closed"))); });
  withPromise([this](GstPromise* p) { g_signal_emit_by_name(_webrtc, "create-answer", nullptr, p); },
              [done](RtcResult<GstStructure*> r) {
                if (!r) return done(std::unexpected(r.error()));
                GstWebRTCSessionDescription* d = nullptr;
                if (!gst_structure_get(*r, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &d, nullptr) || !d)
                  return done(std::unexpected(QStringLiteral("no answer was made")));
                gchar* text = gst_sdp_message_as_text(d->sdp);
                QString sdp = QString::fromUtf8(text);
                g_free(text);
                gst_webrtc_session_description_free(d);
                done(sdp);
              });
}

// Applies a local or remote description in the order check, restart, sections, parse, apply. The
// outcome reaches done on the loop in every case, early refusals included.
void GstConnection::setDescription(bool local, const QString& type, const QString& sdp, RtcDone done) {
  auto fail = [this, done](QString why) { post(_loop, [done, why] { done(std::unexpected(why)); }); };
  if (_closed) return fail(QStringLiteral("the connection is closed"));
  GstWebRTCSDPType t;
  if (type == QLatin1String("offer"))
    t = GST_WEBRTC_SDP_TYPE_OFFER;
  else if (type == QLatin1String("answer"))
    t = GST_WEBRTC_SDP_TYPE_ANSWER;
  else
    return fail(QStringLiteral("not a description type: ") + type.left(20));
  // Checked before anything changes, so a text refused here neither tears down the pipeline nor
  // adds a section.
  if (auto c = checkSdp(sdp); !c) return fail(c.error());
  // A remote offer with new ICE credentials needs a fresh webrtcbin before it is applied. This
  // comes before the sections are counted, because rebuild() puts the present ones back.
  if (!local && t == GST_WEBRTC_SDP_TYPE_OFFER && restartsIce(sdp))
    if (auto r = rebuild(); !r) return fail(r.error());
  if (!local && t == GST_WEBRTC_SDP_TYPE_OFFER) {
    // webrtcbin makes the sections of a remote offer only when it answers; they are made
    // here, receive-only, so that they can be listed and given a track before the answer.
    std::vector<MediaKind> kinds;
    static const QRegularExpression media(QStringLiteral("^m=(audio|video) "), QRegularExpression::MultilineOption);
    for (auto it = media.globalMatch(sdp); it.hasNext();)
      kinds.push_back(it.next().captured(1) == QLatin1String("video") ? MediaKind::video : MediaKind::audio);
    size_t present = 0;
    if (auto list = transceivers()) present = list->size();
    // Only sections beyond those already present are made, matched by position: with one section
    // present and an offer of audio then video, the loop starts at 1 and adds just the video one.
    for (size_t i = present; i < kinds.size(); ++i)
      if (!newTransceiver(kinds[i], RtcDirection::recvOnly)) return fail(QStringLiteral("no section could be added"));
  }
  GstSDPMessage* msg = nullptr;
  gst_sdp_message_new(&msg);
  const QByteArray bytes = sdp.toUtf8();
  if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(bytes.constData()), guint(bytes.size()), msg) !=
      GST_SDP_OK) {
    gst_sdp_message_free(msg);
    return fail(QStringLiteral("the description does not parse"));
  }
  // The description takes over msg, so msg is freed by hand only when parsing fails. withPromise()
  // fires before it returns, so the description can be freed right after it.
  GstWebRTCSessionDescription* d = gst_webrtc_session_description_new(t, msg);
  const char* action = local ? "set-local-description" : "set-remote-description";
  withPromise([this, d, action](GstPromise* p) { g_signal_emit_by_name(_webrtc, action, d, p); },
              [done](RtcResult<GstStructure*> r) {
                if (!r) return done(std::unexpected(r.error()));
                done({});
              });
  gst_webrtc_session_description_free(d);
}

// Tells a restart by a changed ICE user fragment: "abcd" now and "wxyz" in the offer is one, the
// same value twice is not. The first offer has nothing to compare with, and a missing fragment on
// either side also counts as no restart.
bool GstConnection::restartsIce(const QString& offer) const {
  GstWebRTCSessionDescription* d = nullptr;
  g_object_get(_webrtc, "current-remote-description", &d, nullptr);
  if (!d) return false;
  gchar* text = gst_sdp_message_as_text(d->sdp);
  const QString present = iceUfrag(QString::fromUtf8(text));
  g_free(text);
  gst_webrtc_session_description_free(d);
  const QString next = iceUfrag(offer);
  return !present.isEmpty() && !next.isEmpty() && present != next;
}

// Restarts ICE by replacing the pipeline. The sections and their directions are noted first, the
// old pipeline goes to the worker, and the sections are then made again in the same order, so that
// their indexes stay as the peer knows them. The same wrapper objects move to the new webrtcbin,
// so what callers hold stays in use.
RtcStatus GstConnection::rebuild() {
  std::vector<std::pair<std::shared_ptr<GstTransceiverImpl>, RtcDirection>> sections;
  {
    std::lock_guard lock(_mutex);
    for (auto& t : _order) sections.emplace_back(t, t->direction());
  }
  // Disconnected before the stop, so that the old webrtcbin going down is not reported as a state
  // of this connection.
  g_signal_handlers_disconnect_by_data(_webrtc, _self);
  _worker->stop(std::exchange(_pipeline, nullptr));
  _webrtc = nullptr;
  {
    std::lock_guard lock(_mutex);
    // The map is keyed by the old webrtcbin's transceivers, which are about to go.
    _wrappers.clear();
    _order.clear();
  }
  for (auto& [t, direction] : sections) {
    t->gstSender()->lose();
    t->gstReceiver()->gstTrack()->dropGates();
    t->gstReceiver()->gstTrack()->setFrames(nullptr);
  }
  if (auto s = open(_configuration, _options); !s) return s;
  for (auto& [t, direction] : sections) {
    const auto [pad, raw] = requestSection(t->kind());
    if (!raw) return std::unexpected(QStringLiteral("a section could not be made again"));
    t->setRaw(raw);
    {
      std::lock_guard lock(_mutex);
      // Entered by hand under the new key; otherwise wrap() would make a second wrapper for the
      // same section.
      _wrappers.emplace(raw, t);
      _order.push_back(t);
    }
    gst_object_unref(raw);
    t->setDirection(direction);
    auto built = t->gstSender()->build(_pipeline, pad);
    gst_object_unref(pad);
    if (!built) return built;
  }
  // The tracks go back on once the old pipeline is down: a microphone's echo canceller can
  // take the connection's echo probe only after the one in the old pipeline let it go.
  std::weak_ptr<GstConnection> weak = weak_from_this();
  // Queued on the worker behind the stop above, then sent back to the application's thread. The
  // connection may be disposed in between, hence the weak pointer.
  _worker->post([weak] {
    if (QCoreApplication* app = QCoreApplication::instance())
      post(app, [weak] {
        if (auto self = weak.lock()) self->reattach();
      });
  });
  return {};
}

// Puts the tracks back on their senders after a rebuild. The list is copied so that attaching runs
// without the lock. A track that cannot be attached only gives a warning: the restart itself has
// already succeeded by then.
void GstConnection::reattach() {
  if (_closed) return;
  std::vector<std::shared_ptr<GstTransceiverImpl>> order;
  {
    std::lock_guard lock(_mutex);
    order = _order;
  }
  for (auto& t : order) {
    const auto& sender = t->gstSender();
    auto track = sender->gstTrack();
    // A track replaced or taken off meanwhile has its own source already, or none.
    if (!track || track->stopped() || !sender->built() || sender->hasSource()) continue;
    if (auto a = sender->attach(track); !a)
      qWarning("calls: a track was not sent again after a restart (%s)", qPrintable(a.error()));
  }
}

// None when there is no local description yet or the connection is disposed; after a mere close()
// it can still be read.
std::optional<QString> GstConnection::localDescription() const {
  if (_disposed) return std::nullopt;
  GstWebRTCSessionDescription* d = nullptr;
  g_object_get(_webrtc, "local-description", &d, nullptr);
  if (!d) return std::nullopt;
  gchar* text = gst_sdp_message_as_text(d->sdp);
  QString out = QString::fromUtf8(text);
  g_free(text);
  gst_webrtc_session_description_free(d);
  return out;
}

// Checks a remote candidate and hands it to webrtcbin. Success says only that it was handed over,
// not that a path through it works.
void GstConnection::addIceCandidate(RtcCandidate candidate, RtcDone done) {
  auto reply = [this, done](RtcStatus s) { post(_loop, [done, s] { done(s); }); };
  if (_closed) return reply(std::unexpected(QStringLiteral("the connection is closed")));
  QString c = candidate.candidate;
  if (c.startsWith(QLatin1String("a="))) c.remove(0, 2);
  if (c.isEmpty()) return reply({});  // the end of the remote candidates: nothing to do
  // The word after "candidate:" and at least seven more, parted by single spaces: component,
  // transport, priority, address, port, "typ" and the type. Extensions may follow, within the 1024
  // characters allowed below.
  static const QRegularExpression form(QStringLiteral("^candidate:[!-~]+( [!-~]+){7,}$"));
  if (c.size() > 1024 || !form.match(c).hasMatch())
    return reply(std::unexpected(QStringLiteral("not an ICE candidate")));
  guint sections = 0;
  if (auto list = transceivers()) sections = guint(list->size());
  // With two sections the indexes 0 and 1 pass. With none yet, index 0 still passes, because of
  // the floor of 1. The negative check comes first, since the cast would turn -1 into a huge
  // number.
  if (candidate.sdpMLineIndex < 0 || guint(candidate.sdpMLineIndex) >= std::max(sections, 1u))
    return reply(std::unexpected(QStringLiteral("the candidate names no section of the connection")));
  g_signal_emit_by_name(_webrtc, "add-ice-candidate", guint(candidate.sdpMLineIndex), c.toUtf8().constData());
  reply({});
}

// Converts every server URL before setting anything, so one that cannot be converted leaves
// webrtcbin untouched. Given one STUN and two TURN servers, the first TURN server goes into the
// property and the second is added by signal.
RtcStatus GstConnection::setConfiguration(const RtcConfiguration& configuration) {
  if (_disposed || !_webrtc) return std::unexpected(QStringLiteral("the connection is disposed"));
  QString stun;
  QStringList turns;
  for (const auto& server : configuration.iceServers)
    for (const auto& url : server.urls) {
      auto u = gstIceServerUrl(url, server.username, server.credential);
      if (!u) return std::unexpected(u.error());
      if (u->startsWith(QLatin1String("stun://")))
        stun = stun.isEmpty() ? *u : stun;  // webrtcbin takes one STUN server
      else
        turns << *u;
    }
  g_object_set(_webrtc, "stun-server", stun.isEmpty() ? nullptr : stun.toUtf8().constData(), nullptr);
  // Setting the first TURN server drops those set before; the rest are added to it.
  if (!turns.isEmpty()) g_object_set(_webrtc, "turn-server", turns.front().toUtf8().constData(), nullptr);
  // Starts at 1 because the first server was set through the property above.
  for (qsizetype i = 1; i < turns.size(); ++i) {
    gboolean ok = FALSE;
    g_signal_emit_by_name(_webrtc, "add-turn-server", turns[i].toUtf8().constData(), &ok);
    if (!ok) return std::unexpected(QStringLiteral("a TURN server was refused"));
  }
  g_object_set(_webrtc, "ice-transport-policy",
               configuration.relayOnly ? GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY : GST_WEBRTC_ICE_TRANSPORT_POLICY_ALL,
               nullptr);
  return {};
}

void GstConnection::getStats(RtcCallback<std::vector<RtcStatsReport>> done) {
  if (_closed) return post(_loop, [done] { done(std::unexpected(QStringLiteral("the connection is closed"))); });
  // The reply handler holds the meters themselves, so it does not need the connection to be alive
  // when the statistics arrive.
  std::shared_ptr<Meters> meters = _meters;
  withPromise([this](GstPromise* p) { g_signal_emit_by_name(_webrtc, "get-stats", nullptr, p); },
              [done, meters](RtcResult<GstStructure*> r) {
                if (!r) return done(std::unexpected(r.error()));
                done(meters->reports(*r));
              });
}

// Stops the media but keeps the objects for dispose(). A second call changes nothing and only
// answers done.
void GstConnection::close(RtcDone done) {
  if (!_closed) {
    _closed = true;
    if (_hearing) _hearing->stopLooking();
    if (_pipeline) {
      // The extra reference keeps the pipeline alive until the worker has stopped it, even if
      // dispose() comes first. The state change is left to the worker because it can block while
      // streaming threads finish.
      gst_object_ref(_pipeline);
      _worker->post([pipeline = _pipeline] {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
      });
    }
    std::weak_ptr<Hub> hub = _hub;
    std::weak_ptr<GstConnection> weak = weak_from_this();
    // Posted ahead of done, so the closed state enters the hearing watch before the caller hears
    // that the close is complete.
    post(_loop, [weak, hub] {
      if (auto self = weak.lock(); self && hub.lock()) self->transportState(RtcConnectionState::closed);
    });
  }
  post(_loop, [done] {
    if (done) done({});
  });
}

// States go to the watch and not straight to the handler; the watch decides what to report and
// calls reportState().
void GstConnection::transportState(RtcConnectionState state) {
  if (_hearing) _hearing->transport(state);
}

void GstConnection::reportState(RtcConnectionState state) {
  // The copy keeps the hub and its handler alive during the call, since the handler may dispose
  // the connection and so replace _hub.
  auto hub = _hub;
  if (hub->onState) hub->onState(state);
}

// Runs once, whether called directly or by the destructor. The watch, the hub and the signals are
// cut off first, so that taking the pipeline down reports nothing more.
void GstConnection::dispose() {
  if (_disposed) return;
  _disposed = true;
  _closed = true;
  if (_hearing) _hearing->dispose();
  _hub = std::make_shared<Hub>();  // handlers of posted events find nothing from now on
  if (_pipeline && _webrtc) g_signal_handlers_disconnect_by_data(_webrtc, _self);
  {
    std::lock_guard lock(_mutex);
    for (auto& t : _order) {
      t->gstSender()->lose();  // its elements go with the pipeline
      t->gstSender()->forget();
    }
    _order.clear();
    _wrappers.clear();
  }
  // The pipeline goes down on the worker, after what was stopped before it.
  if (_pipeline) _worker->stop(_pipeline);
  else if (_webrtc) gst_object_unref(_webrtc);
  _pipeline = _webrtc = nullptr;
  _echo.reset();
  // Deleted only after the signals that carry it as user data were disconnected above.
  delete _self;
  _self = nullptr;
}

}  // namespace orlind::app::calls::rtc::gst
