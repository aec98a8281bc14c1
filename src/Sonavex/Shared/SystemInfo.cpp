#include "Sonavex/Shared/SystemInfo.h"

#include <QFile>
#include <QSysInfo>
#include <QTextStream>

#include <sched.h>
#include <unistd.h>

namespace sonavex {

namespace {

// The value of the first "key : value" line of a /proc-style file whose key is one of keys.
std::optional<QString> procValue(const QString &path, const QStringList &keys)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QString &key : keys) {
        for (const QByteArray &raw : lines) {
            const QString line = QString::fromUtf8(raw);
            const int colon = line.indexOf(QLatin1Char(':'));
            if (colon <= 0)
                continue;
            if (line.left(colon).trimmed() == key) {
                const QString value = line.mid(colon + 1).trimmed();
                if (!value.isEmpty())
                    return value;
            }
        }
    }
    return std::nullopt;
}

std::optional<uint64_t> statusKilobytes(const char *key)
{
    const auto value = procValue(QStringLiteral("/proc/self/status"), {QString::fromLatin1(key)});
    if (!value)
        return std::nullopt;
    bool ok = false;
    const uint64_t kb = value->split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return kb * 1024;
}

QString formatMemory(uint64_t bytes)
{
    static const char *units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    if (unit == 0)
        return QString::number(bytes) + QStringLiteral(" bytes");
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace

QString SystemInfo::chipName()
{
    if (auto name = procValue(QStringLiteral("/proc/cpuinfo"),
            {QStringLiteral("model name"), QStringLiteral("Hardware"), QStringLiteral("Processor"),
                                                                                      QStringLiteral("cpu model")}))
        return *name;
    QFile model(QStringLiteral("/sys/firmware/devicetree/base/model"));
    if (model.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromUtf8(model.readAll()).remove(QChar(0)).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return QStringLiteral("UnknownChip");
}

int SystemInfo::activeProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}

int SystemInfo::processorCount()
{
    const long all = sysconf(_SC_NPROCESSORS_CONF);
    return all > 0 ? int(all) : activeProcessorCount();
}

uint64_t SystemInfo::physicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return uint64_t(pages) * uint64_t(pageSize);
}

bool SystemInfo::isRunningTranslated()
{
    return false;
}

QString SystemInfo::summary()
{
    return QStringLiteral("Linux ") + QSysInfo::kernelVersion() +
        QStringLiteral(" (") + QSysInfo::prettyProductName() +
            QStringLiteral("), arch=") + QSysInfo::buildCpuArchitecture() +
                QStringLiteral(", chip=") + chipName() +
                               QStringLiteral(", cores=") + QString::number(activeProcessorCount()) + QLatin1Char('/') +
                                              QString::number(processorCount()) +
                                              QStringLiteral(", mem=") + formatMemory(physicalMemoryBytes()) +
                                                             QStringLiteral(", rosetta=") + (isRunningTranslated()
                                                                                             ? QStringLiteral("true")
                                                                                             : QStringLiteral("false"));
}

std::optional<uint64_t> SystemInfo::currentResidentMemoryBytes()
{
    return statusKilobytes("VmRSS");
}

std::optional<uint64_t> SystemInfo::peakResidentMemoryBytes()
{
    return statusKilobytes("VmHWM");
}

void SystemInfo::logOnce(const AppLogger &logger)
{
    SystemInfoReporter::shared().logIfNeeded(logger);
}

SystemInfoReporter &SystemInfoReporter::shared()
{
    static SystemInfoReporter reporter;
    return reporter;
}

void SystemInfoReporter::logIfNeeded(const AppLogger &logger)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_didLog)
            return;
        m_didLog = true;
    }
    logger.info(QStringLiteral("Host environment: ") + SystemInfo::summary());
}

bool SystemInfoReporter::didLog() const
{
    std::lock_guard lock(m_mutex);
    return m_didLog;
}

} // namespace sonavex
