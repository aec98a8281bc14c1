#pragma once

#include "Platform/NotificationCenter.h"
#include "Views/ViewType.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace talvoro {

namespace platform {
class Settings;
class SystemPermissions;
} // namespace platform

// The main content's page list and selection. A new main content starts on the Dashboard.
// While active (its content on screen in a shown window) it turns to the page named by
// "navigateToDestination": only "Settings", "AI Models", "History", "Permissions",
// "Enhancement", "Transcribe Audio" and "Power Mode" are taken, any other text changes nothing.
class ContentViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // All ten page titles in sidebar order.
    Q_PROPERTY(QStringList pages READ pages CONSTANT)
    // The pages with a sidebar entry: {title, icon} maps; Power Mode only while "powerModeUIFlag" is on.
    Q_PROPERTY(QVariantList visiblePages READ visiblePages NOTIFY visiblePagesChanged)
    Q_PROPERTY(bool powerModeUIFlag READ powerModeUIFlag NOTIFY visiblePagesChanged)
    Q_PROPERTY(QString currentPage READ currentPage WRITE setCurrentPage NOTIFY currentPageChanged)
    // The page whose sidebar entry is under the pointer; empty for none.
    Q_PROPERTY(QString hoveredPage READ hoveredPage WRITE setHoveredPage NOTIFY hoveredPageChanged)
    Q_PROPERTY(bool hasLoadedData READ hasLoadedData NOTIFY hasLoadedDataChanged)
    // The Dashboard shows the metrics only while set-up is complete, else the checklist.
    Q_PROPERTY(bool isSetupComplete READ isSetupComplete NOTIFY setupInputsChanged)
    // The set-up steps one by one, for the checklist: [{title, done, destination}].
    Q_PROPERTY(QVariantList setupSteps READ setupSteps NOTIFY setupInputsChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // The content item: the model is active while that item is on screen in a shown window.
    Q_PROPERTY(QQuickItem *host READ host WRITE setHost NOTIFY hostChanged)
    // The centre whose "navigateToDestination" it follows (default: the process's own).
    Q_PROPERTY(QObject *notificationCenter READ notificationCenter WRITE setNotificationCenter)
    // The settings store of "powerModeUIFlag" (default: the process's own).
    Q_PROPERTY(QObject *settings READ settingsObject WRITE setSettingsObject)
    // The dictation controller (current model) and the hotkey manager (first hotkey); either
    // may be absent, which fails the set-up test.
    Q_PROPERTY(QObject *whisperState READ whisperState WRITE setWhisperState NOTIFY setupInputsChanged)
    Q_PROPERTY(QObject *hotkeyManager READ hotkeyManager WRITE setHotkeyManager NOTIFY setupInputsChanged)
public:
    static constexpr int minimumWidth = 940;
    static constexpr int minimumHeight = 730;
    static constexpr int sidebarWidth = 200;

    explicit ContentViewModel(QObject *parent = nullptr);
    ContentViewModel(platform::NotificationCenter &center, QObject *parent = nullptr);

    static const QStringList &pageTitles();

    QStringList pages() const { return pageTitles(); }
    QVariantList visiblePages() const;
    bool powerModeUIFlag() const;
    QString currentPage() const { return ViewTypes::rawValue(m_selectedView); }
    ViewType selectedView() const { return m_selectedView; }
    void setSelectedView(ViewType page);
    // Titles that name no page are ignored.
    void setCurrentPage(const QString &page);
    QString hoveredPage() const { return m_hoveredView ? ViewTypes::rawValue(*m_hoveredView) : QString(); }
    void setHoveredPage(const QString &page);
    bool hasLoadedData() const { return m_hasLoadedData; }
    // Called when the content is first shown.
    Q_INVOKABLE void markLoaded();
    bool isSetupComplete() const;
    QVariantList setupSteps() const;
    // Posts "navigateToDestination" with the title (the checklist's buttons).
    Q_INVOKABLE void requestNavigation(const QString &destination);
    bool active() const { return m_active; }
    void setActive(bool active);
    QQuickItem *host() const { return m_host; }
    QObject *notificationCenter() const { return m_center; }
    void setNotificationCenter(QObject *center);
    QObject *settingsObject() const;
    void setSettingsObject(QObject *settings);
    void setSettings(platform::Settings &settings);
    void setHost(QQuickItem *host);
    QObject *whisperState() const { return m_whisperState; }
    void setWhisperState(QObject *whisperState);
    QObject *hotkeyManager() const { return m_hotkeyManager; }
    void setHotkeyManager(QObject *hotkeyManager);
    void setPermissions(platform::SystemPermissions *permissions) { m_permissions = permissions; }

    // The navigation handler: one delivery of "navigateToDestination".
    void handleNavigation(const QVariantMap &userInfo);

signals:
    void currentPageChanged(const QString &page);
    void hoveredPageChanged();
    void visiblePagesChanged();
    void hasLoadedDataChanged();
    void setupInputsChanged();
    void activeChanged(bool active);
    void hostChanged();

private slots:
    void onSetupInputChanged() { emit setupInputsChanged(); }

private:
    platform::NotificationCenter *m_center;
    platform::Settings *m_settings = nullptr;
    platform::SystemPermissions *m_permissions = nullptr;
    platform::NotificationCenter::Token m_token = 0;
    ViewType m_selectedView = ViewType::metrics;
    std::optional<ViewType> m_hoveredView;
    bool m_hasLoadedData = false;
    bool m_active = false;
    QPointer<QQuickItem> m_host;
    QPointer<QQuickWindow> m_window;
    QPointer<QObject> m_whisperState;
    QPointer<QObject> m_hotkeyManager;
    QMetaObject::Connection m_settingsConnection;
    void followHost();
    bool hasTranscriptionModel() const;
    bool hasHotkey() const;
    platform::SystemPermissions &permissions() const;
    void watch(QObject *object, const char *property);
};

} // namespace talvoro
