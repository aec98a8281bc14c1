#pragma once

#include "Models/Transcription.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace talvoro::views {

// The result of a transcribed audio file: the transcript ("Original") and, when the record
// has an enhanced text (also an empty one), the "Enhanced" tab; the shown tab's text for the
// text area and the copy and save buttons; the duration as minutes and seconds. The chosen
// tab stays when the record changes.
class TranscriptionResultViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *transcription READ transcriptionObject WRITE setTranscriptionObject NOTIFY contentChanged)
    Q_PROPERTY(QString selectedTab READ selectedTab WRITE setSelectedTab NOTIFY contentChanged)
    Q_PROPERTY(QStringList availableTabs READ availableTabs NOTIFY contentChanged)
    Q_PROPERTY(QString textForSelectedTab READ textForSelectedTab NOTIFY contentChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY contentChanged)
public:
    explicit TranscriptionResultViewModel(QObject *parent = nullptr);

    QObject *transcriptionObject() const { return m_record.data(); }
    void setTranscriptionObject(QObject *record);
    QString selectedTab() const { return m_selectedTab; }
    void setSelectedTab(const QString &tab);

    QStringList availableTabs() const;
    QString textForSelectedTab() const;
    QString durationText() const;

    // Whole seconds (cut, not rounded) as "m:ss": 59.9 s is "0:59", 3725 s is "62:05"; "--:--"
    // for a value that is not a finite number or too large.
    static QString formatDuration(double seconds);

signals:
    void contentChanged();

private:
    QPointer<Transcription> m_record;
    QString m_selectedTab = QStringLiteral("Original");
};

} // namespace talvoro::views
