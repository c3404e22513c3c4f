// A variant of an attachment that became ready after its message went out: merged into the
// stored message when it comes from the message's author, in its own chat.
#include "messenger/pipelines/inbound/attachment_update.h"

#include "messenger/pipelines/inbound/stored_form.h"
#include "messenger/pipelines/message_view/view.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::inbound {

ArmResult attachment_update(store::Store& db, DispatchEnv& env, DispatchContext& ctx) {
  const auto& u = ctx.content.attachment_update();
  auto target = authored(db, u.message_id(), u.has_conversation() ? &u.conversation() : nullptr,
                         ctx.sender_user, ctx.from_peer, env.neighbours);
  ORLIND_TRY_MAP(EngineError, std::move(target));
  if (!*target) return {};
  store::StoredMessage m = std::move(**target);
  if (m.deleted || !m.attachment || m.view_once != 0) return {};
  if (!merge_variants(*m.attachment, u.variants())) return {};
  ORLIND_TRY_MAP(EngineError, store::messages(db).rewrite(m));
  if (!m.outgoing) ctx.out.upgrade_download.push_back(m.id);
  auto v = view(db, ctx.own_user, std::move(m), env.neighbours);
  ORLIND_TRY_MAP(EngineError, std::move(v));
  ctx.events.push_back(events::MessageUpdated{event_view(*v)});
  return {};
}

}  // namespace orlind::messenger::inbound
