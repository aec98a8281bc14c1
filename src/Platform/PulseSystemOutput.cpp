/*
 * Reads and sets the mute of the default PulseAudio output, and keeps a small JSON record on disk
 * so that a mute outlives neither this run nor a killed one for good. Each public call takes the
 * command mutex, gives back what an earlier run left muted, and only then talks to the server
 * under a PulseContext::Locker. Requests are answered through callbacks that fill a query on the
 * caller's stack. A mute goes to disk first and to the server second, and the record goes away
 * once the output is unmuted.
 */
#include "Platform/AtomicFile.h"
#include "Platform/DataFolder.h"
#include "Platform/Log.h"
#include "Platform/PulseContext.h"
#include "Platform/SystemOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <pulse/pulseaudio.h>

namespace talvoro::platform {

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("SystemOutput"));
    return logger;
}

// The record of the outputs we muted: {"mutedSinks": ["name", …]}. It is a few names long; a
// larger file is not ours.
constexpr qint64 maximumRecordBytes = 64 * 1024;
const QString mutedSinksField = QStringLiteral("mutedSinks");

// The answer to one sink request. The pulse pointer must be set before the request is sent,
// because onSinkInfo signals through it; found stays false when the server knows no such sink.
struct SinkQuery {
    PulseContext *pulse = nullptr;
    bool found = false;
    bool muted = false;
    QByteArray name;
};

// PulseAudio calls this once for each matching sink with eol 0, then once more without info: eol
// is positive at the end of the list and negative on failure. Testing for non-zero therefore wakes
// the waiting caller in both cases.
void onSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *userdata)
{
    auto *query = static_cast<SinkQuery *>(userdata);
    if (info && !query->found) {
        query->found = true;
        query->muted = info->mute != 0;
        // A deep copy, since PulseAudio owns the info and its strings only for the length of this
        // callback.
        query->name = QByteArray(info->name);
    }
    if (eol != 0)
        query->pulse->signal();
}

class PulseSystemOutput final : public SystemOutput {
public:
    PulseSystemOutput(std::shared_ptr<PulseContext> pulse, QString recordPath)
        : m_pulse(std::move(pulse)),
          m_recordPath(std::move(recordPath))
    {}

    // False also stands for "unknown": no connection, or no default output. Asking can change the
    // system too, as the first call may unmute an earlier run's leftovers.
    bool isMuted() override
    {
        std::lock_guard commands(m_commandMutex);
        restoreLeftoverOnce();
        PulseContext::Locker lock(*m_pulse);
        if (m_pulse->connectLocked() != 0)
            return false;
        SinkQuery query = defaultSinkLocked();
        return query.found && query.muted;
    }

    // An unmute goes to the output this object muted, not to the present default. If the headset
    // was muted and the speakers became the default since, setMuted(false) still unmutes the
    // headset. Only when no output is remembered does it act on the default one.
    bool setMuted(bool muted) override
    {
        std::lock_guard commands(m_commandMutex);
        restoreLeftoverOnce();
        QByteArray sink;
        {
            std::lock_guard guard(m_mutex);
            if (!muted && !m_mutedSink.isEmpty())
                sink = m_mutedSink;
        }
        if (sink.isEmpty()) {
            PulseContext::Locker lock(*m_pulse);
            if (m_pulse->connectLocked() != 0)
                return false;
            SinkQuery query = defaultSinkLocked();
            if (!query.found)
                return false;
            // The server's real name for the output, not the alias it was asked by: the default
            // may change before the unmute, and the record must still point at the same device.
            sink = query.name;
        }
        // Written down before the mute is made (and outside the sound server's lock, which its
        // event thread needs meanwhile): a run killed after it leaves the record.
        if (muted)
            writeRecord({QString::fromUtf8(sink)});
        bool ok = false;
        {
            // The lock was given up while the record was written, so the connection is checked
            // again before it is used.
            PulseContext::Locker lock(*m_pulse);
            ok = m_pulse->connectLocked() == 0 && setSinkMuteLocked(sink, muted);
        }
        // Four outcomes follow. A mute that worked remembers the sink and keeps the record; one
        // that failed has nothing to give back, so the record goes. An unmute that worked clears
        // both; one that failed keeps both, and the next setMuted(false) tries the same sink
        // again.
        if (ok) {
            std::lock_guard guard(m_mutex);
            m_mutedSink = muted ? sink : QByteArray();
        }
        // Kept while an unmute failed: the next run gives the output back.
        if (ok != muted)
            removeRecord();
        return ok;
    }

    LeftoverMute restoreLeftoverMute() override
    {
        std::lock_guard commands(m_commandMutex);
        return restoreLeftoverOnce();
    }

private:
    // Needs the server's lock. Both parts must hold: the wait has to end properly, and the server
    // has to report that it carried out the change.
    bool setSinkMuteLocked(const QByteArray &sink, bool muted)
    {
        PulseSuccessQuery result{m_pulse.get()};
        const int status = m_pulse->waitFor(pa_context_set_sink_mute_by_name(m_pulse->context(), sink.constData(),
                                                                             muted ? 1 : 0, onPulseSuccess, &result));
        return status == 0 && result.success;
    }

    // Inside m_commandMutex. Only the outputs of the record that are still muted are unmuted:
    // an output the user unmuted meanwhile, or muted again themselves, has been theirs since.
    LeftoverMute restoreLeftoverOnce()
    {
        LeftoverMute done;
        if (m_recordPath.isEmpty() || m_leftoverRestored)
            return done;
        const std::optional<QStringList> sinks = readRecord();
        if (!sinks) {
            // No record means nothing to give back, and that is final for this run: a record found
            // later is one this object wrote itself.
            m_leftoverRestored = true;
            return done;
        }
        {
            PulseContext::Locker lock(*m_pulse);
            // Without the sound server the record waits for a later call or run.
            if (m_pulse->connectLocked() != 0)
                return done;
            // Leaving this loop early keeps both the record and the flag as they were, so a later
            // call goes through the whole list again; outputs that are already unmuted are then
            // passed over.
            for (const QString &name : *sinks) {
                const QByteArray sink = name.toUtf8();
                auto query = pulseQuery<SinkQuery>(m_pulse.get());
                m_pulse->waitFor(
                    pa_context_get_sink_info_by_name(m_pulse->context(), sink.constData(), onSinkInfo, &query));
                if (!query.found)
                    done.gone.append(name);
                else if (!query.muted)
                    done.unmutedMeanwhile.append(name);
                else if (setSinkMuteLocked(sink, false))
                    done.unmuted.append(name);
                else
                    return done; // the record stays for another try
            }
        }
        // Set before the file is removed, so that a record that cannot be deleted is still not
        // applied twice in this run.
        m_leftoverRestored = true;
        removeRecord();
        if (!done.unmuted.isEmpty())
            log().warning(QStringLiteral("Unmuted the sound output that an earlier run left muted: %1")
                              .arg(done.unmuted.join(QStringLiteral(", "))));
        if (!done.unmutedMeanwhile.isEmpty() || !done.gone.isEmpty())
            log().info(QStringLiteral("An earlier run left outputs muted; unmuted since: %1; gone: %2")
                           .arg(done.unmutedMeanwhile.join(QStringLiteral(", ")), done.gone.join(QStringLiteral(", "))));
        return done;
    }

    // The outputs the record names; none when there is no record (an unreadable one is removed).
    std::optional<QStringList> readRecord()
    {
        const auto bytes = readRegularFile(m_recordPath, maximumRecordBytes);
        if (!bytes && bytes.error().kind == FileReadError::Kind::Missing)
            return std::nullopt;
        QStringList sinks;
        if (bytes) {
            // Malformed JSON, a missing field or a value of another type all turn into an empty
            // array here, and end in the branch below that removes a record without names.
            const QJsonArray names = QJsonDocument::fromJson(bytes.value()).object().value(mutedSinksField).toArray();
            for (const QJsonValue &name : names) {
                if (name.isString() && !name.toString().isEmpty())
                    sinks.append(name.toString());
            }
        } else {
            log().warning(QStringLiteral("The record of the muted outputs cannot be read: ") + bytes.error().message());
        }
        if (sinks.isEmpty()) {
            log().warning(QStringLiteral("The record of the muted outputs names none; it is removed"));
            removeRecord();
            return std::nullopt;
        }
        return sinks;
    }

    // A failure is logged and does not stop the mute; what is lost is the restoring after a kill.
    // The new record replaces the old one whole.
    void writeRecord(const QStringList &sinks)
    {
        if (m_recordPath.isEmpty())
            return;
        QDir().mkpath(QFileInfo(m_recordPath).absolutePath());
        const QJsonObject record{{mutedSinksField, QJsonArray::fromStringList(sinks)}};
        if (const auto failure = writeFileAtomically(m_recordPath, QJsonDocument(record).toJson(QJsonDocument::Compact),
                                                     /*ownerOnly=*/true, LinkPolicy::Refuse))
            log().warning(QStringLiteral("Could not write down the muted output (%1): a kill now would leave it muted")
                              .arg(*failure));
    }

    void removeRecord()
    {
        // Having no file is normal, for instance when unmuting an output this program never muted,
        // so existence is tested first to keep the log quiet.
        if (!m_recordPath.isEmpty() && QFile::exists(m_recordPath) && !QFile::remove(m_recordPath))
            log().warning(QStringLiteral("Could not remove the record of the muted outputs"));
    }

    // The caller holds the server's lock and is connected. The server resolves the alias at the
    // moment of the request, so two calls can name different outputs.
    SinkQuery defaultSinkLocked()
    {
        auto query = pulseQuery<SinkQuery>(m_pulse.get());
        m_pulse->waitFor(pa_context_get_sink_info_by_name(m_pulse->context(), "@DEFAULT_SINK@", onSinkInfo, &query));
        return query;
    }

    std::shared_ptr<PulseContext> m_pulse;
    const QString m_recordPath;
    // One command at a time: the leftover of an earlier run is given back before our own mute
    // is written down.
    std::mutex m_commandMutex;
    // Guarded by m_commandMutex. Without it, isMuted() after our own mute would take our record
    // for a leftover and unmute the output.
    bool m_leftoverRestored = false;
    // Guards m_mutedSink alone, and is released before the sound server's lock is taken, so the
    // two are never held together.
    std::mutex m_mutex;
    QByteArray m_mutedSink;
};

} // namespace

std::shared_ptr<SystemOutput> makePulseSystemOutput(std::shared_ptr<PulseContext> context, QString muteRecordPath)
{
    return std::make_shared<PulseSystemOutput>(std::move(context), std::move(muteRecordPath));
}

QString defaultMuteRecordPath()
{
    return applicationDataFolder() + QStringLiteral("/muted-outputs.json");
}

} // namespace talvoro::platform
