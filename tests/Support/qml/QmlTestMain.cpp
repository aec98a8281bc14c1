#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(TalvoroPlugin)

// The module's qmldir sits at qrc:/Talvoro/, so `import Talvoro` finds its QML types too.
class QmlTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine *engine) { engine->addImportPath(QStringLiteral("qrc:/")); }
};

QUICK_TEST_MAIN_WITH_SETUP(talvoro_qml, QmlTestSetup)

#include "QmlTestMain.moc"
