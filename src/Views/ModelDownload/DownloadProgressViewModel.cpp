#include "Views/ModelDownload/DownloadProgressViewModel.h"

#include <algorithm>
#include <cmath>

namespace talvoro {

void DownloadProgressViewModel::setModelName(const QString &name)
{
    if (m_modelName == name)
        return;
    m_modelName = name;
    emit changed();
}

void DownloadProgressViewModel::setDisplayName(const QString &name)
{
    if (m_displayName == name)
        return;
    m_displayName = name;
    emit changed();
}

void DownloadProgressViewModel::setDownloadProgress(const QVariantMap &progress)
{
    m_progress = progress;
    emit changed();
}

double DownloadProgressViewModel::mainProgress() const
{
    return m_progress.value(m_modelName + QStringLiteral("_main"), 0.0).toDouble();
}

double DownloadProgressViewModel::barFraction() const
{
    const double total = totalProgress();
    if (std::isnan(total))
        return 0.0;
    return std::clamp(total, 0.0, 1.0);
}

QString DownloadProgressViewModel::downloadPhase() const
{
    return QStringLiteral("Downloading ") + (m_displayName.isEmpty() ? m_modelName : m_displayName)
           + QStringLiteral(" Model");
}

QString DownloadProgressViewModel::percentText() const
{
    return percentText(totalProgress());
}

QString DownloadProgressViewModel::percentText(double fraction)
{
    const double percent = std::trunc(fraction * 100.0);
    if (!std::isfinite(percent) || percent >= 9223372036854775807.0 || percent < -9223372036854775808.0)
        return QStringLiteral("0%");
    return QString::number(qint64(percent)) + QLatin1Char('%');
}

} // namespace talvoro
