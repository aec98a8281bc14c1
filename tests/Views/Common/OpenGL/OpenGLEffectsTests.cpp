#include "Views/Common/EffectChecks.h"

// This program draws through OpenGL whatever the display offers: the choice of renderer
// keeps a graphics API the environment names, and this is set before main() runs.
namespace {
const bool openGLChosen = qputenv("QSG_RHI_BACKEND", "opengl");
} // namespace

TEST(EffectsOnOpenGL, DrawnAsUnderTheSoftwareRenderer)
{
    ASSERT_TRUE(openGLChosen);
    effectchecks::checkEffects(QSGRendererInterface::OpenGL, QStringLiteral("effects-opengl"));
}
