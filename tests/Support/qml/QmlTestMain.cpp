#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(TalvoroPlugin)

QUICK_TEST_MAIN(talvoro_qml)
