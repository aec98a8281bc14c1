#include "Views/AppMenuBarSources.h"

#include "Views/AIModels/LanguageSelection.h"

#include "Models/TranscriptionModel.h"
#include "Platform/NotificationCenter.h"
#include "Platform/NotificationNames.h"
#include "Platform/PersistentStore.h"
#include "Platform/Settings.h"
#include "Services/AIService.h"
#include "Whisper/LastTranscriptionService.h"
#include "Whisper/WhisperPrompt.h"
#include "Whisper/WhisperState.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QUuid>


namespace talvoro {

namespace {
const QString enhancementKey = QStringLiteral("isAIEnhancementEnabled");
const QString selectedPromptKey = QStringLiteral("selectedPromptId");
const QString clipboardContextKey = QStringLiteral("useClipboardContext");
const QString screenContextKey = QStringLiteral("useScreenCaptureContext");
const QString providerKey = QStringLiteral("selectedAIProvider");
const QString defaultProvider = QStringLiteral("Gemini");

QStringList toStringList(const QVariant &value)
{
    if (value.canConvert<QStringList>())
        return value.toStringList();
    QStringList list;
    for (const QVariant &entry : value.toList())
        list.append(entry.toString());
    return list;
}

} // namespace

AppMenuBarSources::AppMenuBarSources(platform::Settings &settings, platform::NotificationCenter &center,
                                     WhisperState *whisperState, QObject *enhancementService, QObject *aiService,
                                     LastTranscriptionService *lastTranscription, QObject *parent)
    : MenuBarSources(parent),
      m_settings(settings),
      m_center(center),
      m_whisperState(whisperState),
      m_enhancement(enhancementService),
      m_aiService(aiService),
      m_lastTranscription(lastTranscription)
{
    observe(whisperState);
    if (whisperState) {
        connect(&whisperState->catalogue(), &TranscriptionModelCatalogue::usableModelsChanged, this,
                &MenuBarSources::changed);
        // Models added or removed on the AI Models page.
        connect(&whisperState->catalogue(), &TranscriptionModelCatalogue::allAvailableModelsChanged, this,
                &MenuBarSources::changed);
        connect(&whisperState->parakeetModels(), &ParakeetModelStore::modelsChanged, this,
                &MenuBarSources::changed);
        // The menu's language form: the dictation's own prompt follows a language chosen here.
        m_language = new views::LanguageSelection(settings, center, whisperState->catalogue(),
                                                  whisperState->whisperPrompt(), this);
        connect(m_language, &views::LanguageSelection::changed, this, &MenuBarSources::changed);
    }
    observe(enhancementService);
    observe(aiService);
    connect(&m_settings, &platform::Settings::keyChanged, this, &MenuBarSources::changed);
}

void AppMenuBarSources::observe(QObject *service)
{
    if (!service)
        return;
    const QMetaObject *meta = service->metaObject();
    const QMetaMethod changedSignal = QMetaMethod::fromSignal(&MenuBarSources::changed);
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.hasNotifySignal())
            connect(service, property.notifySignal(), this, changedSignal);
    }
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && method.parameterCount() == 0)
            connect(service, method, this, changedSignal);
    }
}

QVariant AppMenuBarSources::serviceValue(QObject *service, const char *property) const
{
    if (!service || service->metaObject()->indexOfProperty(property) < 0)
        return {};
    return service->property(property);
}

bool AppMenuBarSources::setServiceValue(QObject *service, const char *property, const QVariant &value)
{
    if (!service)
        return false;
    const int index = service->metaObject()->indexOfProperty(property);
    if (index < 0 || !service->metaObject()->property(index).isWritable())
        return false;
    return service->setProperty(property, value);
}

// ---- transcription model ---------------------------------------------------------------

namespace {
// The models that can run now; the chosen model is always offered, so the menu shows what is
// in force.
QList<TranscriptionModel> modelsThatCanRun(const TranscriptionModelCatalogue &catalogue)
{
    QList<TranscriptionModel> usable = catalogue.usableModels();
    if (const auto &current = catalogue.currentTranscriptionModel(); current && !usable.contains(*current))
        usable.prepend(*current);
    return usable;
}
} // namespace

QList<MenuChoice> AppMenuBarSources::usableModels() const
{
    QList<MenuChoice> models;
    if (!m_whisperState)
        return models;
    for (const TranscriptionModel &model : modelsThatCanRun(m_whisperState->catalogue()))
        models.append({model.id().toString(QUuid::WithoutBraces), model.displayName(), {}});
    return models;
}

std::optional<MenuChoice> AppMenuBarSources::currentTranscriptionModel() const
{
    if (!m_whisperState || !m_whisperState->catalogue().currentTranscriptionModel())
        return std::nullopt;
    const TranscriptionModel &model = *m_whisperState->catalogue().currentTranscriptionModel();
    return MenuChoice{model.id().toString(QUuid::WithoutBraces), model.displayName(), {}};
}

void AppMenuBarSources::setDefaultTranscriptionModel(const QString &id)
{
    if (!m_whisperState)
        return;
    for (const TranscriptionModel &model : m_whisperState->catalogue().allAvailableModels()) {
        if (model.id().toString(QUuid::WithoutBraces) == id) {
            m_whisperState->catalogue().setDefaultTranscriptionModel(model);
            return;
        }
    }
}

// ---- enhancement -----------------------------------------------------------------------

bool AppMenuBarSources::isEnhancementEnabled() const
{
    const QVariant value = serviceValue(m_enhancement, "isEnhancementEnabled");
    return value.isValid() ? value.toBool() : m_settings.boolValue(enhancementKey, false);
}

void AppMenuBarSources::setEnhancementEnabled(bool enabled)
{
    if (auto *service = qobject_cast<AIEnhancementService *>(m_enhancement.data())) {
        service->setEnhancementEnabled(enabled);
        return;
    }
    if (setServiceValue(m_enhancement, "isEnhancementEnabled", enabled))
        return;
    m_settings.setBool(enhancementKey, enabled);
    m_center.post(QString(platform::NotificationName::appSettingsDidChange));
    m_center.post(QString(platform::NotificationName::enhancementToggleChanged));
}

QList<MenuChoice> AppMenuBarSources::prompts() const
{
    QList<MenuChoice> choices;
    if (auto *service = qobject_cast<AIEnhancementService *>(m_enhancement.data())) {
        for (const CustomPrompt &prompt : service->allPrompts())
            choices.append({prompt.id.toString(QUuid::WithoutBraces), prompt.title, rawValue(prompt.icon)});
    }
    return choices;
}

std::optional<QString> AppMenuBarSources::selectedPromptId() const
{
    if (auto *service = qobject_cast<AIEnhancementService *>(m_enhancement.data())) {
        if (const auto id = service->selectedPromptId())
            return id->toString(QUuid::WithoutBraces);
        return std::nullopt;
    }
    const QString stored = m_settings.stringValue(selectedPromptKey);
    return stored.isEmpty() ? std::nullopt : std::optional<QString>(QUuid(stored).toString(QUuid::WithoutBraces));
}

void AppMenuBarSources::setActivePrompt(const QString &id)
{
    if (auto *service = qobject_cast<AIEnhancementService *>(m_enhancement.data()))
        service->setActivePrompt(QUuid(id));
}

bool AppMenuBarSources::useClipboardContext() const
{
    const QVariant value = serviceValue(m_enhancement, "useClipboardContext");
    return value.isValid() ? value.toBool() : m_settings.boolValue(clipboardContextKey, false);
}

void AppMenuBarSources::setUseClipboardContext(bool on)
{
    if (!setServiceValue(m_enhancement, "useClipboardContext", on))
        m_settings.setBool(clipboardContextKey, on);
}

bool AppMenuBarSources::useScreenCaptureContext() const
{
    const QVariant value = serviceValue(m_enhancement, "useScreenCaptureContext");
    return value.isValid() ? value.toBool() : m_settings.boolValue(screenContextKey, false);
}

void AppMenuBarSources::setUseScreenCaptureContext(bool on)
{
    if (setServiceValue(m_enhancement, "useScreenCaptureContext", on))
        return;
    m_settings.setBool(screenContextKey, on);
    m_center.post(QString(platform::NotificationName::appSettingsDidChange));
}

// ---- language-model provider -----------------------------------------------------------

QStringList AppMenuBarSources::connectedProviders() const
{
    return toStringList(serviceValue(m_aiService, "connectedProviders"));
}

QString AppMenuBarSources::selectedProvider() const
{
    const QVariant value = serviceValue(m_aiService, "selectedProvider");
    if (value.isValid() && !value.toString().isEmpty())
        return value.toString();
    return m_settings.stringValue(providerKey, defaultProvider);
}

void AppMenuBarSources::setSelectedProvider(const QString &provider)
{
    if (!setServiceValue(m_aiService, "selectedProvider", provider))
        m_settings.setString(providerKey, provider);
}

QStringList AppMenuBarSources::availableModels() const
{
    return toStringList(serviceValue(m_aiService, "availableModels"));
}

QString AppMenuBarSources::currentModel() const
{
    if (auto *service = qobject_cast<AIService *>(m_aiService.data()))
        return service->currentModel();
    return serviceValue(m_aiService, "currentModel").toString();
}

void AppMenuBarSources::selectModel(const QString &model)
{
    if (m_aiService && QMetaObject::invokeMethod(m_aiService, "selectModel", Q_ARG(QString, model)))
        return;
    m_settings.setString(selectedProvider() + QStringLiteral("SelectedModel"), model);
    m_center.post(QString(platform::NotificationName::appSettingsDidChange));
}

// ---- language --------------------------------------------------------------------------

LanguageMenuItem AppMenuBarSources::languageItem() const
{
    LanguageMenuItem item;
    if (!m_language || !m_whisperState)
        return item;
    switch (m_language->group()) {
    case views::LanguageSelection::Group::autodetected:
        item.kind = LanguageMenuItem::Kind::autodetected;
        return item;
    case views::LanguageSelection::Group::noModel:
    case views::LanguageSelection::Group::englishOnly:
        item.kind = LanguageMenuItem::Kind::englishOnly;
        return item;
    case views::LanguageSelection::Group::multilingual:
        break;
    }
    item.kind = LanguageMenuItem::Kind::choices;
    item.currentCode = m_language->selectedLanguage();
    item.currentTitle = m_language->currentLanguageDisplayName();
    const auto &current = m_whisperState->catalogue().currentTranscriptionModel();
    for (const auto &[code, name] :
         views::LanguageSelection::sortedLanguages(views::LanguageSelection::currentModelLanguages(current)))
        item.languages.append({code, name, {}});
    return item;
}

void AppMenuBarSources::selectLanguage(const QString &code)
{
    if (m_language)
        m_language->choose(code);
}

// ---- last transcription ----------------------------------------------------------------

void AppMenuBarSources::copyLastTranscription()
{
    if (m_lastTranscription)
        m_lastTranscription->copyLastTranscription();
}

void AppMenuBarSources::retryLastTranscription()
{
    if (m_lastTranscription)
        m_lastTranscription->retryLastTranscription();
}

} // namespace talvoro
