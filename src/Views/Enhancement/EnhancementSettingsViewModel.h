#pragma once

#include "Models/CustomPrompt.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace talvoro {

class AIEnhancementService;
class AIService;

namespace platform {
class Clock;
}

namespace views {

class APIKeyManagementViewModel;
class PromptEditorModel;
class ReorderablePromptGridModel;

// The Enhancement page: the enhancement switch and the two context switches (written straight
// into the enhancement service, which stores them), the AI provider panel, the prompt grid
// (select, edit, delete, add, reorder) and the prompt editor sheet in its add or edit mode.
// The page's own state is which sheet is open; a new page starts with none.
class EnhancementSettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main content's view model makes one per shown page")
    Q_MOC_INCLUDE("Views/Enhancement/APIKeyManagementViewModel.h")
    Q_MOC_INCLUDE("Views/Enhancement/PromptEditorModel.h")
    Q_MOC_INCLUDE("Views/Enhancement/ReorderablePromptGridModel.h")
    Q_PROPERTY(bool isEnhancementEnabled READ isEnhancementEnabled WRITE setEnhancementEnabled NOTIFY switchesChanged)
    Q_PROPERTY(bool useClipboardContext READ useClipboardContext WRITE setUseClipboardContext NOTIFY switchesChanged)
    Q_PROPERTY(bool useScreenCaptureContext READ useScreenCaptureContext WRITE setUseScreenCaptureContext NOTIFY
                   switchesChanged)
    // The two context switches can be flipped only while enhancement is on.
    Q_PROPERTY(bool contextSwitchesEnabled READ contextSwitchesEnabled NOTIFY switchesChanged)
    Q_PROPERTY(talvoro::views::APIKeyManagementViewModel *providerPanel READ providerPanel CONSTANT)
    Q_PROPERTY(talvoro::views::ReorderablePromptGridModel *promptGrid READ promptGrid CONSTANT)
    // The open sheet's editor; null while no sheet is open.
    Q_PROPERTY(talvoro::views::PromptEditorModel *promptEditor READ promptEditor NOTIFY sheetChanged)
    Q_PROPERTY(bool isEditingPrompt READ isEditingPrompt NOTIFY sheetChanged)
    Q_PROPERTY(bool isEditSheetOpen READ isEditSheetOpen NOTIFY sheetChanged)
    Q_PROPERTY(QString infoTipURL READ infoTipURL CONSTANT)
public:
    EnhancementSettingsViewModel(AIEnhancementService &enhancement, AIService &ai, platform::Clock &clock,
                                 QObject *parent = nullptr);
    ~EnhancementSettingsViewModel() override;

    bool isEnhancementEnabled() const;
    void setEnhancementEnabled(bool enabled);
    bool useClipboardContext() const;
    void setUseClipboardContext(bool use);
    bool useScreenCaptureContext() const;
    void setUseScreenCaptureContext(bool use);
    bool contextSwitchesEnabled() const { return isEnhancementEnabled(); }

    APIKeyManagementViewModel *providerPanel() const { return m_panel; }
    ReorderablePromptGridModel *promptGrid() const { return m_grid; }
    PromptEditorModel *promptEditor() const { return m_editor; }
    // The add sheet is open.
    bool isEditingPrompt() const { return m_isEditingPrompt; }
    // The edit sheet is open; selectedPromptForEdit() is its prompt.
    bool isEditSheetOpen() const { return m_selectedPromptForEdit.has_value(); }
    const std::optional<CustomPrompt> &selectedPromptForEdit() const { return m_selectedPromptForEdit; }
    QString infoTipURL() const;

    // The sheets (the grid's add tile and Edit open them; the editor closes them).
    void openAddSheet();
    void openEditSheet(const CustomPrompt &prompt);

signals:
    void switchesChanged();
    void sheetChanged();

private:
    void openSheet(std::optional<CustomPrompt> edited);
    void closeSheet();
    void followPrompts();

    AIEnhancementService &m_enhancement;
    APIKeyManagementViewModel *m_panel = nullptr;
    ReorderablePromptGridModel *m_grid = nullptr;
    PromptEditorModel *m_editor = nullptr;
    // The editor of the sheet closed last, kept until the next one opens: its view may still
    // be going away.
    PromptEditorModel *m_closedEditor = nullptr;
    bool m_isEditingPrompt = false;
    std::optional<CustomPrompt> m_selectedPromptForEdit;
};

} // namespace views
} // namespace talvoro
