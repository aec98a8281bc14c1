#include "Platform/StartupFailure.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace talvoro::platform {

void showStartupFailure(const QString &title, const QString &text, const QString &details)
{
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland")))
        return; // no one could see it (offscreen, minimal): the message on standard error is all
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    box.setInformativeText(details);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

} // namespace talvoro::platform
