#include "Shell/UpdaterViewModel.h"
#include "Models/SettingsSchema.h"

namespace talvoro {

UpdaterViewModel::UpdaterViewModel(platform::Settings &settings, std::unique_ptr<platform::SoftwareUpdater> updater,
                                   QObject *parent)
    : QObject(parent),
      m_autoUpdateCheck(settings, settings::autoUpdateCheck),
      m_updater(std::move(updater))
{
    m_canCheckForUpdates = false;
    connect(&m_autoUpdateCheck, &BoolSetting::valueChanged, this, [this](bool on) {
        if (m_updater)
            m_updater->setAutomaticallyChecksForUpdates(on);
        emit autoUpdateCheckChanged(on);
    });
    if (!m_updater)
        return;
    m_updater->setParent(nullptr);
    m_updater->setAutomaticallyChecksForUpdates(m_autoUpdateCheck.value());
    m_updater->setUpdateCheckInterval(checkInterval);
    auto apply = [this](bool canCheck) {
        if (canCheck == m_canCheckForUpdates)
            return;
        m_canCheckForUpdates = canCheck;
        emit canCheckForUpdatesChanged(canCheck);
    };
    apply(m_updater->canCheckForUpdates());
    connect(m_updater.get(), &platform::SoftwareUpdater::canCheckForUpdatesChanged, this, apply);
}

void UpdaterViewModel::checkForUpdates()
{
    if (m_updater)
        m_updater->checkForUpdates();
}

void UpdaterViewModel::silentlyCheckForUpdates()
{
    if (m_updater)
        m_updater->checkForUpdatesInBackground();
}

} // namespace talvoro
