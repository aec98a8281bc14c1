#include "Views/Common/EffectChecks.h"
#include "Platform/SceneGraphBackend.h"
#include "Views/Common/SoftShadow.h"

#include <QPainter>

using talvoro::views::SoftShadow;

TEST(Effects, DrawnAsTheDisplayDrawsWindows)
{
    // On the test X server (no direct rendering) that is the software renderer.
    using talvoro::platform::SceneGraphBackend;
    const bool software = talvoro::platform::chooseSceneGraphBackend(talvoro::platform::SystemGraphicsEnvironment())
                              .backend == SceneGraphBackend::Software;
    effectchecks::checkEffects(software ? QSGRendererInterface::Software : QSGRendererInterface::OpenGL,
                               QStringLiteral("effects-software"));
}

// The shadow image of a large shape holds its corners and a few pixels of each edge; laid
// out by its spans it must match the shadow drawn whole.
TEST(Effects, ShadowInNinePartsMatchesTheWholeShadow)
{
    struct Case {
        QSize shape;
        qreal corner;
        qreal blur;
        // Parts across and down: 3 where the image holds less than the shape.
        int columns;
        int rows;
    };
    for (const Case &c : {Case{{300, 200}, 16, 15, 3, 3}, Case{{120, 40}, 20, 6, 3, 1}, Case{{200, 200}, 100, 20, 1, 1},
                          Case{{90, 30}, 0, 3, 3, 3}, Case{{64, 64}, 8, 0, 3, 3}, Case{{20, 300}, 10, 12, 1, 3}}) {
        SCOPED_TRACE(QStringLiteral("%1x%2 r%3 blur %4")
                         .arg(c.shape.width()).arg(c.shape.height()).arg(c.corner).arg(c.blur).toStdString());
        const QColor color(20, 30, 40, 200);
        const SoftShadow::Layout parts = SoftShadow::layoutFor(c.shape, c.corner, c.blur);
        EXPECT_EQ(parts.columns.size(), c.columns);
        EXPECT_EQ(parts.rows.size(), c.rows);

        SoftShadow::Layout whole;
        whole.imageSize = c.shape + QSize(2 * qCeil(c.blur), 2 * qCeil(c.blur));
        whole.shapeSize = c.shape;
        const QImage expected = SoftShadow::shadowImage(whole, c.corner, c.blur, color);

        const QImage small = SoftShadow::shadowImage(parts, c.corner, c.blur, color);
        QImage assembled(expected.size(), QImage::Format_ARGB32_Premultiplied);
        assembled.fill(Qt::transparent);
        {
            QPainter painter(&assembled);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            for (const auto &row : parts.rows)
                for (const auto &column : parts.columns)
                    painter.drawImage(QRect(column.target, row.target, column.targetLength, row.targetLength), small,
                                      QRect(column.source, row.source, column.sourceLength, row.sourceLength));
        }
        int worst = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                worst = std::max(worst, std::abs(qAlpha(expected.pixel(x, y)) - qAlpha(assembled.pixel(x, y))));
        EXPECT_LE(worst, 2);
    }
}
