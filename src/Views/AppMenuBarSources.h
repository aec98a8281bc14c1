#pragma once

#include "Views/MenuBarView.h"

namespace talvoro {

class DictationChoices;
class EnhancementOptions;
class LanguageModelChoice;
class LastTranscriptionService;
class TranscriptionLanguage;
class TranscriptionModelCatalogue;

namespace views {
class LanguageSelection;
}

// The tray menu's view of the application's services, each through its typed interface: the
// dictation's model catalogue, the enhancement switches and prompts, the language-model
// choice and the actions on the newest record. Whatever is absent shows as off or empty, and
// its entries do nothing.
class AppMenuBarSources : public MenuBarSources {
    Q_OBJECT
public:
    struct Services {
        // The dictation's models; with it and the language's owner the menu has the language
        // item too.
        TranscriptionModelCatalogue *catalogue = nullptr;
        EnhancementOptions *enhancement = nullptr;
        LanguageModelChoice *languageModels = nullptr;
        // The copy and retry entries run the actions on the newest record.
        LastTranscriptionService *lastTranscription = nullptr;
        TranscriptionLanguage *language = nullptr;
        // The dictation in progress: a language chosen before its transcription begins reaches it.
        DictationChoices *dictation = nullptr;
    };

    explicit AppMenuBarSources(Services services, QObject *parent = nullptr);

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
    Services m_services;
    views::LanguageSelection *m_language = nullptr; // the menu's language form (a child)
};

} // namespace talvoro
