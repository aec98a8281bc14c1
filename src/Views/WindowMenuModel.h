#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace talvoro {

// What the main window offers of the tray menu where no tray is there to show it: without a
// tray host (GNOME has none by default) the window shows a menu of its own with Settings,
// Help and Support and Quit. The shell decides whether a tray is available and tells the model
// when that may have changed (a tray host started or ended while the program runs); the window
// only shows `shown`, which follows it.
class WindowMenuModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application builds the window menu's model")
    // True while no tray host is there: the window then shows its own menu.
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    // Where the Dashboard tells the user to find Help and Support.
    Q_PROPERTY(QString helpHint READ helpHint NOTIFY shownChanged)
public:
    struct Actions {
        std::function<bool()> trayAvailable; // empty: no tray
        std::function<void()> quit;
        std::function<void()> openHelpAndSupport;
        // Called once with a function to call whenever a tray host may have started or ended;
        // `context` owns whatever the watch makes. Empty: asked again only on refresh().
        std::function<void(QObject *context, std::function<void()> changed)> watchTray;
    };

    explicit WindowMenuModel(Actions actions, QObject *parent = nullptr);

    bool shown() const { return m_shown; }
    QString helpHint() const;

    // Asks anew whether a tray is there (a tray host may start or stop while the program runs).
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void quit();
    Q_INVOKABLE void openHelpAndSupport();

signals:
    void shownChanged();

private:
    Actions m_actions;
    bool m_shown = true;
};

} // namespace talvoro
