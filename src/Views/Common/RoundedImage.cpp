#include "Views/Common/RoundedImage.h"

#include <QImageReader>
#include <QPainter>
#include <QQuickWindow>

namespace talvoro::views {

namespace {

QString localPath(const QUrl &url)
{
    if (url.scheme() == u"qrc")
        return QLatin1Char(':') + url.path();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

RoundedImage::RoundedImage(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void RoundedImage::setSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    m_image = QImage();
    load();
    emit sourceChanged();
    update();
}

void RoundedImage::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    emit radiusChanged();
    update();
}

void RoundedImage::load()
{
    // Readable at all: the size comes later, from the item.
    const bool ready = !m_source.isEmpty() && QImageReader(localPath(m_source)).canRead();
    if (ready != m_ready) {
        m_ready = ready;
        emit readyChanged();
    }
}

void RoundedImage::paint(QPainter *painter)
{
    if (!m_ready)
        return;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels(qMax(1, qRound(width() * ratio)), qMax(1, qRound(height() * ratio)));
    QImageReader reader(localPath(m_source));
    const QSize natural = reader.size().isValid() ? reader.size() : pixels;
    const QSize fitted = natural.scaled(pixels, Qt::KeepAspectRatio);
    const QRectF frame(0, 0, pixels.width(), pixels.height());
    if (m_image.size() != pixels || m_imageRadius != m_radius * ratio) {
        reader.setScaledSize(fitted);
        const QImage picture = reader.read();
        if (picture.isNull())
            return;
        // The rounded frame drawn antialiased, then the picture only where the frame is.
        m_image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_image.fill(Qt::transparent);
        m_imageRadius = m_radius * ratio;
        QPainter canvas(&m_image);
        canvas.setRenderHint(QPainter::Antialiasing);
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(Qt::black);
        canvas.drawRoundedRect(frame, m_imageRadius, m_imageRadius);
        canvas.setCompositionMode(QPainter::CompositionMode_SourceIn);
        canvas.drawImage(QPointF((pixels.width() - fitted.width()) / 2.0, (pixels.height() - fitted.height()) / 2.0),
                         picture);
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), m_image);
}

} // namespace talvoro::views
