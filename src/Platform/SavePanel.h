#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace talvoro::platform {

// The modal "save as" dialog. run() returns the chosen file, or nothing when the user
// cancelled or the dialog gave no location.
class SavePanel {
public:
    struct Request {
        QString title;
        QString proposedName;  // with its extension, e.g. "hello-world.txt"
        QString nameFilter;    // e.g. "Plain Text (*.txt)"
        QString defaultSuffix; // added when the typed name has none, e.g. "txt"
    };

    virtual ~SavePanel() = default;
    virtual std::optional<QString> run(const Request &request) = 0;

    // The file dialog of the save buttons that QML makes itself (QML builds a type with no
    // arguments, so the application cannot hand them its panel; tests give the button's model
    // a panel of their own).
    static SavePanel &shared();
};

// The Qt file dialog, started in the user's documents folder.
std::shared_ptr<SavePanel> makeFileDialogSavePanel();

} // namespace talvoro::platform
