#include "Platform/InstanceLock.h"

#include "Platform/AtomicFile.h"
#include "Platform/DataFolder.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvoro::platform {

namespace {

QString otherOwner(const struct stat &info)
{
    return QStringLiteral("belongs to another user (uid %1)").arg(qulonglong(info.st_uid));
}

} // namespace

InstanceLock::InstanceLock(QString folder)
    : m_folder(std::move(folder))
{}

InstanceLock::~InstanceLock()
{
    release();
}

QString InstanceLock::Refusal::message() const
{
    const QString what = kind == Kind::NotWritable ? QStringLiteral("Talvoro cannot lock it")
                                                   : QStringLiteral("it is not a lock file of Talvoro's");
    return QStringLiteral("%1 %2; %3. Remove it, then start Talvoro again.").arg(path, reason, what);
}

QString InstanceLock::filePath() const
{
    return QDir(m_folder).filePath(QLatin1String(fileName));
}

InstanceLock::Outcome InstanceLock::acquire()
{
    if (m_fd >= 0)
        return Outcome::Held;
    m_holder = 0;
    m_error.clear();
    m_refusal.reset();
    if (!makeOwnerOnlyFolder(m_folder)) {
        m_error = QStringLiteral("the folder %1 cannot be made").arg(m_folder);
        return Outcome::Unavailable;
    }
    const QByteArray path = QFile::encodeName(filePath());
    const auto refuse = [this](Refusal::Kind kind, QString reason) {
        m_refusal = Refusal{kind, filePath(), std::move(reason)};
        m_error = m_refusal->message();
        return Outcome::Refused;
    };
    int fd;
    do {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        struct stat there {};
        const bool seen = ::lstat(path.constData(), &there) == 0;
        if (seen && S_ISLNK(there.st_mode))
            return refuse(Refusal::Kind::SymbolicLink, QStringLiteral("is a symbolic link"));
        if (seen && S_ISDIR(there.st_mode))
            return refuse(Refusal::Kind::Folder, QStringLiteral("is a folder"));
        // Something is there that cannot be held: a start without the lock would share the folder.
        if (seen && !S_ISREG(there.st_mode))
            return refuse(Refusal::Kind::NotRegularFile, QStringLiteral("is ") + fileKindName(there.st_mode));
        if (seen && there.st_uid != ::geteuid())
            return refuse(Refusal::Kind::OtherOwner, otherOwner(there));
        if (seen)
            return refuse(Refusal::Kind::NotWritable, QStringLiteral("cannot be opened for writing: %1")
                                                          .arg(QString::fromLocal8Bit(std::strerror(error))));
        // Nothing there and none can be made (a read-only folder): no lock for anyone.
        m_error = QStringLiteral("%1 cannot be opened: %2").arg(filePath(), QString::fromLocal8Bit(std::strerror(error)));
        return Outcome::Unavailable;
    }
    struct stat info {};
    std::optional<Outcome> refused;
    if (::fstat(fd, &info) != 0) {
        m_error = QStringLiteral("%1 cannot be examined: %2").arg(filePath(), QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return Outcome::Unavailable;
    }
    if (!S_ISREG(info.st_mode))
        refused = refuse(Refusal::Kind::NotRegularFile, QStringLiteral("is ") + fileKindName(info.st_mode));
    else if (info.st_uid != ::geteuid())
        refused = refuse(Refusal::Kind::OtherOwner, otherOwner(info));
    else if (info.st_nlink != 1)
        refused = refuse(Refusal::Kind::HardLinked,
                         QStringLiteral("has %1 names (a hard link to another file)").arg(qulonglong(info.st_nlink)));
    if (refused) {
        ::close(fd);
        return *refused;
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            char text[32] = {};
            const ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
            if (length > 0)
                m_holder = std::max<qint64>(0, QByteArray(text, int(length)).trimmed().toLongLong());
            ::close(fd);
            return Outcome::HeldElsewhere;
        }
        ::close(fd);
        m_error = QStringLiteral("%1 cannot be locked: %2").arg(filePath(), QString::fromLocal8Bit(std::strerror(error)));
        return Outcome::Unavailable;
    }
    // The holder's id, for a second start to name; the lock does not depend on it.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
    m_fd = fd;
    return Outcome::Held;
}

void InstanceLock::release()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace talvoro::platform
