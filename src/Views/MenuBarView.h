#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;

namespace talvoro {

namespace platform {
class LoginItem;
}

// One row of a picker submenu.
struct MenuChoice {
    QString id;
    QString title;
    QString icon; // system image name; may be empty
};

// The language item: a disabled line, or a submenu of the current model's languages.
struct LanguageMenuItem {
    enum class Kind { autodetected, englishOnly, choices };
    Kind kind = Kind::englishOnly;
    QString currentTitle; // the chosen language's name (choices)
    QString currentCode;
    QList<MenuChoice> languages; // id = language code
};

// What the tray menu reads and changes of the dictation controller, the enhancement and the
// language-model services and the last-transcription actions. changed() is sent whenever
// any of it changes, and the menu is then built again.
class MenuBarSources : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QList<MenuChoice> usableModels() const = 0;
    virtual std::optional<MenuChoice> currentTranscriptionModel() const = 0;
    virtual void setDefaultTranscriptionModel(const QString &id) = 0;

    virtual bool isEnhancementEnabled() const = 0;
    virtual void setEnhancementEnabled(bool enabled) = 0;
    virtual QList<MenuChoice> prompts() const = 0;
    virtual std::optional<QString> selectedPromptId() const = 0;
    virtual void setActivePrompt(const QString &id) = 0;
    virtual bool useClipboardContext() const = 0;
    virtual void setUseClipboardContext(bool on) = 0;
    virtual bool useScreenCaptureContext() const = 0;
    virtual void setUseScreenCaptureContext(bool on) = 0;

    // Provider raw values ("Cerebras", "GROQ", ..., "ElevenLabs", "Deepgram", "Ollama", "Custom").
    virtual QStringList connectedProviders() const = 0;
    virtual QString selectedProvider() const = 0;
    virtual void setSelectedProvider(const QString &provider) = 0;
    virtual QStringList availableModels() const = 0;
    virtual QString currentModel() const = 0;
    virtual void selectModel(const QString &model) = 0;

    virtual LanguageMenuItem languageItem() const = 0;
    virtual void selectLanguage(const QString &code) = 0;

    virtual void retryLastTranscription() = 0;
    virtual void copyLastTranscription() = 0;

signals:
    void changed();
};

// What the tray menu needs of the application shell: the taskbar entry, the main window's
// pages and the update check. changed() is sent when the taskbar entry or the availability of
// the update check changes.
class MenuBarShell : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isMenuBarOnly() const = 0;
    virtual void toggleMenuBarOnly() = 0;
    // Opens the main window on the page with that title.
    virtual void openMainWindowAndNavigate(const QString &page) = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual void checkForUpdates() = 0;

signals:
    void changed();
};

// The tray item's menu: transcription model, enhancement with prompt, provider, model,
// language and context switches, the last-transcription actions, pages of the main window,
// the taskbar entry, start at login, updates, support and quit. Every choice goes straight
// to the object that owns it; the menu is built again from their current values whenever
// one of them changes and each time it opens.
class MenuBarView : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> openSupportEmail;
        std::function<void()> quit;
        // When set, the menu starts with "Open Talvoro": trays that open the menu on every
        // click leave no other way to the main window.
        std::function<void()> openMainWindow;
    };

    MenuBarView(MenuBarSources &sources, MenuBarShell &shell, platform::LoginItem &loginItem, Actions actions,
                QObject *parent = nullptr);
    ~MenuBarView() override;

    QMenu *menu() const { return m_menu.get(); }
    bool loginItemEnabled() const { return m_loginItemEnabled; }
    // The identity of the "Additional" submenu; it changes with every choice made there.
    QString additionalMenuIdentity() const;

    // Builds the menu from the current values (also done on every change and on opening).
    void rebuild();

    // Test access: the action reached by the given titles, one per menu level (submenus by
    // their title), or null.
    QAction *findAction(const QStringList &path) const;

private:
    QMenu *addPicker(QMenu &parent, const QString &title);
    void buildTranscriptionModelMenu(QMenu &menu);
    void buildPromptMenu(QMenu &menu, bool enabled);
    void buildProviderMenu(QMenu &menu, bool enabled);
    void buildModelMenu(QMenu &menu, bool enabled);
    void buildLanguageItem(QMenu &menu);
    void buildAdditionalMenu(QMenu &menu, bool enabled);
    void setLoginItemEnabled(bool enabled);
    void scheduleRebuild();
    bool isShowing() const;

    MenuBarSources &m_sources;
    MenuBarShell &m_shell;
    platform::LoginItem &m_loginItem;
    Actions m_actions;
    std::unique_ptr<QMenu> m_menu;
    bool m_loginItemEnabled = false;
    bool m_menuRefreshTrigger = false;
    bool m_rebuildPending = false;
};

} // namespace talvoro
