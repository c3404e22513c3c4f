#pragma once

// The texts of a connection: session descriptions as it reads and rewrites them, ICE server
// addresses in webrtcbin's form, and GStreamer's debug lines kept free of TURN credentials.
// (What callers use too, `checkSdp`, `gstIceServerUrl`, `withoutIceSecrets` and
// `scrubGstDebugLog`, is declared in gst_rtc.h.)

#include <QString>

namespace orlind::app::calls::rtc::gst {

// webrtcbin offers every bundled section after the first with port 0 and "a=bundle-only".
// Peers read a section of port 0 as refused (a video offer would read as a voice call), so
// offers carry such sections with the discard port 9 as other WebRTC stacks write them; they
// stay in the bundle group, and webrtcbin applies them the same.
QString openBundledSections(const QString& sdp);

// The first ICE user fragment the description names; empty when it names none.
QString iceUfrag(const QString& sdp);

}  // namespace orlind::app::calls::rtc::gst
