#pragma once
// Every duration the engine runtime waits for, with the service's defaults.
// Tests shorten them or drive them with a manual clock.
#include <chrono>
#include <cstdint>

namespace orlind::messenger {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct Timings {
  milliseconds poll{200};                      // read time-out of the live connection
  milliseconds connect_timeout{15000};         // each dial attempt
  milliseconds silence_grace{20000};           // added to twice the heartbeat before a silent link is dead
  milliseconds backoff_first{1000};            // first back-off; after a link that was up; next endpoint
  milliseconds backoff_max{15000};             // largest back-off; after "replaced"
  milliseconds stall_limit{10000};             // outgoing data without progress
  milliseconds heartbeat{20000};               // keep-alive interval before the hello says otherwise
  milliseconds heartbeat_cap{20000};           // the hello's interval is capped at this
  milliseconds probe_quiet_delay{90000};       // next path probe when no loss was seen lately
  milliseconds probe_loss_delay{20000};        // next path probe after a recent loss
  milliseconds probe_interval{600000};         // between two path-probe passes
  milliseconds probe_confirm{60000};           // the pass that confirms a marked candidate
  milliseconds fallback_rotation{604800000};   // age after which the fallback key is rotated
  milliseconds whitelist_wait{900000};         // least wait while only listed addresses pass
  milliseconds request_timeout{20000};         // a request's wait for its answer
  milliseconds route_check_min{30000};         // earliest background route check
  milliseconds route_check_max{600000};        // latest background route check
  milliseconds switch_spacing{600000};         // least time between two switches
  milliseconds route_move_max{3600000};        // latest move to a pushed node
  milliseconds fast_poll{20};                  // poll time-out while a call is going on
  milliseconds liveness_limit{4000};           // a probe after a push wake gets this long
  milliseconds loss_window{1800000};           // connection losses kept per address
  milliseconds repeat_loss_window{900000};     // a second loss within this rotates
  milliseconds update_wait{600000};            // after "this version must be updated"
  milliseconds call_window{90000};             // fast polling after a call signal
  milliseconds preferred_retry{1800000};       // back to the preferred endpoint after this
  milliseconds turn_wait_extra{5000};          // requesters wait the request time-out plus this
  milliseconds close_worker_wait{5000};        // close waits this long for the workers
  milliseconds history_base{1000};             // the history worker's unit of waiting
  milliseconds close_worker_poll{5};
  milliseconds typing_resend{4000};            // least time between two "typing" signals of a chat
  milliseconds typing_life{6000};              // a received typing mark lasts this long; older queued ones are ignored
  milliseconds whitelist_verdict_life{21600000};
  milliseconds detection_life{86400000};       // detections and blocks count this long
  milliseconds name_ok_life{21600000};         // a plain name that worked hides detections
  milliseconds caught_up_margin{5000};
  milliseconds recent_loss{300000};            // a loss this young makes the probe come sooner
  // The media sweep leaves folders changed this recently: a message being
  // sent fills its folder before its row exists.
  milliseconds media_sweep_grace{3600000};
  // Least time between two slow own-device upkeeps (the release of held copies).
  milliseconds own_step_interval{600000};
  // Least time between two releases of a restore's queue of users to ask.
  milliseconds restore_pause{60000};
};

}  // namespace orlind::messenger
