#include "Platform/SyntheticKeys.h"

namespace talvoro::platform {

namespace {
constexpr std::chrono::seconds kept{1};
}

void SyntheticKeys::willSend(unsigned int keycode, bool down)
{
    m_sent.append({keycode, down, std::chrono::steady_clock::now()});
}

bool SyntheticKeys::takeIfOurs(unsigned int keycode, bool down)
{
    const auto now = std::chrono::steady_clock::now();
    m_sent.removeIf([&](const Sent &sent) { return now - sent.at > kept; });
    for (qsizetype i = 0; i < m_sent.size(); ++i) {
        if (m_sent[i].keycode == keycode && m_sent[i].down == down) {
            m_sent.removeAt(i);
            return true;
        }
    }
    return false;
}

} // namespace talvoro::platform
