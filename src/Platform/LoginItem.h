#pragma once

#include <QString>

#include <memory>

namespace talvoro::platform {

// Starting the application when the user logs in. On Linux this is an XDG autostart entry,
// "$XDG_CONFIG_HOME/autostart/com.tamsek.Talvoro.desktop". The entry may be the user's symbolic
// link to a regular file of their own: it is read through the link, registering replaces that
// file and keeps the link, and unregistering removes the entry's name (the link; the file it led
// to stays). A link to anything else is refused: the entry reads as absent and is not written.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual bool isRegistered() const = 0;
    // Registers (true) or unregisters (false); false when the entry could not be written or
    // removed.
    virtual bool setRegistered(bool registered) = 0;

};

// The autostart entry in the given folder (default: the user's autostart folder) that
// starts the given program (default: this program).
std::shared_ptr<LoginItem> makeAutostartLoginItem(QString folder = {}, QString program = {});

// Exec line quoting of the desktop entry format: the program path in double quotes with
// '"', '`', '$' and '\' escaped, and '%' doubled.
QString quotedDesktopExec(const QString &program);

// Counts the requests; the state is what was last asked for.
class FakeLoginItem : public LoginItem {
public:
    bool registered = false;
    int registerRequests = 0;
    int unregisterRequests = 0;

    bool isRegistered() const override { return registered; }
    bool setRegistered(bool on) override
    {
        ++(on ? registerRequests : unregisterRequests);
        registered = on;
        return true;
    }
};

} // namespace talvoro::platform
