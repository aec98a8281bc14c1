#include "Platform/UnreadableSetting.h"

#include "Platform/Settings.h"

namespace talvoro::platform {

UnreadableSetting::UnreadableSetting(Settings &settings, QString key, QString category)
    : m_settings(settings),
      m_key(std::move(key)),
      m_log(std::move(category))
{}

std::optional<QString> UnreadableSetting::setAsideBeforeOverwrite()
{
    if (!m_value)
        return std::nullopt;
    QString sideKey = m_key + QStringLiteral(".unreadable");
    for (int n = 2; m_settings.contains(sideKey); ++n)
        sideKey = m_key + QStringLiteral(".unreadable-") + QString::number(n);
    m_settings.setValue(sideKey, *m_value);
    m_value.reset();
    m_log.warning(QStringLiteral("The stored value of \"%1\" could not be read; it was kept under \"%2\"")
                      .arg(m_key, sideKey));
    return sideKey;
}

} // namespace talvoro::platform
