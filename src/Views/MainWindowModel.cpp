/*
 * Keeps no copy of the flag: reads and writes go straight to the BoolSetting, whose valueChanged
 * is passed on as the property's notify signal, so the setting must outlive this object.
 */
#include "Views/MainWindowModel.h"

#include "Services/SettingsAccessors.h"

namespace talvoro {

MainWindowModel::MainWindowModel(BoolSetting &hasCompletedOnboarding, QObject *parent)
    : QObject(parent),
      m_hasCompletedOnboarding(hasCompletedOnboarding)
{
    connect(&m_hasCompletedOnboarding, &BoolSetting::valueChanged, this,
            &MainWindowModel::hasCompletedOnboardingChanged);
}

bool MainWindowModel::hasCompletedOnboarding() const
{
    return m_hasCompletedOnboarding.value();
}

void MainWindowModel::setHasCompletedOnboarding(bool done)
{
    m_hasCompletedOnboarding.setValue(done);
}

} // namespace talvoro
