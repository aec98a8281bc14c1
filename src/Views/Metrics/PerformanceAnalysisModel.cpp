#include "Views/Metrics/PerformanceAnalysisModel.h"

#include "Models/Transcription.h"
#include "Platform/MachineFacts.h"
#include "Views/Metrics/MetricsFormat.h"

#include <QVariantMap>

namespace talvoro::views {

PerformanceAnalysisModel::PerformanceAnalysisModel(const QList<AnalysisRecord> &records,
                                                   const platform::MachineFacts &machine, QObject *parent)
    : QObject(parent),
      m_analysis(PerformanceAnalysis::analyze(records)),
      m_machine(machine)
{}

AnalysisRecord PerformanceAnalysisModel::fromTranscription(const Transcription &record)
{
    AnalysisRecord r;
    r.duration = record.duration();
    r.transcriptionModelName = record.transcriptionModelName();
    r.transcriptionDuration = record.transcriptionDuration();
    r.aiEnhancementModelName = record.aiEnhancementModelName();
    r.enhancementDuration = record.enhancementDuration();
    r.enhancedText = record.enhancedText();
    return r;
}

QList<AnalysisRecord> PerformanceAnalysisModel::fromTranscriptions(const QList<std::shared_ptr<Transcription>> &records)
{
    QList<AnalysisRecord> list;
    list.reserve(records.size());
    for (const auto &record : records)
        if (record)
            list.append(fromTranscription(*record));
    return list;
}

QVariantList PerformanceAnalysisModel::systemInfo() const
{
    const auto memory = m_machine.physicalMemoryBytes();
    const auto card = [](const char *label, const QString &value) {
        return QVariantMap{{QStringLiteral("label"), QString::fromLatin1(label)}, {QStringLiteral("value"), value}};
    };
    return {card("Device", m_machine.deviceModel()), card("Processor", m_machine.processorName()),
            card("Memory", memory ? MetricsFormat::memorySize(*memory) : platform::MachineFacts::unknown)};
}

QVariantList PerformanceAnalysisModel::transcriptionCards() const
{
    QVariantList cards;
    for (const ModelStat &stat : m_analysis.transcriptionModels)
        cards.append(QVariantMap{{QStringLiteral("id"), stat.id.toString()},
                                 {QStringLiteral("name"), stat.name},
                                 {QStringLiteral("countLabel"), countLabel(stat.fileCount)},
                                 {QStringLiteral("speedText"), MetricsFormat::factor(stat.speedFactor)},
                                 {QStringLiteral("avgAudioText"), MetricsFormat::minutesSeconds(stat.avgAudioDuration)},
                                 {QStringLiteral("avgProcessText"),
                                  MetricsFormat::processingSeconds(stat.avgProcessingTime)}});
    return cards;
}

QVariantList PerformanceAnalysisModel::enhancementCards() const
{
    QVariantList cards;
    for (const ModelStat &stat : m_analysis.enhancementModels)
        cards.append(QVariantMap{{QStringLiteral("id"), stat.id.toString()},
                                 {QStringLiteral("name"), stat.name},
                                 {QStringLiteral("countLabel"), countLabel(stat.fileCount)},
                                 {QStringLiteral("avgProcessText"),
                                  MetricsFormat::processingSeconds(stat.avgProcessingTime)}});
    return cards;
}

} // namespace talvoro::views
