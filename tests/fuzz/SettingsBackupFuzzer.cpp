// The settings backup file a user imports: read, and when it reads, imported the way the
// program does (its bounds checked, every part applied to the services it changes). A
// document that decodes encodes to one that decodes.
#include "QuietPlatform.h"

#include "Services/SettingsBackupFile.h"
#include "Support/CoreBackupInstallation.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace talvoro;
    static int argc = 1;
    static char name[] = "fuzz_settings_backup";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    const QByteArray bytes = fuzz::bytes(data, size);
    const auto decoded = backup::decode(bytes);
    if (!decoded)
        return 0;
    const auto again = backup::decode(backup::encode(decoded.value()));
    if (!again || again.value().customPrompts.size() != decoded.value().customPrompts.size() ||
        again.value().powerModeConfigs.size() != decoded.value().powerModeConfigs.size())
        std::abort();

    // A fresh installation over settings in memory for each input.
    backupsupport::CoreBackupInstallation installation(platform::Settings::makeInMemory());
    backupsupport::CountingAlerts alerts;
    installation.service->importSettings(QString::fromStdString(fuzz::inputFile(data, size)), alerts);
    const bool refused = alerts.title == QLatin1String("Import Error");
    if (refused != ImportExportService::refusalOf(decoded.value()).has_value())
        std::abort(); // a document that reads is refused only for what it brings
    if (installation.emojis.customEmojis().size() > ImportExportService::maximumCustomEmojis)
        std::abort();
    return 0;
}
