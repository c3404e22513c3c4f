# The messenger's tiers, lowest first; each includes only the tiers below it (and the
# core's lower layers). Each tier is the folder of its name, so a file's folder says its
# tier; the configuration stops on a file outside them. README.md maps the folders.

# The shared record and what every part of the messenger speaks: configuration,
# events, commands, errors, timings, the profile's folders, the state the record holds
# for the server clock, expiry, media and the history transfer, with the outbox item
# around a content, the outgoing content itself, the structured items (polls, cards) with
# the poll rule, and the contents this client cannot show yet; in base/values/ the plain
# records that the pipelines and features fill and the facade hands on, so that the call
# interface sees no more of them.
set(base_MEMBERS
  base)

# The engine: the connection loop, its frames, commands and keys, and the dialing and
# probing of paths. What the pipelines add to its work comes in through its parts
# (EngineParts), so it names none of them.
set(engine_MEMBERS
  engine)

# The stored rows the pipelines and features read and write: media files and the
# download queue, forwarding followers, the chat timers and read-based expiry, bot
# records, the block list, profile records and the folding of a peer's profile, the backup
# state record with the key shares between own devices, the receipts waiting in the outbox,
# the users' device records, and a group's records (its v2 bookkeeping and log with the
# rules of its signed state chain, the first-generation record, its members, the stashed
# and the deferred bodies, the names its event lines show); and the own profile's stub.
set(records_MEMBERS
  records)

# The pipelines of envelopes and messages, and the view of a chat; in message_view/, a
# stored message as the chat shows it, with the ports the pipelines take their neighbours
# by. No include cycle among them (tests/tiers/includes.py cycles).
set(pipelines_MEMBERS
  pipelines)

# What a person does with the messenger, built on the pipelines (approving a new
# device with the history it takes among them, in link_approval; the v2 group operations,
# with their typed error, in group_v2).
set(features_MEMBERS
  features)

# The handle the call interface uses, and its assembly.
set(facade_MEMBERS
  facade)
