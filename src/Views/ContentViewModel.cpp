#include "Views/ContentViewModel.h"

#include "Platform/Settings.h"
#include "Platform/SystemPermissions.h"

#include <QMetaProperty>
#include <QVariantMap>

namespace talvoro {

namespace {
const QString powerModeUIFlagKey = QStringLiteral("powerModeUIFlag");
}

ContentViewModel::ContentViewModel(QObject *parent)
    : ContentViewModel(platform::NotificationCenter::defaultCenter(), parent)
{}

ContentViewModel::ContentViewModel(platform::NotificationCenter &center, QObject *parent)
    : QObject(parent),
      m_center(&center)
{}

const QStringList &ContentViewModel::pageTitles()
{
    static const QStringList titles = [] {
        QStringList all;
        for (ViewType page : ViewTypes::allCases())
            all.append(ViewTypes::rawValue(page));
        return all;
    }();
    return titles;
}

bool ContentViewModel::powerModeUIFlag() const
{
    const platform::Settings &settings = m_settings ? *m_settings : platform::Settings::shared();
    return settings.boolValue(powerModeUIFlagKey, false);
}

QVariantList ContentViewModel::visiblePages() const
{
    QVariantList pages;
    for (ViewType page : ViewTypes::visibleViewTypes(powerModeUIFlag()))
        pages.append(QVariantMap{{QStringLiteral("title"), ViewTypes::rawValue(page)},
                                  {QStringLiteral("icon"), ViewTypes::icon(page)}});
    return pages;
}

QObject *ContentViewModel::settingsObject() const
{
    return m_settings ? m_settings : &platform::Settings::shared();
}

void ContentViewModel::setSettingsObject(QObject *settings)
{
    if (auto *typed = qobject_cast<platform::Settings *>(settings))
        setSettings(*typed);
}

void ContentViewModel::setSettings(platform::Settings &settings)
{
    if (m_settings == &settings && m_settingsConnection)
        return;
    disconnect(m_settingsConnection);
    m_settings = &settings;
    m_settingsConnection = connect(m_settings, &platform::Settings::keyChanged, this, [this](const QString &key) {
        if (key == powerModeUIFlagKey)
            emit visiblePagesChanged();
    });
    emit visiblePagesChanged();
}

void ContentViewModel::setSelectedView(ViewType page)
{
    if (page == m_selectedView)
        return;
    m_selectedView = page;
    emit currentPageChanged(currentPage());
}

void ContentViewModel::setCurrentPage(const QString &page)
{
    if (const auto view = ViewTypes::fromRawValue(page))
        setSelectedView(*view);
}

void ContentViewModel::setHoveredPage(const QString &page)
{
    const std::optional<ViewType> view = ViewTypes::fromRawValue(page);
    if (view == m_hoveredView)
        return;
    m_hoveredView = view;
    emit hoveredPageChanged();
}

void ContentViewModel::markLoaded()
{
    if (m_hasLoadedData)
        return;
    m_hasLoadedData = true;
    emit hasLoadedDataChanged();
    emit setupInputsChanged();
}

bool ContentViewModel::hasTranscriptionModel() const
{
    return m_whisperState && !m_whisperState->property("currentTranscriptionModelName").toString().isEmpty();
}

bool ContentViewModel::hasHotkey() const
{
    // HotkeyOption::none is the first value of the enumeration.
    return m_hotkeyManager && m_hotkeyManager->property("selectedHotkey1").toInt() != 0;
}

platform::SystemPermissions &ContentViewModel::permissions() const
{
    return m_permissions ? *m_permissions : platform::SystemPermissions::shared();
}

bool ContentViewModel::isSetupComplete() const
{
    // In this order; the first condition that fails ends the test.
    return m_hasLoadedData && hasTranscriptionModel() && hasHotkey() && permissions().isAccessibilityTrusted() &&
           permissions().isScreenCaptureAllowed();
}

QVariantList ContentViewModel::setupSteps() const
{
    const auto step = [](const char *title, bool done, const char *destination) {
        return QVariantMap{{QStringLiteral("title"), QString::fromLatin1(title)},
                            {QStringLiteral("done"), done},
                             {QStringLiteral("destination"), QString::fromLatin1(destination)}};
    };
    return {step("Choose a transcription model", hasTranscriptionModel(), "AI Models"),
            step("Set a dictation shortcut", hasHotkey(), "Settings"),
            step("Allow pasting at the cursor", permissions().isAccessibilityTrusted(), "Permissions"),
            step("Allow reading the screen for context", permissions().isScreenCaptureAllowed(), "Permissions")};
}

void ContentViewModel::requestNavigation(const QString &destination)
{
    m_center->post(QStringLiteral("navigateToDestination"), nullptr, {{QStringLiteral("destination"), destination}});
}

void ContentViewModel::watch(QObject *object, const char *property)
{
    if (!object)
        return;
    const QMetaObject *meta = object->metaObject();
    const int index = meta->indexOfProperty(property);
    if (index < 0 || !meta->property(index).hasNotifySignal())
        return;
    const int slot = metaObject()->indexOfSlot("onSetupInputChanged()");
    connect(object, meta->property(index).notifySignal(), this, metaObject()->method(slot));
}

void ContentViewModel::setWhisperState(QObject *whisperState)
{
    if (whisperState == m_whisperState)
        return;
    if (m_whisperState)
        disconnect(m_whisperState, nullptr, this, nullptr);
    m_whisperState = whisperState;
    watch(whisperState, "currentTranscriptionModelName");
    emit setupInputsChanged();
}

void ContentViewModel::setHotkeyManager(QObject *hotkeyManager)
{
    if (hotkeyManager == m_hotkeyManager)
        return;
    if (m_hotkeyManager)
        disconnect(m_hotkeyManager, nullptr, this, nullptr);
    m_hotkeyManager = hotkeyManager;
    watch(hotkeyManager, "selectedHotkey1");
    emit setupInputsChanged();
}

void ContentViewModel::setNotificationCenter(QObject *center)
{
    auto *typed = qobject_cast<platform::NotificationCenter *>(center);
    if (!typed || typed == m_center)
        return;
    const bool wasActive = m_active;
    setActive(false);
    m_center = typed;
    setActive(wasActive);
}

void ContentViewModel::setHost(QQuickItem *host)
{
    if (host == m_host)
        return;
    if (m_host)
        disconnect(m_host, nullptr, this, nullptr);
    m_host = host;
    if (m_host) {
        connect(m_host, &QQuickItem::windowChanged, this, [this] { followHost(); });
        connect(m_host, &QQuickItem::visibleChanged, this, [this] { followHost(); });
        connect(m_host, &QObject::destroyed, this, [this] { followHost(); });
    }
    followHost();
    emit hostChanged();
}

void ContentViewModel::followHost()
{
    QQuickWindow *window = m_host ? m_host->window() : nullptr;
    if (window != m_window) {
        if (m_window)
            disconnect(m_window, nullptr, this, nullptr);
        m_window = window;
        if (m_window)
            connect(m_window, &QWindow::visibleChanged, this, [this] { followHost(); });
    }
    setActive(m_host && m_host->isVisible() && m_window && m_window->isVisible());
}

void ContentViewModel::handleNavigation(const QVariantMap &userInfo)
{
    const auto entry = userInfo.constFind(QStringLiteral("destination"));
    if (entry == userInfo.constEnd() || entry->typeId() != QMetaType::QString)
        return;
    if (const auto page = ViewTypes::navigationTarget(entry->toString()))
        setSelectedView(*page);
}

void ContentViewModel::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active) {
        markLoaded();
        m_token = m_center->addObserver(QStringLiteral("navigateToDestination"), this,
                                                       [this](const platform::Notification &notification) {
                                                           handleNavigation(notification.userInfo);
                                                       });
    } else if (m_token) {
        m_center->removeObserver(m_token);
        m_token = 0;
    }
    emit activeChanged(active);
}

} // namespace talvoro
