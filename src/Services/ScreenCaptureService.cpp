#include "Services/ScreenCaptureService.h"

#include <QCoroFuture>
#include <QMetaObject>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentRun>

namespace talvoro {

namespace {

// The first `limit` user-perceived characters, and whether the text is longer.
std::pair<QString, bool> preview(const QString &text, int limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (count < limit && finder.toNextBoundary() != -1)
        ++count;
    const qsizetype end = count < limit ? text.size() : finder.position();
    const bool longer = end < text.size();
    return {text.left(end), longer};
}

} // namespace

ScreenCaptureService::ScreenCaptureService(std::shared_ptr<platform::WindowCapture> capture,
                                           std::shared_ptr<platform::TextRecognizer> recognizer, QObject *parent)
    : QObject(parent),
      m_capture(capture ? std::move(capture) : platform::makeX11WindowCapture()),
      m_recognizer(recognizer ? std::move(recognizer) : platform::makeTesseractTextRecognizer())
{}

void ScreenCaptureService::dropRunningCapture()
{
    // A capture still under way belongs to the dictation that is over: dropped when it ends.
    ++m_generation;
}

QCoro::Task<std::optional<QString>> ScreenCaptureService::captureAndExtractText()
{
    // Each request is a new dictation's: a capture still under way for an earlier one is late.
    const quint64 generation = ++m_generation;
    if (m_isCapturing)
        co_return std::nullopt;
    m_isCapturing = true;
    emit isCapturingChanged();
    // Every way out queues the reset: a request arriving before it has run is refused.
    struct Reset {
        QPointer<ScreenCaptureService> service;
        ~Reset()
        {
            if (service)
                QMetaObject::invokeMethod(
                    service.data(),
                    [s = service] {
                        if (s) {
                            s->m_isCapturing = false;
                            emit s->isCapturingChanged();
                        }
                    },
                    Qt::QueuedConnection);
        }
    } reset{QPointer<ScreenCaptureService>(this)};

    const auto window = m_capture->frontWindow();
    if (!window) {
        m_logger.notice(QStringLiteral("📸 No active window found"));
        co_return std::nullopt;
    }
    m_logger.notice(QStringLiteral("📸 Capturing the front window"));
    m_logger.debug(QStringLiteral("📸 Capturing: %1 (%2)").arg(window->title, window->ownerName));
    QString context = QStringLiteral("Active Window: ") + window->title +
                                     QStringLiteral("\nApplication: ") + window->ownerName + QStringLiteral("\n");

    // The window may have gone away since the lookup: look again, as the capture does.
    std::optional<QImage> image;
    bool wholeScreen = false;
    if (const auto again = m_capture->frontWindow()) {
        std::shared_ptr<platform::WindowCapture> capture = m_capture;
        auto captured = co_await m_tasks.guard(capture->captureWindow(again->windowID));
        if (captured) {
            image = captured.value().image;
            wholeScreen = captured.value().wholeScreen;
        } else
            m_logger.notice(QStringLiteral("📸 Screen capture failed: ") + captured.error());
    }
    if (!image) {
        m_logger.notice(QStringLiteral("📸 Window capture failed"));
        co_return std::nullopt;
    }

    // Where the session tells no window's area, the text is the whole screen's: said so with it,
    // for the language model and for whoever reads the request on the dictation's record.
    if (wholeScreen)
        context += QStringLiteral("Captured Area: the whole screen, not only this window\n");
    const std::optional<QString> text = co_await m_tasks.guard(extractText(*image));
    if (text && !text->isEmpty()) {
        context += QStringLiteral("Window Content:\n") + *text;
        const auto [shown, longer] = preview(*text, 100);
        m_logger.notice(QStringLiteral("📸 Text extracted (%1 characters)").arg(text->size()));
        m_logger.debug(QStringLiteral("📸 Text extracted: ") + shown + (longer ? QStringLiteral("...") : QString()));
    } else {
        context += QStringLiteral("Window Content:\nNo text detected via OCR");
        m_logger.notice(QStringLiteral("📸 No text extracted from window"));
    }
    // Ended after its dictation (which went without it): not kept for the next one.
    if (generation != m_generation) {
        m_logger.notice(QStringLiteral("📸 The capture ended after its dictation; dropped"));
        co_return std::nullopt;
    }
    co_return context;
}

QCoro::Task<std::optional<QString>> ScreenCaptureService::extractText(QImage image)
{
    if (image.isNull())
        co_return std::nullopt;
    std::shared_ptr<platform::TextRecognizer> recognizer = m_recognizer;
    struct Outcome {
        std::optional<QString> text;
        std::optional<QString> error;
    };
    auto future = QtConcurrent::run([recognizer, image = std::move(image)] {
        auto result = recognizer->recognize(image);
        return result ? Outcome{result.value(), std::nullopt} : Outcome{std::nullopt, result.error()};
    });
    const Outcome outcome = co_await m_tasks.guard(future);
    if (outcome.error) {
        m_logger.notice(QStringLiteral("📸 Text recognition failed: ") + *outcome.error);
        co_return std::nullopt;
    }
    co_return outcome.text;
}

} // namespace talvoro
