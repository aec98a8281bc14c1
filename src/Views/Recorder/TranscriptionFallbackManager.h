#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

namespace talvoro {

namespace platform {
class EditablePanel;
class EditablePanelFactory;
} // namespace platform

// What the fallback transcript view calls back (its `viewModel`): the transcript it starts
// with, and the copy, close and text-change actions of its creator.
class TranscriptionFallbackViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the fallback panel's manager")
    Q_PROPERTY(QString transcriptionText READ transcriptionText CONSTANT)
    Q_PROPERTY(bool reportsTextChanges READ reportsTextChanges CONSTANT)
public:
    TranscriptionFallbackViewModel(QString text, std::function<void()> onCopy, std::function<void()> onClose,
                                   std::function<void(const QString &)> onTextChange, QObject *parent = nullptr);

    QString transcriptionText() const { return m_text; }
    bool reportsTextChanges() const { return bool(m_onTextChange); }

    Q_INVOKABLE void copied();
    Q_INVOKABLE void closeRequested();
    Q_INVOKABLE void textChanged(const QString &text);

private:
    QString m_text;
    std::function<void()> m_onCopy, m_onClose;
    std::function<void(const QString &)> m_onTextChange;
};

// Shows one transcript in a small editable floating panel near the bottom of the screen; the
// user may correct it and copy it. The window in front keeps the keyboard until the user
// clicks into the panel. Copying, Ctrl+W or clicking elsewhere after that dismisses the panel;
// the panel follows the text's size as it is edited.
class TranscriptionFallbackManager : public QObject {
    Q_OBJECT
public:
    explicit TranscriptionFallbackManager(platform::EditablePanelFactory &factory, QObject *parent = nullptr);
    ~TranscriptionFallbackManager() override;

    // Dismisses any panel on screen, then shows a new one with the text.
    void showFallback(const QString &text);
    // Fades the panel out and closes it; nothing when no panel is on screen.
    void dismiss();

    bool isShowing() const { return m_fallbackWindow != nullptr; }
    platform::EditablePanel *panel() const { return m_fallbackWindow.get(); }
    // Panels still fading out after a dismissal.
    int closingPanelCount() const { return int(m_closing.size()); }
    bool hasWindowObserver() const { return bool(m_windowObserver); }

    // The panel size (points) for a text: laid out at 14 points in a 352-point column, plus
    // 48 × 56 around it, within 280–400 × 80–300.
    static QSize calculateOptimalSize(const QString &text);

private:
    void resizeWindow(const QString &text);
    std::unique_ptr<platform::EditablePanel> createFallbackPanel(QSize size, QObject *viewModel);

    platform::EditablePanelFactory &m_factory;
    std::unique_ptr<platform::EditablePanel> m_fallbackWindow;
    std::unique_ptr<TranscriptionFallbackViewModel> m_viewModel;
    QMetaObject::Connection m_windowObserver;
    std::vector<std::pair<std::unique_ptr<platform::EditablePanel>, std::unique_ptr<TranscriptionFallbackViewModel>>>
        m_closing;
};

} // namespace talvoro
