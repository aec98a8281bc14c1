#pragma once

#include "Platform/TaskScope.h"
#include "Platform/Log.h"
#include "Platform/WindowCapture.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace talvoro {

// The text of the window in front when a dictation starts: its title, its application and the
// text recognised in an image of it, as one block for the enhancement's system message. The
// text goes to whoever asked (the dictation keeps it); nothing is kept here. Recognition runs
// off the main thread. Window titles and recognised text go to the log only at the debug level.
class ScreenCaptureService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isCapturing READ isCapturing NOTIFY isCapturingChanged)
public:
    explicit ScreenCaptureService(std::shared_ptr<platform::WindowCapture> capture = {},
                                  std::shared_ptr<platform::TextRecognizer> recognizer = {}, QObject *parent = nullptr);

    bool isCapturing() const { return m_isCapturing; }
    // The dictation the capture under way is for is over: that capture gives nothing when it ends.
    void dropRunningCapture();

    // The context text ("Active Window: …\nApplication: …\nWindow Content:\n…", with a line
    // "Captured Area: …" before the content where the image is the whole screen's). Nothing
    // when a capture is running (or its reset has not run yet), no window is in front or no
    // image could be taken. Each call is a new dictation's: a capture that ends after a later
    // call, or after dropRunningCapture(), belonged to a dictation that is over and gives nothing.
    QCoro::Task<std::optional<QString>> captureAndExtractText();

signals:
    void isCapturingChanged();

private:
    QCoro::Task<std::optional<QString>> extractText(QImage image);

    std::shared_ptr<platform::WindowCapture> m_capture;
    std::shared_ptr<platform::TextRecognizer> m_recognizer;
    platform::Logger m_logger{QStringLiteral("aienhancement")};
    bool m_isCapturing = false;
    quint64 m_generation = 0; // counts the requests and the drops
    platform::TaskScope m_tasks;
};

} // namespace talvoro
