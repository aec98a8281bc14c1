#pragma once

#include "Views/Notifications/AnnouncementView.h"
#include "Platform/FloatingPanel.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace talvoro {

// Puts one announcement at a time in a floating, non-activating panel at the bottom centre of
// the screen. The card stays until the user closes it, follows its link, or another
// announcement replaces it. Main thread only.
class AnnouncementManager : public QObject {
    Q_OBJECT
public:
    AnnouncementManager(platform::FloatingPanelFactory &panels, platform::UrlOpener &opener, QObject *parent = nullptr);
    ~AnnouncementManager() override;

    // onDismiss runs each time the user closes the card or follows its link; never when the
    // card is replaced or dismissed by code.
    void showAnnouncement(const QString &title, const std::optional<QString> &description,
                          const std::optional<QUrl> &learnMoreURL, std::function<void()> onDismiss);
    void dismiss();

    bool isShowing() const { return m_panel != nullptr; }
    platform::FloatingPanel *currentPanel() const { return m_panel.get(); }
    AnnouncementView *currentView() const { return m_view.data(); }

    // Centred, bottom edge 80 px above the bottom of the screen area: clear of the mini
    // recorder, which stands 24 px above it.
    static QPoint announcementTopLeft(const QRect &area, const QSize &panelSize);

    static inline const QUrl viewUrl = QUrl(QStringLiteral("qrc:/Talvoro/Views/Notifications/AnnouncementView.qml"));

private:
    void position(platform::FloatingPanel &panel);

    platform::FloatingPanelFactory &m_panels;
    platform::UrlOpener &m_opener;
    std::unique_ptr<platform::FloatingPanel> m_panel;
    QPointer<AnnouncementView> m_view;
};

} // namespace talvoro
