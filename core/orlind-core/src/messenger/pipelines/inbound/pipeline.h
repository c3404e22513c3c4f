// The inbound pipeline as the engine runs it: the envelope handler with its holding gate,
// and the held-event step of every connected pass.
#pragma once

#include <functional>
#include <memory>

#include "messenger/engine/engine.h"
#include "messenger/pipelines/inbound/held.h"
#include "messenger/pipelines/inbound/intake.h"
#include "messenger/pipelines/inbound/stash_replay.h"
#include "messenger/pipelines/inbound/store_ports.h"

namespace orlind::messenger::inbound {

// Built on the engine thread at the first event or pass, from the engine's shared state.
struct Pipeline {
  // How the pipeline reaches sender records; made with the parts on the engine thread.
  using MakeSenders = std::function<std::unique_ptr<Senders>(Engine&)>;
  struct Parts {
    Parts(std::unique_ptr<Senders> s, std::string own_user_id, const TransferProgress& progress)
        : senders(std::move(s)),
          neighbours(std::move(own_user_id), progress),
          intake(*senders, neighbours),
          held(intake) {}
    std::unique_ptr<Senders> senders;
    StoreNeighbours neighbours;
    Intake intake;
    Held held;
  };
  // Records straight from the store when empty.
  MakeSenders make_senders;
  std::unique_ptr<Parts> parts;
};

// The engine seen through the pipeline's port. Inside the envelope handler the engine
// itself records and acknowledges the event after the handler returns.
class EngineHost final : public Host {
 public:
  EngineHost(Engine& engine, Intake& intake, bool in_handler)
      : engine_(engine), intake_(intake), in_handler_(in_handler) {}
  Shared& shared() override { return engine_.shared(); }
  Typing& typing() override { return engine_.typing(); }
  media::MediaState& media() override { return engine_.media(); }
  SenderDevice me() const override { return engine_.me(); }
  account::DeviceCrypto& crypto() override { return engine_.crypto(); }
  std::uint64_t last_seq() const override { return engine_.last_seq(); }
  void set_last_seq(std::uint64_t seq) override;
  std::expected<void, EngineError> reload() override { return engine_.reload(); }
  bool in_request() const override { return engine_.in_request(); }
  std::expected<void, EngineError> acknowledge(std::uint64_t seq) override;
  std::expected<void, EngineError> process_event(const v1::InboxEvent& event) override;
  void mark_outbox_due() override { engine_.mark_outbox_due(); }
  void mark_own_hold_due() override { engine_.mark_own_list_changed(); }
  void mark_own_resign_due() override { engine_.mark_own_resign_due(); }
  void mark_stash_replay_due() override { engine_.mark_stash_replay_due(); }
  void mark_restore_due() override { engine_.mark_restore_due(); }
  void set_replay_cap(std::optional<std::int64_t> cap) override { engine_.set_replay_cap(cap); }
  void open_call_window() override;
  void bot_met() override { engine_.bot_met(); }
  void wake_expiry() override { engine_.wake_expiry(); }

 private:
  Engine& engine_;
  Intake& intake_;
  bool in_handler_;
};

// How the stash replay reaches the pipeline: stashed content passes `intake` again, as if
// just received, through `host`. Both must outlive the ports.
restore_engine::StashPorts stash_ports(Host& host, Intake& intake);

// Puts the handler, the held step and the stash replay into the engine's parts.
void install(EngineParts& parts, std::shared_ptr<Pipeline> pipeline);

}  // namespace orlind::messenger::inbound
