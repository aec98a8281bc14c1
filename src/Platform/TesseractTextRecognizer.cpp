#include "Platform/WindowCapture.h"

#include <tesseract/baseapi.h>

#include <QStringList>

#include <memory>
#include <mutex>

namespace talvoro::platform {

namespace {

class TesseractTextRecognizer final : public TextRecognizer {
public:
    Expected<std::optional<QString>, QString> recognize(const QImage &image) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_api) {
            const QByteArray languages = qEnvironmentVariableIsEmpty("TALVORO_OCR_LANGUAGES")
                                             ? QByteArray("eng")
                                             : qgetenv("TALVORO_OCR_LANGUAGES");
            auto api = std::make_unique<tesseract::TessBaseAPI>();
            api->SetVariable("debug_file", "/dev/null");
            if (api->Init(nullptr, languages.constData(), tesseract::OEM_DEFAULT) != 0)
                return QStringLiteral("Text recognition is not available: the Tesseract data for \"%1\" is missing.")
                                          .arg(QString::fromLatin1(languages));
            m_api = std::move(api);
        }
        if (image.isNull())
            return std::optional<QString>();
        // Screen text is small: recognise at twice the size.
        const QImage gray =
            image.convertToFormat(QImage::Format_Grayscale8)
                .scaled(image.width() * 2, image.height() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_api->SetPageSegMode(tesseract::PSM_AUTO);
        m_api->SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
        m_api->SetSourceResolution(192);
        std::unique_ptr<char[]> text(m_api->GetUTF8Text());
        m_api->Clear();
        if (!text)
            return QStringLiteral("Text recognition failed.");
        QStringList lines;
        for (const QString &line : QString::fromUtf8(text.get()).split(QLatin1Char('\n'))) {
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty())
                lines.append(trimmed);
        }
        if (lines.isEmpty())
            return std::optional<QString>();
        return std::optional<QString>(lines.join(QLatin1Char('\n')));
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<tesseract::TessBaseAPI> m_api;
};

} // namespace

std::shared_ptr<TextRecognizer> makeTesseractTextRecognizer()
{
    return std::make_shared<TesseractTextRecognizer>();
}

} // namespace talvoro::platform
