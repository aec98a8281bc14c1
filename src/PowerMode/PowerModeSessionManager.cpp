/*
 * Puts the settings kept in a leftover session record back into the live settings, once, and then
 * removes the record. The constructor looks for a record and queues the recovery on the event
 * loop; configure() queues it again when the target settings arrive. The queued call goes ahead
 * when both a waiting record and a target exist, then runs restoreRecord(), which reads the
 * record, restores its values and deletes it. The functions at the top turn the record into JSON
 * and back, and damage found there ends in a printed line instead of a restore.
 */
#include "PowerMode/PowerModeSessionManager.h"
#include "Models/SettingsSchema.h"

#include "Platform/NotificationCenter.h"
#include "Platform/NotificationNames.h"
#include "Platform/Settings.h"
#include "PowerMode/PowerModeSettingsAccess.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QPointer>
#include <QTimeZone>

#include <cstdio>

namespace talvoro {

namespace {


// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr double referenceDateOffset = 978307200.0;
// The times a record may hold, in milliseconds since 1970: from 0001-01-01T00:00:00Z to
// 9999-12-31T23:59:59.999Z, the dates the program reads and writes.
constexpr double earliestRecordTime = -62135596800000.0;
// Both limits are whole numbers below 2^53 in size, so a double holds them exactly.
constexpr double latestRecordTime = 253402300799999.0;

} // namespace

// ---- records ------------------------------------------------------------------------------

QJsonObject ApplicationState::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("isEnhancementEnabled"), isEnhancementEnabled);
    object.insert(QStringLiteral("useScreenCaptureContext"), useScreenCaptureContext);
    putOptional(object, QStringLiteral("selectedPromptId"), selectedPromptId);
    putOptional(object, QStringLiteral("selectedAIProvider"), selectedAIProvider);
    putOptional(object, QStringLiteral("selectedAIModel"), selectedAIModel);
    putOptional(object, QStringLiteral("selectedLanguage"), selectedLanguage);
    putOptional(object, QStringLiteral("transcriptionModelName"), transcriptionModelName);
    return object;
}

DecodeResult<ApplicationState> ApplicationState::fromJson(const QJsonValue &value, const QString &codingPath)
{
    // The reader remembers a failure, so the fields are read in a row and failed() is asked once
    // at the end. The coding path tells it where this object sits inside the record.
    JsonObjectReader reader(value, codingPath);
    ApplicationState state;
    state.isEnhancementEnabled = reader.requiredBool(QStringLiteral("isEnhancementEnabled"));
    state.useScreenCaptureContext = reader.requiredBool(QStringLiteral("useScreenCaptureContext"));
    state.selectedPromptId = reader.optionalString(QStringLiteral("selectedPromptId"));
    state.selectedAIProvider = reader.optionalString(QStringLiteral("selectedAIProvider"));
    state.selectedAIModel = reader.optionalString(QStringLiteral("selectedAIModel"));
    state.selectedLanguage = reader.optionalString(QStringLiteral("selectedLanguage"));
    state.transcriptionModelName = reader.optionalString(QStringLiteral("transcriptionModelName"));
    if (reader.failed())
        return reader.error();
    return state;
}

QJsonObject PowerModeSession::toJson() const
{
    // The date's milliseconds become seconds and are moved to the 2001 reference: 1.5 seconds
    // after it is 978307201500 ms, then 978307201.5, and is stored as 1.5. fromJson() adds the
    // same offset back.
    return {{QStringLiteral("id"), uuidJsonString(id)},
             {QStringLiteral("startTime"), double(startTime.toMSecsSinceEpoch()) / 1000.0 - referenceDateOffset},
              {QStringLiteral("originalState"), originalState.toJson()}};
}

DecodeResult<PowerModeSession> PowerModeSession::fromJson(const QJsonValue &value)
{
    JsonObjectReader reader(value, QString());
    PowerModeSession session;
    session.id = reader.requiredUuid(QStringLiteral("id"));
    const double seconds = reader.requiredDouble(QStringLiteral("startTime"));
    // Checked before it is made a whole number of milliseconds: a time no date holds (or not a
    // number at all) is damage, like any other value of the wrong form.
    const double milliseconds = (seconds + referenceDateOffset) * 1000.0;
    // The range test is written as a negated "inside" because comparisons with NaN are false; a
    // plain "below or above" test would let NaN through. It also keeps the conversion to qint64
    // further down within range. An earlier reader failure skips it, so that error is the one
    // reported.
    if (!reader.failed() && !(milliseconds >= earliestRecordTime && milliseconds <= latestRecordTime))
        reader.fail(DecodingError::Kind::DataCorrupted, QStringLiteral("startTime"),
                    QStringLiteral("The value of \"startTime\" is not a time"));
    const QJsonValue state = reader.rawValue(QStringLiteral("originalState"));
    if (reader.failed())
        return reader.error();
    // A missing key and an explicit null are treated alike, since a session without its original
    // state has nothing to restore.
    if (state.isUndefined() || state.isNull())
        return DecodingError{DecodingError::Kind::KeyNotFound,
                             QStringLiteral("originalState"), QStringLiteral("No value for the key \"originalState\"")};
    auto original = ApplicationState::fromJson(state, QStringLiteral("originalState"));
    if (!original)
        return original.error();
    // The cast drops any fraction of a millisecond.
    session.startTime = QDateTime::fromMSecsSinceEpoch(qint64(milliseconds), QTimeZone::utc());
    session.originalState = std::move(original).value();
    return session;
}

// ---- the manager ---------------------------------------------------------------------------

PowerModeSessionManager::PowerModeSessionManager(platform::Settings &settings, platform::NotificationCenter &center,
                                                 std::function<void(const QString &)> console, QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_center(center),
      m_console(std::move(console))
{
    // Only the presence of a value is tested here. An unreadable record also starts the recovery,
    // which then removes it.
    if (!m_settings.value(settings::powerModeActiveSession))
        return;
    print(QStringLiteral("Recovering abandoned Power Mode session."));
    m_recoveryWaiting = true;
    // Runs after the current main-thread work, so the dictation controller's configure call
    // made right after the manager's creation has set the references. Until they are set
    // (an event loop may run the queued call before that), the recovery waits for them.
    scheduleRecovery();
}

PowerModeSessionManager::~PowerModeSessionManager() = default;

void PowerModeSessionManager::configure(std::shared_ptr<PowerModeSettingsAccess> access)
{
    // A null target schedules nothing, and the record goes on waiting. A call queued here in
    // addition to the constructor's does no harm, because the first one to run clears
    // m_recoveryWaiting.
    m_access = std::move(access);
    if (m_access && m_recoveryWaiting)
        scheduleRecovery();
}

void PowerModeSessionManager::print(const QString &line) const
{
    // The console function gets the line without a line break and replaces standard output; it is
    // not written to both.
    if (m_console) {
        m_console(line);
        return;
    }
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fputs(bytes.constData(), stdout);
    std::fflush(stdout);
}

void PowerModeSessionManager::scheduleRecovery()
{
    // The lambdas can outlive the manager, in particular the one that runs when the coroutine
    // ends, so they hold a pointer that turns null when the manager is destroyed.
    QPointer<PowerModeSessionManager> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            // The conditions are tested when the call runs, not when it is queued, since the
            // target may have been set or cleared in between. Without a target the flag stays set,
            // and configure() tries again.
            if (!self || !self->m_recoveryWaiting || !self->m_access)
                return;
            // Cleared before the coroutine starts. If it suspends, a second queued call would
            // otherwise begin another restore of the same record.
            self->m_recoveryWaiting = false;
            QCoro::connect(self->restoreRecord(), self.data(), [self] {
                if (self)
                    emit self->recoveryFinished();
            });
        },
        Qt::QueuedConnection);
}

QCoro::Task<> PowerModeSessionManager::restoreRecord()
{
    // The local pointer keeps the target alive across the wait, even if configure() replaces
    // m_access meanwhile.
    std::shared_ptr<PowerModeSettingsAccess> access = m_access;
    if (const auto session = loadSession(); session && access)
        co_await m_tasks.guard(restoreState(access, session->originalState));
    // Only once the settings are back (an unreadable record goes as well: nothing is in it).
    settings::powerModeActiveSession.remove(m_settings);
}

// Both arguments are taken by value because the coroutine may suspend; its frame then owns them
// and does not depend on the caller's objects.
QCoro::Task<> PowerModeSessionManager::restoreState(std::shared_ptr<PowerModeSettingsAccess> access,
                                                    ApplicationState state)
{
    access->setEnhancementEnabled(state.isEnhancementEnabled);
    access->setUseScreenCaptureContext(state.useScreenCaptureContext);
    // The selection is always written: a record without a prompt leaves none selected.
    access->setSelectedPromptId(state.selectedPromptId ? uuidFromJsonString(*state.selectedPromptId) : std::nullopt);
    // A provider the program does not know is left out, but the recorded model is still written. A
    // missing provider or model leaves the current one in place, unlike prompt and language, which
    // are written even when absent.
    if (access->hasAIService()) {
        if (state.selectedAIProvider && access->isKnownProvider(*state.selectedAIProvider))
            access->setSelectedProvider(*state.selectedAIProvider);
        if (state.selectedAIModel)
            access->selectModel(*state.selectedAIModel);
    }
    // Recorded only when the user had set it: without it the user never chose a language.
    access->setSelectedLanguage(state.selectedLanguage);
    // This step comes last because it is the only one that waits: the other settings are already
    // back before the coroutine can suspend.
    if (access->hasTranscriptionModels() && state.transcriptionModelName)
        co_await m_tasks.guard(switchTranscriptionModel(access, *state.transcriptionModelName));
}

QCoro::Task<> PowerModeSessionManager::switchTranscriptionModel(std::shared_ptr<PowerModeSettingsAccess> access,
                                                                QString name)
{
    // The list is kept in a local variable because the iterator points into it until the model has
    // been set.
    const QList<TranscriptionModel> models = access->allAvailableModels();
    const auto it =
        std::find_if(models.cbegin(), models.cend(), [&](const TranscriptionModel &m) { return m.name() == name; });
    // A recorded model that is no longer available leaves the current choice alone.
    if (it == models.cend())
        co_return;
    // When the model is already the current one, stopping here avoids freeing loaded models for no
    // change.
    if (const auto current = access->currentTranscriptionModel(); current && current->name() == name)
        co_return;
    access->setDefaultTranscriptionModel(*it);
    co_await m_tasks.guard(access->cleanupModelResources());
}

std::optional<PowerModeSession> PowerModeSessionManager::loadSession() const
{
    const auto stored = m_settings.value(settings::powerModeActiveSession);
    if (!stored)
        return std::nullopt;
    const QByteArray bytes =
        stored->typeId() == QMetaType::QByteArray ? stored->toByteArray() : stored->toString().toUtf8();
    auto parsed = parseJson(bytes);
    // A parse error is wrapped in the same result type as a decoding error, so one branch below
    // reports both.
    DecodeResult<PowerModeSession> session =
        parsed ? PowerModeSession::fromJson(parsed.value()) : DecodeResult<PowerModeSession>(parsed.error());
    if (!session) {
        // The caller gets the same empty result as for no record at all; the printed line is what
        // tells the two apart. The record itself is not removed here.
        print(QStringLiteral("Error loading Power Mode session: ") + session.error().description());
        return std::nullopt;
    }
    return std::move(session).value();
}

} // namespace talvoro
