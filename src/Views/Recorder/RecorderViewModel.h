#pragma once

#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "Views/Common/ListEntries.h"
#include "Views/Recorder/RecorderMetrics.h"
#include "Views/Recorder/RecorderPopoverController.h"
#include "Dictation/RecordingState.h"

#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class QWindow;

namespace talvoro {

class AIEnhancementService;
class DictationChoices;
class PowerModeManager;
struct CustomPrompt;
struct PowerModeConfig;

// An enabled Power Mode of the recorder's popover; id is its UUID text.
struct PowerModeEntry {
    Q_GADGET
    QML_VALUE_TYPE(powerModeEntry)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString emoji MEMBER emoji)
public:
    QString id;
    QString name;
    QString emoji;
    bool operator==(const PowerModeEntry &) const = default;
};

// What the recorder views read of the dictation, the microphone level and the panel that hosts
// them. The window manager adapts its dictation controller, recorder and own visibility to it.
class RecorderStatus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~RecorderStatus() override = default;

    virtual RecordingState recordingState() const = 0;
    // The input level, 0...1.
    virtual double averagePower() const = 0;
    virtual double peakPower() const = 0;
    virtual bool isPanelVisible() const = 0;
    // The dictation's confirmation of its latest copy to the clipboard; empty for none.
    virtual QString clipboardMessage() const { return {}; }
    virtual bool isClipboardMessageFailure() const { return false; }

signals:
    void recordingStateChanged();
    void audioMeterChanged();
    void panelVisibilityChanged();
    void clipboardMessageChanged();
};

// What one recorder view (mini or notch) shows and does, for one show of the panel: the
// dictation state and the level meter, the prompt and Power Mode buttons and their popovers.
// The view reads; every change of a dictation setting goes to the enhancement service (and
// then to the dictation in progress) or to the Power Mode store.
class RecorderViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The recorder window manager builds one for each show of its panel")
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)
    Q_PROPERTY(int recordingState READ recordingStateValue NOTIFY recordingStateChanged)
    Q_PROPERTY(double averagePower READ averagePower NOTIFY audioMeterChanged)
    Q_PROPERTY(double peakPower READ peakPower NOTIFY audioMeterChanged)
    Q_PROPERTY(double menuBarHeight READ menuBarHeight NOTIFY screenChanged)
    Q_PROPERTY(double notchWidth READ notchWidth NOTIFY screenChanged)
    Q_PROPERTY(talvoro::RecorderPopoverController *popover READ popover CONSTANT)
    Q_PROPERTY(bool isEnhancementEnabled READ isEnhancementEnabled NOTIFY enhancementChanged)
    Q_PROPERTY(QString promptButtonIcon READ promptButtonIcon NOTIFY enhancementChanged)
    Q_PROPERTY(QList<talvoro::views::PromptEntry> prompts READ prompts NOTIFY enhancementChanged)
    Q_PROPERTY(QString selectedPromptId READ selectedPromptId NOTIFY popoverSelectionChanged)
    Q_PROPERTY(bool hasPowerModes READ hasPowerModes NOTIFY powerModesChanged)
    Q_PROPERTY(QString powerButtonIcon READ powerButtonIcon NOTIFY powerModesChanged)
    Q_PROPERTY(QList<talvoro::PowerModeEntry> powerModes READ powerModes NOTIFY powerModesChanged)
    Q_PROPERTY(QString selectedPowerModeId READ selectedPowerModeId NOTIFY popoverSelectionChanged)
    // The green confirmation of a copy to the clipboard (red when it failed); empty for none.
    Q_PROPERTY(QString clipboardMessage READ clipboardMessage NOTIFY clipboardMessageChanged)
    Q_PROPERTY(bool isClipboardMessageFailure READ isClipboardMessageFailure NOTIFY clipboardMessageChanged)
public:
    struct Sources {
        // Null: idle, silent and visible.
        RecorderStatus *status = nullptr;
        AIEnhancementService *enhancement = nullptr;
        // The dictation in progress, which takes the enhancement and prompt changes too.
        DictationChoices *dictation = nullptr;
        PowerModeManager *powerModes = nullptr;
        platform::Clock *clock = nullptr; // required
        // The screen for the notch measurements and the popover placement.
        std::function<std::optional<RecorderScreen>()> screen;
        bool isNotch = false;
    };

    static inline const QString defaultPromptIcon = QStringLiteral("checkmark.seal.fill");
    static inline const QString defaultPowerModeIcon = QString(QChar(0x2728)); // ✨

    explicit RecorderViewModel(Sources sources, QObject *parent = nullptr);
    ~RecorderViewModel() override;

    bool isVisible() const;
    RecordingState recordingState() const;
    int recordingStateValue() const { return int(recordingState()); }
    double averagePower() const;
    double peakPower() const;
    // The notch view's bar height; -1 for the mini view, which has none.
    double menuBarHeight() const;
    double notchWidth() const;
    RecorderPopoverController *popover() const { return m_popover; }

    bool isEnhancementEnabled() const;
    QString promptButtonIcon() const;
    // {id, title, icon} per prompt, in the service's order.
    QList<views::PromptEntry> prompts() const;
    QString selectedPromptId() const;

    bool hasPowerModes() const;
    QString powerButtonIcon() const;
    // {id, name, emoji} per enabled configuration, in the store's order.
    QList<PowerModeEntry> powerModes() const;
    QString selectedPowerModeId() const;

    QString clipboardMessage() const { return m_status ? m_status->clipboardMessage() : QString(); }
    bool isClipboardMessageFailure() const { return m_status && m_status->isClipboardMessageFailure(); }

    // The prompt button: with enhancement on it toggles its popover, with it off it switches
    // enhancement on and leaves the popover as it is.
    Q_INVOKABLE void promptButtonClicked();
    // The Power Mode button: toggles its popover (ignored without an enabled Power Mode).
    Q_INVOKABLE void powerButtonClicked();
    // The prompt popover's header switch.
    Q_INVOKABLE void setEnhancementEnabled(bool enabled);
    // A prompt row: enhancement on, that prompt active, and marked in the popover.
    Q_INVOKABLE void promptRowClicked(const QString &promptId);
    // A Power Mode row: that configuration active, marked, and a session begun with it.
    Q_INVOKABLE void powerModeRowClicked(const QString &configurationId);

    // Global top-left of a popover of this size for a button at this global rectangle.
    Q_INVOKABLE QPointF popoverPosition(const QRectF &anchor, const QSizeF &size) const;
    // Rounded outline of a popover window for the X shape mask.
    Q_INVOKABLE void shapePopover(QWindow *window, double radius) const;

signals:
    void isVisibleChanged();
    void recordingStateChanged();
    void audioMeterChanged();
    void screenChanged();
    void enhancementChanged();
    void powerModesChanged();
    void popoverSelectionChanged();
    void clipboardMessageChanged();

private:
    void enhancementServiceDidChange();
    std::optional<CustomPrompt> activePrompt() const;
    void popoverDidChange();
    void refreshSelectedPrompt();

    Sources m_sources;
    QPointer<RecorderStatus> m_status;
    QPointer<AIEnhancementService> m_enhancement;
    RecorderPopoverController *m_popover;
    ActivePopoverState m_lastPopover = ActivePopoverState::none;
    std::optional<QUuid> m_selectedPrompt;
    std::optional<QUuid> m_selectedPowerMode;
};

} // namespace talvoro
