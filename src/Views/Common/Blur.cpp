#include "Views/Common/Blur.h"

#include <QtMath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace talvoro::views::blur {

int reach(qreal radius)
{
    return radius > 0 ? qCeil(radius) : 0;
}

QImage blurredAlpha(const QImage &image, qreal radius)
{
    const QImage source = image.convertToFormat(QImage::Format_Alpha8);
    const int width = source.width();
    const int height = source.height();
    const int half = reach(radius);
    if (half == 0 || width == 0 || height == 0)
        return source;

    const double deviation = (radius + 1) / 3.3333;
    std::vector<float> kernel(2 * half + 1);
    double sum = 0;
    for (int i = -half; i <= half; ++i)
        sum += kernel[i + half] = float(std::exp(-(i * i) / (2 * deviation * deviation)));
    for (float &weight : kernel)
        weight = float(weight / sum);

    // Rows, then columns; pixels beyond the edges are transparent.
    std::vector<float> rows(size_t(width) * height);
    std::vector<float> line(width);
    for (int y = 0; y < height; ++y) {
        const uchar *in = source.constScanLine(y);
        for (int x = 0; x < width; ++x)
            line[x] = in[x] / 255.0f;
        float *out = &rows[size_t(y) * width];
        for (int x = 0; x < width; ++x) {
            float value = 0;
            const int from = std::max(0, x - half);
            const int to = std::min(width - 1, x + half);
            for (int k = from; k <= to; ++k)
                value += line[k] * kernel[k - x + half];
            out[x] = value;
        }
    }
    QImage result(width, height, QImage::Format_Alpha8);
    for (int y = 0; y < height; ++y) {
        uchar *out = result.scanLine(y);
        const int from = std::max(0, y - half);
        const int to = std::min(height - 1, y + half);
        for (int x = 0; x < width; ++x) {
            float value = 0;
            for (int k = from; k <= to; ++k)
                value += rows[size_t(k) * width + x] * kernel[k - y + half];
            out[x] = uchar(std::clamp(qRound(value * 255.0f), 0, 255));
        }
    }
    return result;
}

QImage colorized(const QImage &alpha, const QColor &color, qreal spread)
{
    QImage result(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    const QColor rgb = color.toRgb();
    const float edge = float(1 - std::clamp(spread, 0.0, 0.999));
    for (int y = 0; y < alpha.height(); ++y) {
        const uchar *in = alpha.constScanLine(y);
        QRgb *out = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < alpha.width(); ++x) {
            float a = in[x] / 255.0f;
            if (spread > 0) {
                const float t = std::clamp(a / edge, 0.0f, 1.0f);
                a = t * t * (3 - 2 * t);
            }
            a *= float(rgb.alphaF());
            out[x] = qRgba(qRound(rgb.red() * a), qRound(rgb.green() * a), qRound(rgb.blue() * a), qRound(a * 255));
        }
    }
    return result;
}

} // namespace talvoro::views::blur
