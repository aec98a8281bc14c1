#pragma once

#include "Views/Metrics/PerformanceAnalysis.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace talvoro {

class Transcription;

namespace platform {
class MachineFacts;
}

namespace views {

// The performance analysis sheet over a set of history records: computed once when the sheet
// is made (later changes of the records do not reach it), with the machine facts read each
// time the sheet shows them.
class PerformanceAnalysisModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The history page makes one for its selection")
    Q_PROPERTY(QString totalTranscriptsText READ totalTranscriptsText CONSTANT)
    Q_PROPERTY(QString analyzableText READ analyzableText CONSTANT)
    Q_PROPERTY(QString enhancedText READ enhancedText CONSTANT)
    // [{label, value}] for "Device", "Processor" and "Memory".
    Q_PROPERTY(QVariantList systemInfo READ systemInfo CONSTANT)
    // [{id, name, countLabel, speedText, avgAudioText, avgProcessText}], fastest first.
    Q_PROPERTY(QVariantList transcriptionCards READ transcriptionCards CONSTANT)
    // [{id, name, countLabel, avgProcessText}], fastest first.
    Q_PROPERTY(QVariantList enhancementCards READ enhancementCards CONSTANT)
public:
    PerformanceAnalysisModel(const QList<AnalysisRecord> &records, const platform::MachineFacts &machine,
                             QObject *parent = nullptr);

    static AnalysisRecord fromTranscription(const Transcription &record);
    static QList<AnalysisRecord> fromTranscriptions(const QList<std::shared_ptr<Transcription>> &records);

    const AnalysisResult &analysis() const { return m_analysis; }
    QString totalTranscriptsText() const { return QString::number(m_analysis.totalTranscripts); }
    QString analyzableText() const { return QString::number(m_analysis.totalWithTranscriptionData); }
    QString enhancedText() const { return QString::number(m_analysis.totalEnhancedFiles); }
    QVariantList systemInfo() const;
    QVariantList transcriptionCards() const;
    QVariantList enhancementCards() const;

    // "1 transcripts": the card forms no singular.
    static QString countLabel(qint64 count) { return QString::number(count) + QStringLiteral(" transcripts"); }

    // The sheet's close button.
    Q_INVOKABLE void close() { emit closeRequested(); }

signals:
    void closeRequested();

private:
    AnalysisResult m_analysis;
    const platform::MachineFacts &m_machine;
};

} // namespace views
} // namespace talvoro
