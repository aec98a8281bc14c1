#include "Views/Notifications/AnnouncementManager.h"

#include "Views/Recorder/RecorderMetrics.h"

#include <QTimer>

namespace talvoro {

namespace {
constexpr int kFadeInMs = 250;
constexpr int kFadeOutMs = 200;
// Above the mini recorder's place (which a recording fills while the card stays), with a gap.
constexpr int kBottomOffset = RecorderMetrics::miniBottomOffset + RecorderMetrics::miniHeight + 16;
} // namespace

AnnouncementManager::AnnouncementManager(platform::FloatingPanelFactory &panels, platform::UrlOpener &opener,
                                         QObject *parent)
    : QObject(parent),
      m_panels(panels),
      m_opener(opener)
{}

AnnouncementManager::~AnnouncementManager()
{
    if (m_panel)
        m_panel->close();
    delete m_view.data();
}

QPoint AnnouncementManager::announcementTopLeft(const QRect &area, const QSize &panelSize)
{
    return platform::bottomCentredTopLeft(area, panelSize, kBottomOffset);
}

void AnnouncementManager::showAnnouncement(const QString &title, const std::optional<QString> &description,
                                           const std::optional<QUrl> &learnMoreURL, std::function<void()> onDismiss)
{
    dismiss();

    QPointer<AnnouncementManager> self(this);
    // The buttons act after the click has been handled: the card may go away with its panel.
    auto onClose = [self, onDismiss] {
        if (onDismiss)
            onDismiss();
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->dismiss();
        });
    };
    platform::UrlOpener *opener = &m_opener;
    auto onLearnMore = [self, onDismiss, learnMoreURL, opener] {
        if (learnMoreURL)
            opener->open(*learnMoreURL); // whether it opened does not matter
        if (onDismiss)
            onDismiss();
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->dismiss();
        });
    };
    auto *view = new AnnouncementView(title, description.value_or(QString()), onClose, onLearnMore);
    auto panel = m_panels.create(viewUrl, view, platform::FloatingPanel::Level::StatusBar);
    position(*panel);
    panel->setOpacity(0.0);
    panel->show();
    m_panel = std::move(panel);
    m_view = view;
    m_panel->animateOpacity(1.0, kFadeInMs, QEasingCurve::OutQuad);
}

void AnnouncementManager::dismiss()
{
    if (!m_panel)
        return;
    std::shared_ptr<platform::FloatingPanel> panel(std::move(m_panel));
    QPointer<AnnouncementView> view = m_view;
    m_panel.reset();
    m_view.clear();
    panel->animateOpacity(0.0, kFadeOutMs, QEasingCurve::InQuad, [panel, view] {
        panel->close();
        if (view)
            view->deleteLater();
    });
}

void AnnouncementManager::position(platform::FloatingPanel &panel)
{
    if (const auto area = m_panels.noticeScreenArea())
        panel.setPosition(announcementTopLeft(*area, panel.size()));
}

} // namespace talvoro
