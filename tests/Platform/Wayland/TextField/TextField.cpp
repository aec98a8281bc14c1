// A native Wayland window with a multi-line text field, for the Wayland session's tests: it
// takes the focus and writes its text to the file named on the command line at every change.
// With a second argument it shows that text instead, large, black on white (for the screen
// copy). With a third, that part of the text is selected and made the PRIMARY selection once
// the window has the keyboard, and the field takes typed and pasted text. Its application id is
// "org.talvoro.TestTextField".
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTextCursor>
#include <QTimer>
#include <QWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("org.talvoro.TestTextField"));
    if (argc < 2)
        return 2;
    const QString output = QString::fromLocal8Bit(argv[1]);
    QPlainTextEdit field;
    field.setWindowTitle(QStringLiteral("Talvoro test text field"));
    QObject::connect(&field, &QPlainTextEdit::textChanged, [&] {
        QSaveFile file(output);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(field.toPlainText().toUtf8());
            file.commit();
        }
    });
    if (argc > 2) {
        field.setPlainText(QString::fromUtf8(argv[2]));
        QFont font = field.font();
        font.setPixelSize(56);
        field.setFont(font);
        field.setStyleSheet(QStringLiteral("QPlainTextEdit { background: white; color: black; }"));
        field.setReadOnly(argc < 4);
    }
    if (argc > 3) {
        const QString selected = QString::fromUtf8(argv[3]);
        const int start = field.toPlainText().indexOf(selected);
        if (start < 0)
            return 2;
        QTextCursor cursor = field.textCursor();
        cursor.setPosition(start);
        cursor.setPosition(start + int(selected.size()), QTextCursor::KeepAnchor);
        field.setTextCursor(cursor);
        // The compositor takes a selection from the window that has the keyboard.
        QObject::connect(&app, &QGuiApplication::focusWindowChanged, &field, [&, selected](QWindow *window) {
            if (window)
                QTimer::singleShot(100, &field, [selected] {
                    QGuiApplication::clipboard()->setText(selected, QClipboard::Selection);
                });
        });
    }
    field.show();
    field.activateWindow();
    field.setFocus();
    return QApplication::exec();
}
