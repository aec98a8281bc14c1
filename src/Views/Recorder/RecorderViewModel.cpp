/*
 * Answers the recorder view's property reads and clicks from a status object, an enhancement
 * service and a Power Mode store, each of which may be null. Values are read from the source at
 * each call; only the two popover selections are kept here. Signals from a source are passed on as
 * this object's own, so that the view reads again. Clicks travel the other way, to the service and
 * the running dictation or to the store. The prompt mark follows the service, while the Power Mode
 * mark is set when its popover opens or a row is picked.
 */
#include "Views/Recorder/RecorderViewModel.h"

#include "Models/CustomPrompt.h"
#include "Models/PredefinedPrompts.h"
#include "Platform/OverlayWindow.h"
#include "Platform/Required.h"
#include "Dictation/DictationChoices.h"
#include "PowerMode/PowerModeManager.h"
#include "Services/AIEnhancementService.h"

#include <QWindow>

namespace talvoro {

namespace {

QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces);
}

// Reverses idText(). Text that is not a UUID parses to the null QUuid, which becomes nullopt here,
// so the row handlers can drop a malformed or empty id with one test.
std::optional<QUuid> idFromText(const QString &text)
{
    const QUuid id = QUuid::fromString(text);
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

} // namespace

// m_status and m_enhancement are filled from m_sources, not from the parameter, which has been
// moved from by then. This relies on m_sources being declared before them in the class.
RecorderViewModel::RecorderViewModel(Sources sources, QObject *parent)
    : QObject(parent),
      m_sources(std::move(sources)),
      m_status(m_sources.status),
      m_enhancement(m_sources.enhancement),
      m_popover(new RecorderPopoverController(platform::required(m_sources.clock, "RecorderViewModel: clock"), this))
{
    if (auto *status = m_sources.status) {
        connect(status, &RecorderStatus::recordingStateChanged, this, &RecorderViewModel::recordingStateChanged);
        connect(status, &RecorderStatus::audioMeterChanged, this, &RecorderViewModel::audioMeterChanged);
        connect(status, &RecorderStatus::panelVisibilityChanged, this, &RecorderViewModel::isVisibleChanged);
        connect(status, &RecorderStatus::clipboardMessageChanged, this, &RecorderViewModel::clipboardMessageChanged);
    }
    if (auto *service = m_sources.enhancement) {
        // One loop variable fits all three signals because they are members of the same class and
        // take no arguments. A signal with parameters has another type and needs a connect of its
        // own.
        for (auto signal : {&AIEnhancementService::isEnhancementEnabledChanged,
                            &AIEnhancementService::selectedPromptChanged, &AIEnhancementService::customPromptsChanged})
            connect(service, signal, this, &RecorderViewModel::enhancementServiceDidChange);
    }
    if (auto *store = m_sources.powerModes) {
        connect(store, &PowerModeManager::configurationsChanged, this, &RecorderViewModel::powerModesChanged);
        connect(store, &PowerModeManager::activeConfigurationChanged, this, &RecorderViewModel::powerModesChanged);
    }
    connect(m_popover, &RecorderPopoverController::activePopoverChanged, this, &RecorderViewModel::popoverDidChange);
}

RecorderViewModel::~RecorderViewModel() = default;

bool RecorderViewModel::isVisible() const
{
    // m_status is a QPointer, so the defaults for a null status also apply once the status object
    // has been destroyed.
    return m_status ? m_status->isPanelVisible() : true;
}

RecordingState RecorderViewModel::recordingState() const
{
    return m_status ? m_status->recordingState() : RecordingState::idle;
}

double RecorderViewModel::averagePower() const
{
    return m_status ? m_status->averagePower() : 0.0;
}

double RecorderViewModel::peakPower() const
{
    return m_status ? m_status->peakPower() : 0.0;
}

double RecorderViewModel::menuBarHeight() const
{
    if (!m_sources.isNotch)
        return -1;
    // Calling an empty std::function throws, so a missing screen function is tested for first and
    // treated like a screen that is not known.
    return RecorderMetrics::notchMenuBarHeight(m_sources.screen ? m_sources.screen() : std::nullopt);
}

double RecorderViewModel::notchWidth() const
{
    return RecorderMetrics::exactNotchWidth(m_sources.screen ? m_sources.screen() : std::nullopt);
}

bool RecorderViewModel::isEnhancementEnabled() const
{
    return m_enhancement && m_enhancement->isEnhancementEnabled();
}

// Gives nullopt without a service, without a selection, and also when the selected id matches none
// of the service's prompts, so callers never get a prompt that is no longer listed.
std::optional<CustomPrompt> RecorderViewModel::activePrompt() const
{
    if (!m_enhancement)
        return std::nullopt;
    const auto selected = m_enhancement->selectedPromptId();
    if (!selected)
        return std::nullopt;
    for (const auto &prompt : m_enhancement->allPrompts())
        if (prompt.id == *selected)
            return prompt;
    return std::nullopt;
}

QString RecorderViewModel::promptButtonIcon() const
{
    // The icon is looked for in three steps: the active prompt, then the predefined default prompt
    // if the service lists it, then the constant.
    if (const auto prompt = activePrompt())
        return rawValue(prompt->icon);
    if (m_enhancement)
        for (const auto &prompt : m_enhancement->allPrompts())
            if (prompt.id == PredefinedPrompts::defaultPromptId())
                return rawValue(prompt.icon);
    return defaultPromptIcon;
}

QList<views::PromptEntry> RecorderViewModel::prompts() const
{
    QList<views::PromptEntry> list;
    if (!m_enhancement)
        return list;
    for (const auto &prompt : m_enhancement->allPrompts())
        list.append({idText(prompt.id), prompt.title, rawValue(prompt.icon)});
    return list;
}

QString RecorderViewModel::selectedPromptId() const
{
    return m_selectedPrompt ? idText(*m_selectedPrompt) : QString();
}

bool RecorderViewModel::hasPowerModes() const
{
    return m_sources.powerModes && !m_sources.powerModes->enabledConfigurations().isEmpty();
}

QString RecorderViewModel::powerButtonIcon() const
{
    if (!hasPowerModes())
        return defaultPowerModeIcon;
    // hasPowerModes() has already ruled out a null store, so the pointer is used here without a
    // second test.
    const auto active = m_sources.powerModes->currentActiveConfiguration();
    return active ? active->emoji : defaultPowerModeIcon;
}

QList<PowerModeEntry> RecorderViewModel::powerModes() const
{
    QList<PowerModeEntry> list;
    if (!m_sources.powerModes)
        return list;
    for (const auto &config : m_sources.powerModes->configurations())
        if (config.isEnabled)
            list.append({idText(config.id), config.name, config.emoji});
    return list;
}

QString RecorderViewModel::selectedPowerModeId() const
{
    return m_selectedPowerMode ? idText(*m_selectedPowerMode) : QString();
}

void RecorderViewModel::promptButtonClicked()
{
    if (!m_enhancement)
        return;
    if (m_enhancement->isEnhancementEnabled()) {
        m_popover->togglePromptPopover();
        return;
    }
    // Reached only with enhancement off. This click just switches it on; the next one finds it on
    // and toggles the popover.
    m_enhancement->setEnhancementEnabled(true);
    if (m_sources.dictation)
        m_sources.dictation->setEnhancementEnabled(true);
}

void RecorderViewModel::powerButtonClicked()
{
    if (!hasPowerModes())
        return;
    m_popover->togglePowerPopover();
}

void RecorderViewModel::setEnhancementEnabled(bool enabled)
{
    if (!m_enhancement)
        return;
    m_enhancement->setEnhancementEnabled(enabled);
    if (m_sources.dictation)
        m_sources.dictation->setEnhancementEnabled(enabled);
}

void RecorderViewModel::promptRowClicked(const QString &promptId)
{
    const auto id = idFromText(promptId);
    if (!m_enhancement || !id)
        return;
    // Signals the service emits during these calls can run enhancementServiceDidChange() before
    // this method ends. The mark is therefore set last, and the popover ends up showing the
    // clicked prompt.
    if (!m_enhancement->isEnhancementEnabled())
        m_enhancement->setEnhancementEnabled(true);
    m_enhancement->setActivePrompt(*id);
    if (m_sources.dictation)
        m_sources.dictation->setPrompt(*id);
    m_selectedPrompt = id;
    emit popoverSelectionChanged();
}

void RecorderViewModel::powerModeRowClicked(const QString &configurationId)
{
    const auto id = idFromText(configurationId);
    if (!m_sources.powerModes || !id)
        return;
    std::optional<PowerModeConfig> clicked;
    for (const auto &config : m_sources.powerModes->configurations())
        if (config.id == *id)
            clicked = config;
    // An id that matches no configuration changes neither the mark nor the store.
    if (!clicked)
        return;
    // Marked and announced before the store is called, so that a handler of the store's signals
    // already reads the new selectedPowerModeId().
    m_selectedPowerMode = id;
    emit popoverSelectionChanged();
    // The dictation applies the pick to itself.
    m_sources.powerModes->activateConfiguration(*id);
}

QPointF RecorderViewModel::popoverPosition(const QRectF &anchor, const QSizeF &size) const
{
    const auto screen = m_sources.screen ? m_sources.screen() : std::nullopt;
    // Without a screen the bounds are a square of 1048576 on each side from the origin, so
    // popoverTopLeft() still gets a non-empty area.
    const QRect area = screen ? screen->geometry : QRect(0, 0, 1 << 20, 1 << 20);
    return RecorderMetrics::popoverTopLeft(anchor, size, area);
}

// The outline starts at (0, 0) because it is in the window's own coordinates. The size is read at
// the time of the call, so a resized window needs another call.
void RecorderViewModel::shapePopover(QWindow *window, double radius) const
{
    if (window)
        platform::applyOverlayShape(window,
                                    RecorderMetrics::roundedRectPath(QRectF(QPointF(0, 0), window->size()), radius));
}

void RecorderViewModel::popoverDidChange()
{
    const ActivePopoverState now = m_popover->activePopover();
    // Only a real change of state goes on. Closing to none is recorded too, although it touches no
    // selection: otherwise opening the same popover twice in a row would look like no change and
    // keep an old mark.
    if (now == m_lastPopover)
        return;
    m_lastPopover = now;
    // A popover that comes on screen takes its selection from the service or the store.
    if (now == ActivePopoverState::enhancement) {
        const auto prompt = activePrompt();
        m_selectedPrompt = prompt ? std::optional<QUuid>(prompt->id) : std::nullopt;
        emit popoverSelectionChanged();
    } else if (now == ActivePopoverState::power) {
        const auto active = m_sources.powerModes ? m_sources.powerModes->activeConfiguration() : std::nullopt;
        m_selectedPowerMode = active ? std::optional<QUuid>(active->id) : std::nullopt;
        emit popoverSelectionChanged();
    }
}

void RecorderViewModel::enhancementServiceDidChange()
{
    // The mark is brought up to date first, so handlers of enhancementChanged read a
    // selectedPromptId() that agrees with the service.
    refreshSelectedPrompt();
    emit enhancementChanged();
}

void RecorderViewModel::refreshSelectedPrompt()
{
    const auto prompt = activePrompt();
    const auto id = prompt ? std::optional<QUuid>(prompt->id) : std::nullopt;
    // The service also signals changes that leave the active prompt alone, such as the enhancement
    // switch. Two empty optionals compare equal, so going from no prompt to no prompt emits
    // nothing either.
    if (id == m_selectedPrompt)
        return;
    m_selectedPrompt = id;
    emit popoverSelectionChanged();
}

} // namespace talvoro
