#pragma once

#include "PowerMode/PowerModeConfig.h"

#include <QList>
#include <QLocale>
#include <QString>

namespace talvoro {

namespace platform {
class InstalledApplicationSource;
}

// One application the picker offers: where its desktop entry is, its name in the current
// locale, and its identifier, the desktop-file id (the front-application reader reports the
// same id for its windows). Its icon is looked up by the id.
struct InstalledApplication {
    QString url;
    QString name;
    QString bundleId;

    bool operator==(const InstalledApplication &) const = default;
};

// The installed applications, sorted by name with the locale's collation ignoring letter case;
// names that compare equal keep the order in which the folders were read.
QList<InstalledApplication> loadInstalledApps(platform::InstalledApplicationSource &source,
                                              const QLocale &locale = QLocale());
void sortApplicationsByName(QList<InstalledApplication> &applications, const QLocale &locale = QLocale());

// The applications whose name, or else id, contains the search text ignoring letter case; all
// of them for the empty text. The text is used as typed.
QList<InstalledApplication> filteredApps(const QList<InstalledApplication> &applications, const QString &searchText);

// Whether the triggers hold the application (exact id).
bool isAppSelected(const QList<AppConfig> &triggers, const InstalledApplication &application);
// Removes the first trigger with the application's id, or appends a new one for it.
void toggleAppSelection(QList<AppConfig> &triggers, const InstalledApplication &application);

} // namespace talvoro
