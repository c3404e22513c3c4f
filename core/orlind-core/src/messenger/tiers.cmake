# The messenger's tiers, lowest first; each includes only the tiers below it (and the
# core's lower layers). A new file belongs to the tier of its folder, or, at the top
# level, to the tier that names it here; the configuration stops on a file no tier names.

# The shared record and what every part of the messenger speaks: configuration,
# events, commands, errors, timings, the profile's folders, and in base/ the state the
# record holds for the server clock, expiry, media and the history transfer.
set(base_MEMBERS
  base
  call_failure command config endpoint_rules engine_error event folders group_v2_info
  messenger_error netpaths path_memory profile_lock pushed_routes route_runtime shared
  timings turn_credentials)

# The engine and the pipelines of envelopes and messages, with the stored rows they read
# and write on the way: media files and the download queue, forwarding followers, the
# chat timers and read-based expiry, bot records, the block list, profile records and
# stubs, the backup state record with the key shares between own devices, and the view of
# a chat.
set(pipelines_MEMBERS
  devices engine group_engine groups inbound outbound restore restore_engine
  bots/bots bots/bot_info chat_reads chat_summary expiry/chat_timer expiry/peer_read expiry/sweep forward/followers
  forward/reuse media/files media/queue media/updates profile_stub profiles/records
  safety/block_list backup/state backup/root_key backup/shares)

# What a person does with the messenger, built on the pipelines (approving a new
# device with the history it takes among them).
set(features_MEMBERS
  backup bots contacts expiry forward history media profiles relogin safety server_import
  transfers
  call_lines call_signals chat_settings devices/link_approval feed_page network_state
  own_profile profile_photos profile_view profile_view_types push_tokens read_marks)

# The handle the call interface uses, and its assembly.
set(facade_MEMBERS
  facade
  assembly group_v2_counters group_v2_ops group_v2_upgrade legacy_join_ops messenger
  messenger_parts)
