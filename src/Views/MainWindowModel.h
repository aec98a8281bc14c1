#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace talvoro {

class BoolSetting;

// What the main window shows: the onboarding flow until "hasCompletedOnboarding" is true, the
// main content afterwards. The window's scene in the shell follows the same setting.
class MainWindowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application builds the main window's model")
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE setHasCompletedOnboarding NOTIFY
                   hasCompletedOnboardingChanged)
public:
    explicit MainWindowModel(BoolSetting &hasCompletedOnboarding, QObject *parent = nullptr);

    bool hasCompletedOnboarding() const;
    void setHasCompletedOnboarding(bool done);

signals:
    void hasCompletedOnboardingChanged();

private:
    BoolSetting &m_hasCompletedOnboarding;
};

} // namespace talvoro
