#include "Platform/SyntheticKeys.h"

namespace talvoro::platform {

namespace {
constexpr std::chrono::seconds kept{1};
}

void SyntheticKeys::forgetExpired()
{
    // Noted in time order: the expired ones are the first.
    const auto now = std::chrono::steady_clock::now();
    while (!m_sent.isEmpty() && now - m_sent.first().at > kept)
        m_sent.removeFirst();
}

void SyntheticKeys::willSend(unsigned int keycode, bool down)
{
    forgetExpired();
    m_sent.append({keycode, down, std::chrono::steady_clock::now()});
}

bool SyntheticKeys::takeIfOurs(unsigned int keycode, bool down)
{
    forgetExpired();
    for (qsizetype i = 0; i < m_sent.size(); ++i) {
        if (m_sent[i].keycode == keycode && m_sent[i].down == down) {
            m_sent.removeAt(i);
            return true;
        }
    }
    return false;
}

} // namespace talvoro::platform
