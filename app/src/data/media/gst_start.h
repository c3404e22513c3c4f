#pragma once

// GStreamer's start for the app's pipelines that reach a sound device. Where no sound server
// answers, GStreamer's automatic sources and sinks fall back to elements that reach sound only
// through ALSA's library (OpenAL's among them). On a computer without a sound card each such
// try prints a screenful of "ALSA lib ... cannot find card" lines to the terminal, and OpenAL's
// microphone then ends its stream before saying what it gives, which trips GStreamer's own
// criticals further down. Where ALSA lists no card, those elements are left out of the
// automatic choice (said once in the start-up log); a sound server that answers is taken
// first, as before, and a computer with a card keeps them all.

#include <QByteArray>
#include <QString>

namespace orlind::app {

// Whether a listing in the form of /proc/asound/cards names a card.
bool alsaListsACard(const QByteArray& cards);

// Starts GStreamer (once; later calls only answer) and leaves the ALSA-only elements out of
// the automatic choice where the system lists no card. False, with the reason in `why` when
// given, when GStreamer did not start.
bool startGstreamer(QString* why = nullptr);

// The second step alone, for a listing given: GStreamer is started already.
void leaveOutAlsaOnlySound(const QByteArray& cards);

}  // namespace orlind::app
