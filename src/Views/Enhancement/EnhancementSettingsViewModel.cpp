#include "Views/Enhancement/EnhancementSettingsViewModel.h"

#include "Services/AIEnhancementService.h"
#include "Views/Enhancement/APIKeyManagementViewModel.h"
#include "Views/Enhancement/PromptEditorModel.h"
#include "Views/Enhancement/ReorderablePromptGridModel.h"

namespace talvoro::views {

EnhancementSettingsViewModel::EnhancementSettingsViewModel(AIEnhancementService &enhancement, AIService &ai,
                                                           platform::Clock &clock, QObject *parent)
    : QObject(parent),
      m_enhancement(enhancement),
      m_panel(new APIKeyManagementViewModel(ai, this)),
      m_grid(new ReorderablePromptGridModel(clock, this))
{
    connect(&m_enhancement, &AIEnhancementService::changed, this, &EnhancementSettingsViewModel::switchesChanged);
    connect(&m_enhancement, &AIEnhancementService::isEnhancementEnabledChanged, this,
            &EnhancementSettingsViewModel::switchesChanged);
    connect(&m_enhancement, &AIEnhancementService::customPromptsChanged, this,
            &EnhancementSettingsViewModel::followPrompts);
    connect(&m_enhancement, &AIEnhancementService::selectedPromptChanged, this,
            &EnhancementSettingsViewModel::followPrompts);

    AIEnhancementService *service = &m_enhancement;
    m_grid->setOnPromptSelected([service](const CustomPrompt &prompt) { service->setActivePrompt(prompt); });
    m_grid->setOnEditPrompt([this](const CustomPrompt &prompt) { openEditSheet(prompt); });
    m_grid->setOnDeletePrompt([service](const CustomPrompt &prompt) { service->deletePrompt(prompt); });
    m_grid->setOnAddNewPrompt([this] { openAddSheet(); });
    m_grid->setOnReorder([service](const QList<CustomPrompt> &prompts) { service->setCustomPrompts(prompts); });
    followPrompts();
}

EnhancementSettingsViewModel::~EnhancementSettingsViewModel() = default;

bool EnhancementSettingsViewModel::isEnhancementEnabled() const
{
    return m_enhancement.isEnhancementEnabled();
}

void EnhancementSettingsViewModel::setEnhancementEnabled(bool enabled)
{
    m_enhancement.setEnhancementEnabled(enabled);
}

bool EnhancementSettingsViewModel::useClipboardContext() const
{
    return m_enhancement.useClipboardContext();
}

void EnhancementSettingsViewModel::setUseClipboardContext(bool use)
{
    m_enhancement.setUseClipboardContext(use);
}

bool EnhancementSettingsViewModel::useScreenCaptureContext() const
{
    return m_enhancement.useScreenCaptureContext();
}

void EnhancementSettingsViewModel::setUseScreenCaptureContext(bool use)
{
    m_enhancement.setUseScreenCaptureContext(use);
}

QString EnhancementSettingsViewModel::infoTipURL() const
{
    return QStringLiteral("https://www.youtube.com/@talvoro");
}

void EnhancementSettingsViewModel::followPrompts()
{
    m_grid->setPrompts(m_enhancement.customPrompts());
    m_grid->setSelectedPromptId(m_enhancement.selectedPromptId());
}

void EnhancementSettingsViewModel::openAddSheet()
{
    openSheet(std::nullopt);
}

void EnhancementSettingsViewModel::openEditSheet(const CustomPrompt &prompt)
{
    openSheet(prompt);
}

void EnhancementSettingsViewModel::openSheet(std::optional<CustomPrompt> edited)
{
    // A sheet covers the window: never two at once.
    if (m_editor)
        return;
    if (m_closedEditor) {
        m_closedEditor->deleteLater();
        m_closedEditor = nullptr;
    }
    m_isEditingPrompt = !edited.has_value();
    m_selectedPromptForEdit = edited;
    const PromptEditorMode mode = edited ? PromptEditorMode::edit(*edited) : PromptEditorMode::add();
    m_editor = new PromptEditorModel(m_enhancement, mode, this);
    connect(m_editor, &PromptEditorModel::dismissRequested, this, &EnhancementSettingsViewModel::closeSheet);
    emit sheetChanged();
}

void EnhancementSettingsViewModel::closeSheet()
{
    if (!m_editor)
        return;
    m_closedEditor = m_editor;
    m_editor = nullptr;
    m_isEditingPrompt = false;
    m_selectedPromptForEdit.reset();
    emit sheetChanged();
}

} // namespace talvoro::views
