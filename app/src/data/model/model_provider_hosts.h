#pragma once

// The public API host of each provider row, for the region the row names.
// Settings of the table: a deployment changes them here and nowhere else.

#include <array>
#include <utility>

namespace orlind::app::model_hosts {

inline constexpr std::array<std::pair<const char*, const char*>, 21> kHosts{{
    {"openai", "https://api.openai.com"},
    {"anthropic", "https://api.anthropic.com"},
    {"google", "https://generativelanguage.googleapis.com"},
    {"openrouter", "https://openrouter.ai"},
    {"groq", "https://api.groq.com"},
    {"xai", "https://api.x.ai"},
    {"perplexity", "https://api.perplexity.ai"},
    {"deepseek", "https://api.deepseek.com"},
    {"dashscope-intl", "https://dashscope-intl.aliyuncs.com"},
    {"dashscope-us", "https://dashscope-us.aliyuncs.com"},
    {"dashscope-cn", "https://dashscope.aliyuncs.com"},
    {"moonshot", "https://api.moonshot.ai"},
    {"moonshot-cn", "https://api.moonshot.cn"},
    {"minimax", "https://api.minimax.io"},
    {"minimax-cn", "https://api.minimaxi.com"},
    {"zhipu", "https://api.z.ai"},
    {"zhipu-cn", "https://open.bigmodel.cn"},
    {"deepinfra", "https://api.deepinfra.com"},
    {"mistral", "https://api.mistral.ai"},
    {"ark", "https://ark.cn-beijing.volces.com"},
    {"byteplus", "https://ark.ap-southeast.bytepluses.com"},
}};

}  // namespace orlind::app::model_hosts
