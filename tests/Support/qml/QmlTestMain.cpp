#include "Platform/NotificationCenter.h"
#include "Platform/Settings.h"
#include "Platform/SystemPermissions.h"
#include "Views/ContentViewModel.h"

#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(TalvoroPlugin)

namespace {

// What QML tests are handed instead of the application's services: view models over an
// in-memory settings store, a notification centre and desktop permissions of their own.
// `import TalvoroTest` and ask `Fixtures`, e.g. `Fixtures.contentViewModel()`.
class QmlFixtures : public QObject {
    Q_OBJECT
public:
    // A main content's view model without a dictation controller or hotkey manager, so its
    // set-up stays open. Owned by the caller's JavaScript.
    Q_INVOKABLE talvoro::ContentViewModel *contentViewModel()
    {
        return new talvoro::ContentViewModel({m_center, *m_settings, m_permissions});
    }

private:
    talvoro::platform::NotificationCenter m_center;
    std::unique_ptr<talvoro::platform::Settings> m_settings = talvoro::platform::Settings::makeInMemory();
    talvoro::platform::FakeSystemPermissions m_permissions;
};

} // namespace

// The module's qmldir sits at qrc:/Talvoro/, so `import Talvoro` finds its QML types too.
class QmlTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));
        qmlRegisterSingletonInstance("TalvoroTest", 1, 0, "Fixtures", &m_fixtures);
    }

private:
    QmlFixtures m_fixtures;
};

QUICK_TEST_MAIN_WITH_SETUP(talvoro_qml, QmlTestSetup)

#include "QmlTestMain.moc"
