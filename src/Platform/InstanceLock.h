#pragma once

#include <QString>

#include <optional>

namespace talvoro::platform {

// A lock on the data folder, held by the running instance for the life of its process, so that
// two instances never share one data folder (its history store, recordings and models) even
// when they cannot reach each other to hand a start over (two desktop sessions, each with a
// session bus of its own). The lock is the kernel's (flock(2) on "talvoro.lock" in the
// folder): it goes with the process however the process ends, and a file left behind locks
// nothing. The file holds the holder's process id, for the message of a second start.
//
// Only a regular file of the user's own, with no other name, that this process can open for
// writing is taken for the lock: the file is opened without following a link and without
// blocking, and anything else at its name (a symbolic or hard link, a folder, a FIFO, a socket,
// a device, a file of ours that cannot be opened for writing) is refused, since writing the id
// into it would change another file, or no lock could be held and the start would run unlocked.
class InstanceLock {
public:
    enum class Outcome {
        Held,          // this process holds the lock
        HeldElsewhere, // another process holds it: this one must not use the folder
        Refused,       // what is at the lock file's name is no file of ours we can lock (refusal()): do not run
        Unavailable,   // nothing is there and no lock can be made (the folder cannot be made or takes
                       // no new file, the file system locks nothing): run without
    };

    // What is at the lock file's name instead of a file of ours.
    struct Refusal {
        enum class Kind { SymbolicLink, Folder, NotRegularFile, OtherOwner, HardLinked, NotWritable };
        Kind kind;
        QString path;
        QString reason; // "is a symbolic link", "has 2 names (a hard link)", "is a socket", ...
        // "<path> <reason>; …"
        QString message() const;
    };

    static constexpr const char *fileName = "talvoro.lock";

    explicit InstanceLock(QString folder);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Takes the lock without waiting; the folder is made (readable by its owner only) when missing.
    Outcome acquire();
    // Lets go of it (it also goes when this object does).
    void release();

    QString filePath() const;
    // The process id the holder wrote, after HeldElsewhere; 0 when it cannot be read.
    qint64 holderProcessId() const { return m_holder; }
    // Why the lock is Unavailable or Refused.
    const QString &errorText() const { return m_error; }
    // What was refused, after Refused.
    const std::optional<Refusal> &refusal() const { return m_refusal; }

private:
    QString m_folder;
    int m_fd = -1;
    qint64 m_holder = 0;
    QString m_error;
    std::optional<Refusal> m_refusal;
};

} // namespace talvoro::platform
