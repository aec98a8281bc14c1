#pragma once

#include "Views/MenuBarView.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace talvoro {

namespace platform {
class ModelContext;
class NotificationCenter;
class Settings;
} // namespace platform

class LastTranscriptionService;
class WhisperState;

namespace views {
class LanguageSelection;
}

// The tray menu's view of the application's services. The enhancement and language-model
// services are read through their published properties ("isEnhancementEnabled",
// "useClipboardContext", "connectedProviders", "selectedProvider", "availableModels",
// "currentModel", ...) and invokables ("selectModel", "setActivePrompt"); whatever a service
// does not offer (or a service that is absent) falls back to the settings it is stored under.
class AppMenuBarSources : public MenuBarSources {
    Q_OBJECT
public:
    // The copy and retry entries run the actions on the newest record (none: they do nothing).
    AppMenuBarSources(platform::Settings &settings, platform::NotificationCenter &center, WhisperState *whisperState,
                      QObject *enhancementService, QObject *aiService, LastTranscriptionService *lastTranscription,
                      QObject *parent = nullptr);

    QList<MenuChoice> usableModels() const override;
    std::optional<MenuChoice> currentTranscriptionModel() const override;
    void setDefaultTranscriptionModel(const QString &id) override;

    bool isEnhancementEnabled() const override;
    void setEnhancementEnabled(bool enabled) override;
    QList<MenuChoice> prompts() const override;
    std::optional<QString> selectedPromptId() const override;
    void setActivePrompt(const QString &id) override;
    bool useClipboardContext() const override;
    void setUseClipboardContext(bool on) override;
    bool useScreenCaptureContext() const override;
    void setUseScreenCaptureContext(bool on) override;

    QStringList connectedProviders() const override;
    QString selectedProvider() const override;
    void setSelectedProvider(const QString &provider) override;
    QStringList availableModels() const override;
    QString currentModel() const override;
    void selectModel(const QString &model) override;

    LanguageMenuItem languageItem() const override;
    void selectLanguage(const QString &code) override;

    void retryLastTranscription() override;
    void copyLastTranscription() override;

private:
    void observe(QObject *service);
    QVariant serviceValue(QObject *service, const char *property) const;
    bool setServiceValue(QObject *service, const char *property, const QVariant &value);

    platform::Settings &m_settings;
    platform::NotificationCenter &m_center;
    QPointer<WhisperState> m_whisperState;
    views::LanguageSelection *m_language = nullptr; // the menu's language form (a child)
    QPointer<QObject> m_enhancement;
    QPointer<QObject> m_aiService;
    QPointer<LastTranscriptionService> m_lastTranscription;
};

} // namespace talvoro
