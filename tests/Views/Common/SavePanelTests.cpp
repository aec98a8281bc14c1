#include "Platform/Clock.h"
#include "Platform/SavePanel.h"
#include "Views/Common/AnimatedSaveButtonModel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

// The real file dialog: it proposes the generated name, and what the user confirms is written.
TEST(FileDialogSavePanel, ProposesTheNameAndSavesWhereTheUserConfirms)
{
    // The desktop's own dialog (a portal, GTK) could not be driven from here.
    const bool wasNative = !QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    QTemporaryDir dir;
    auto panel = talvoro::platform::makeFileDialogSavePanel();
    talvoro::platform::ManualClock clock;
    talvoro::views::AnimatedSaveButtonModel button(clock, *panel);
    button.setTextToSave(QStringLiteral("Meeting notes for Monday"));

    QString proposed, title;
    const QString target = dir.filePath(QStringLiteral("chosen.txt"));
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle();
        if (auto *edit = dialog->findChild<QLineEdit *>())
            proposed = edit->text();
        dialog->selectFile(target);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    button.saveAsText();
    EXPECT_EQ(title, QStringLiteral("Save Transcription"));
    EXPECT_EQ(proposed, QStringLiteral("meeting-notes-for-monday.txt"));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("Meeting notes for Monday"));
    EXPECT_TRUE(button.isSaved());

    // Cancelled: nothing written, nothing changes.
    clock.advance(std::chrono::milliseconds(2000));
    QTimer::singleShot(0, [] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    button.saveAsMarkdown();
    EXPECT_FALSE(button.isSaved());
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, !wasNative);
}
