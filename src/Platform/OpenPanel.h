#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace talvoro::platform {

// The modal "open" dialog for one existing file.
class OpenPanel {
public:
    struct Request {
        QString title;
        QString nameFilter; // e.g. "JSON (*.json)"
    };
    // The user's answer: cancelled, or confirmed with the chosen file (empty when the dialog
    // confirmed without one).
    struct Answer {
        bool confirmed = false;
        QString filePath;
    };

    virtual ~OpenPanel() = default;
    virtual Answer run(const Request &request) = 0;
};

// The Qt file dialog, started in the user's documents folder. Without a widget application
// it answers as cancelled.
std::unique_ptr<OpenPanel> makeFileDialogOpenPanel();

} // namespace talvoro::platform
