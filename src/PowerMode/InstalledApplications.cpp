#include "PowerMode/InstalledApplications.h"

#include "Platform/DesktopApplications.h"

#include <QCollator>

#include <algorithm>

namespace talvoro {

QList<InstalledApplication> loadInstalledApps(platform::InstalledApplicationSource &source, const QLocale &locale)
{
    QList<InstalledApplication> applications;
    for (const platform::DesktopEntry &entry : source.installedApplications()) {
        if (entry.name.isEmpty())
            continue;
        applications.append({entry.path, entry.name, entry.id});
    }
    sortApplicationsByName(applications, locale);
    return applications;
}

void sortApplicationsByName(QList<InstalledApplication> &applications, const QLocale &locale)
{
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(applications.begin(), applications.end(),
                     [&](const InstalledApplication &a, const InstalledApplication &b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
}

QList<InstalledApplication> filteredApps(const QList<InstalledApplication> &applications, const QString &searchText)
{
    if (searchText.isEmpty())
        return applications;
    QList<InstalledApplication> matching;
    for (const InstalledApplication &application : applications) {
        if (application.name.contains(searchText, Qt::CaseInsensitive) ||
            application.bundleId.contains(searchText, Qt::CaseInsensitive))
            matching.append(application);
    }
    return matching;
}

bool isAppSelected(const QList<AppConfig> &triggers, const InstalledApplication &application)
{
    return std::any_of(triggers.cbegin(), triggers.cend(),
                       [&](const AppConfig &trigger) { return trigger.bundleIdentifier == application.bundleId; });
}

void toggleAppSelection(QList<AppConfig> &triggers, const InstalledApplication &application)
{
    const auto it = std::find_if(triggers.begin(), triggers.end(), [&](const AppConfig &trigger) {
        return trigger.bundleIdentifier == application.bundleId;
    });
    if (it != triggers.end())
        triggers.erase(it);
    else
        triggers.append(AppConfig{QUuid::createUuid(), application.bundleId, application.name});
}

} // namespace talvoro
