/*
 * Asks for one existing file through a modal QFileDialog and returns either a default, unconfirmed
 * Answer or a confirmed one with the chosen path.
 */
#include "Platform/OpenPanel.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace talvoro::platform {

namespace {

class FileDialogOpenPanel final : public OpenPanel {
public:
    Answer run(const Request &request) override
    {
        // The file dialog is a widget: without a widget application there is none to show.
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return {};
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The documents location can be empty or name a directory that was never created; the home
        // directory then stands in.
        if (folder.isEmpty() || !QDir(folder).exists())
            folder = QDir::homePath();
        QFileDialog dialog(nullptr, request.title, folder, request.nameFilter);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setWindowModality(Qt::ApplicationModal);
        // exec() blocks in a nested event loop until the dialog closes, so timers and queued calls
        // still run meanwhile.
        if (dialog.exec() != QDialog::Accepted)
            return {};
        const QStringList files = dialog.selectedFiles();
        return {true, files.isEmpty() ? QString() : files.first()};
    }
};

} // namespace

std::unique_ptr<OpenPanel> makeFileDialogOpenPanel()
{
    return std::make_unique<FileDialogOpenPanel>();
}

} // namespace talvoro::platform
