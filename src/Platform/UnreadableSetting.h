#pragma once

#include "Platform/Log.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace talvoro::platform {

class Settings;

// A stored value that its store could not read, kept until the store first writes the key:
// then it is set aside under a side key ("<key>.unreadable", or "<key>.unreadable-2", … when
// that is taken) and logged, so a damaged or foreign value is never silently replaced.
class UnreadableSetting {
public:
    UnreadableSetting(Settings &settings, QString key, QString category);

    // The value found at loading that could not be read.
    void remember(const QVariant &value) { m_value = value; }
    bool hasValue() const { return m_value.has_value(); }
    // Call before writing the key; sets the remembered value aside once. Returns the side key
    // it went to, if any.
    std::optional<QString> setAsideBeforeOverwrite();

private:
    Settings &m_settings;
    QString m_key;
    std::optional<QVariant> m_value;
    Logger m_log;
};

} // namespace talvoro::platform
