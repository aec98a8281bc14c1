/*
 * Presents one record as tabs, text and a duration. The record is held by QPointer, so it is not
 * owned, and once it is destroyed the getters behave as if none were set. Every change, of the
 * record, its fields or the tab, goes out as the one signal contentChanged, on which all
 * properties are read again.
 */
#include "Views/History/TranscriptionResultViewModel.h"

#include <QMetaProperty>

#include <cmath>

namespace talvoro::views {

TranscriptionResultViewModel::TranscriptionResultViewModel(QObject *parent)
    : QObject(parent)
{}

void TranscriptionResultViewModel::setTranscriptionObject(QObject *object)
{
    // An object of another type casts to null and clears the view just as null does.
    auto *record = qobject_cast<Transcription *>(object);
    if (record == m_record)
        return;
    if (m_record)
        disconnect(m_record, nullptr, this, nullptr);
    m_record = record;
    if (record) {
        connect(record, &Transcription::textChanged, this, &TranscriptionResultViewModel::contentChanged);
        connect(record, &Transcription::enhancedTextChanged, this, &TranscriptionResultViewModel::contentChanged);
        connect(record, &Transcription::durationChanged, this, &TranscriptionResultViewModel::contentChanged);
    }
    emit contentChanged();
}

void TranscriptionResultViewModel::setSelectedTab(const QString &tab)
{
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    emit contentChanged();
}

QStringList TranscriptionResultViewModel::availableTabs() const
{
    QStringList tabs{QStringLiteral("Original")};
    if (m_record && m_record->enhancedText())
        tabs << QStringLiteral("Enhanced");
    return tabs;
}

QString TranscriptionResultViewModel::textForSelectedTab() const
{
    if (!m_record)
        return {};
    // The tab may still be "Enhanced" for a record without enhanced text; the result is then
    // empty, not the original text.
    if (m_selectedTab == QLatin1String("Enhanced"))
        return m_record->enhancedText().value_or(QString());
    return m_record->text();
}

QString TranscriptionResultViewModel::durationText() const
{
    return m_record ? formatDuration(m_record->duration()) : QString();
}

QString TranscriptionResultViewModel::formatDuration(double seconds)
{
    // Converting NaN, infinity or a value beyond qint64's range is undefined, so these are turned
    // away before the cast below.
    if (!std::isfinite(seconds) || std::abs(seconds) >= 9.0e15)
        return QStringLiteral("--:--");
    const qint64 whole = qint64(std::trunc(seconds));
    return QString::asprintf("%lld:%02lld", static_cast<long long>(whole / 60), static_cast<long long>(whole % 60));
}

} // namespace talvoro::views
