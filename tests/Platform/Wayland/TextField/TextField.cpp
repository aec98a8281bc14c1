// A native Wayland window with a multi-line text field, for the Wayland session's tests: it
// takes the focus and writes its text to the file named on the command line at every change.
// With a second argument it shows that text instead, large, black on white (for the screen
// copy). With a third, the field takes typed and pasted text, and the first key typed selects
// that part of the text and makes it the PRIMARY selection. Its application id is
// "org.talvoro.TestTextField".
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTextCursor>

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
    // The compositor takes a selection only from a client its user has just given an input
    // event: the first key selects that part of the text, and is not typed.
    struct FirstKey final : QObject {
        QPlainTextEdit *field = nullptr;
        QString selected;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() != QEvent::KeyPress || selected.isEmpty())
                return false;
            const int start = int(field->toPlainText().indexOf(selected));
            if (start >= 0) {
                QTextCursor cursor = field->textCursor();
                cursor.setPosition(start);
                cursor.setPosition(start + int(selected.size()), QTextCursor::KeepAnchor);
                field->setTextCursor(cursor);
                QGuiApplication::clipboard()->setText(selected, QClipboard::Selection);
            }
            selected.clear();
            return true;
        }
    } firstKey;
    if (argc > 3) {
        firstKey.field = &field;
        firstKey.selected = QString::fromUtf8(argv[3]);
        field.installEventFilter(&firstKey);
    }
    field.show();
    field.activateWindow();
    field.setFocus();
    return QApplication::exec();
}
