#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace talvoro::platform {

// Three facts about the machine for the screens, read afresh on every call: its model name,
// its processor's name and its physical memory. A fact that cannot be read is "Unknown" (the
// memory: nothing), as in containers and virtual machines without firmware tables.
class MachineFacts {
public:
    virtual ~MachineFacts() = default;

    // The firmware's vendor and product, e.g. "LENOVO 20XWCTO1WW"; else the device tree's
    // model (single-board machines).
    virtual QString deviceModel() const = 0;
    // The processor's marketing name, e.g. "AMD Ryzen 7 PRO 5850U with Radeon Graphics".
    virtual QString processorName() const = 0;
    virtual std::optional<qint64> physicalMemoryBytes() const = 0;

    static inline const QString unknown = QStringLiteral("Unknown");
};

// Linux: /sys/class/dmi/id, /proc/cpuinfo and sysconf(). The files are read below `root` (tests
// point it at a folder of their own); `memory` replaces the sysconf() query when given.
std::unique_ptr<MachineFacts> makeLinuxMachineFacts(const QString &root = QStringLiteral("/"),
                                                    std::function<std::optional<qint64>()> memory = {});

class FakeMachineFacts : public MachineFacts {
public:
    QString model = QStringLiteral("Test Machine");
    QString processor = QStringLiteral("Test Processor");
    std::optional<qint64> memory = qint64(16) << 30;
    mutable int reads = 0;

    QString deviceModel() const override
    {
        ++reads;
        return model;
    }
    QString processorName() const override
    {
        ++reads;
        return processor;
    }
    std::optional<qint64> physicalMemoryBytes() const override
    {
        ++reads;
        return memory;
    }
};

} // namespace talvoro::platform
