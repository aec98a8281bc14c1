/*
 * Asks for a file to save to with Qt's modal file dialog, and turns every way of not getting one
 * into an empty optional.
 */
#include "Platform/SavePanel.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace talvoro::platform {

namespace {

class FileDialogSavePanel final : public SavePanel {
public:
    std::optional<QString> run(const Request &request) override
    {
        // The file dialog is a widget: without a widget application there is none to show.
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return std::nullopt;
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The documents folder may be unset or not exist yet; the home folder stands in for it.
        if (folder.isEmpty() || !QDir(folder).exists())
            folder = QDir::homePath();
        // Folder and proposed name form one path, which opens the dialog in that folder with the
        // name filled in.
        QFileDialog dialog(nullptr, request.title, QDir(folder).filePath(request.proposedName), request.nameFilter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!request.defaultSuffix.isEmpty())
            dialog.setDefaultSuffix(request.defaultSuffix);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty() || files.first().isEmpty())
            return std::nullopt;
        return files.first();
    }
};

} // namespace

std::shared_ptr<SavePanel> makeFileDialogSavePanel()
{
    return std::make_shared<FileDialogSavePanel>();
}

// Made on the first call and shared from then on; initialization of the static is thread-safe.
SavePanel &SavePanel::shared()
{
    static const std::shared_ptr<SavePanel> panel = makeFileDialogSavePanel();
    return *panel;
}

} // namespace talvoro::platform
