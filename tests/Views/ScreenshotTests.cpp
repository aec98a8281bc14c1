#include "MenuBarExtra.h"
#include "MenuBarManager.h"
#include "Platform/LoginItem.h"
#include "Platform/Settings.h"
#include "Platform/SystemPermissions.h"
#include "Support/MainContentWindow.h"
#include "UpdaterViewModel.h"
#include "Views/MenuBarView.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>

#include <csignal>

using namespace talvoro;

namespace {

QString fileNameFor(QString title)
{
    return title.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}

// Menu rows as the tray shows them, for the pictures.
class SampleSources : public MenuBarSources {
public:
    QList<MenuChoice> usableModels() const override
    {
        return {
            {"1", "Whisper Base (English)", {}}, {"2", "Parakeet V3", {}}, {"3", "Groq Whisper Large v3 Turbo", {}}};
    }
    std::optional<MenuChoice> currentTranscriptionModel() const override { return usableModels()[1]; }
    void setDefaultTranscriptionModel(const QString &) override {}
    bool isEnhancementEnabled() const override { return true; }
    void setEnhancementEnabled(bool) override {}
    QList<MenuChoice> prompts() const override
    {
        return {{"a", "Default", "checkmark.seal.fill"},
                {"b", "Email", "envelope.fill"},
                {"c", "Chat", "bubble.left.fill"}};
    }
    std::optional<QString> selectedPromptId() const override { return QStringLiteral("a"); }
    void setActivePrompt(const QString &) override {}
    bool useClipboardContext() const override { return true; }
    void setUseClipboardContext(bool) override {}
    bool useScreenCaptureContext() const override { return false; }
    void setUseScreenCaptureContext(bool) override {}
    QStringList connectedProviders() const override { return {"GROQ", "Anthropic", "Ollama"}; }
    QString selectedProvider() const override { return QStringLiteral("Anthropic"); }
    void setSelectedProvider(const QString &) override {}
    QStringList availableModels() const override { return {"claude-sonnet-4-0", "claude-3-5-haiku-latest"}; }
    QString currentModel() const override { return QStringLiteral("claude-sonnet-4-0"); }
    void selectModel(const QString &) override {}
    LanguageMenuItem languageItem() const override
    {
        return {LanguageMenuItem::Kind::choices, "English", "en", {{"auto", "Auto-detect", {}}, {"en", "English", {}}}};
    }
    void selectLanguage(const QString &) override {}
    void retryLastTranscription() override {}
    void copyLastTranscription() override {}
};

} // namespace

// Renders the main window on every page into build/screenshots/ and checks the layout
// there: the sidebar column 200 wide at the leading edge, the page beside it.
TEST(Screenshots, MainWindowOnEveryPage)
{
    auto settings = platform::Settings::makeInMemory();
    platform::NotificationCenter center;
    platform::FakeSystemPermissions permissions;
    testsupport::MainContentWindow window({center, *settings, permissions});
    ASSERT_TRUE(window.show({1100, 780}));
    QQuickView &view = window.view;
    ContentViewModel *model = &window.content;
    ASSERT_TRUE(shelltest::waitFor([&] { return model->active(); }));
    // The window is held at the content's minimum size.
    EXPECT_EQ(view.minimumWidth(), ContentViewModel::minimumWidth);
    EXPECT_EQ(view.minimumHeight(), ContentViewModel::minimumHeight);

    auto *sidebar = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("sidebarColumn"));
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(sidebar->width(), ContentViewModel::sidebarWidth);
    EXPECT_EQ(sidebar->x(), 0);

    const QString folder = imagecheck::screenshotFolder();
    QImage previousDetail;
    for (const QString &page : ContentViewModel::pageTitles()) {
        model->setCurrentPage(page);
        shelltest::drainEvents();
        auto *detail = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("detailView"));
        ASSERT_NE(detail, nullptr);
        EXPECT_GE(detail->mapToScene(QPointF(0, 0)).x(), ContentViewModel::sidebarWidth);
        const QImage image = view.grabWindow();
        ASSERT_FALSE(image.isNull()) << page.toStdString();
        // The picture shows this page: the sidebar entry's title and the page's own content
        // are drawn, and the page area differs from the page before it.
        auto *entry = imagecheck::findNamed(view.rootObject(), QStringLiteral("sidebarEntry:") + page);
        if (entry)
            EXPECT_TRUE(imagecheck::hasInk(image, imagecheck::sceneRect(entry))) << page.toStdString();
        else
            EXPECT_EQ(page, QStringLiteral("Power Mode")); // listed only while its flag is on
        const QImage pageArea = image.copy(imagecheck::sceneRect(detail));
        // Every page starts at the top; a page of one line (a placeholder) leaves too little ink
        // in the whole area for grey-scale antialiased text.
        EXPECT_TRUE(imagecheck::hasInk(pageArea, QRect(0, 0, pageArea.width(), pageArea.height() / 2)))
            << page.toStdString();
        auto *title = imagecheck::findText(detail, page);
        if (page != QStringLiteral("Dashboard") && page != QStringLiteral("Permissions")) {
            ASSERT_NE(title, nullptr) << page.toStdString();
            EXPECT_TRUE(imagecheck::hasInk(image, imagecheck::sceneRect(title))) << page.toStdString();
        }
        EXPECT_NE(pageArea, previousDetail) << page.toStdString();
        previousDetail = pageArea;
        EXPECT_TRUE(image.save(folder + QStringLiteral("/main-window-") + fileNameFor(page) + QStringLiteral(".png")));
    }
}

TEST(Screenshots, TrayMenuAndItsSubmenus)
{
    auto settings = platform::Settings::makeInMemory();
    platform::RecordingActivation activation;
    platform::NotificationCenter center;
    platform::ManualClock clock;
    UpdaterViewModel updater(*settings, std::make_unique<shelltest::FakeUpdater>());
    MenuBarManager manager(*settings, activation, center, clock, &updater, [] { return nullptr; });
    platform::FakeLoginItem loginItem;
    SampleSources sources;
    MenuBarShellAdapter shell(manager, updater);
    MenuBarView view(sources, shell, loginItem, {{}, {}, [] {}});

    const QString folder = imagecheck::screenshotFolder();
    const auto save = [&](QMenu *menu, const QString &name) {
        menu->ensurePolished();
        menu->adjustSize();
        const QPixmap picture = menu->grab();
        EXPECT_FALSE(picture.isNull()) << name.toStdString();
        EXPECT_GT(picture.height(), 0);
        // Rows were drawn, not only the menu's background.
        const QImage drawn = picture.toImage();
        EXPECT_TRUE(imagecheck::hasInk(drawn, drawn.rect())) << name.toStdString();
        EXPECT_TRUE(picture.save(folder + QStringLiteral("/") + name + QStringLiteral(".png")));
    };
    save(view.menu(), QStringLiteral("tray-menu"));
    for (const char *submenu : {"Transcription Model", "Prompt", "AI Provider", "AI Model", "Language", "Additional"})
        save(view.findAction({QString::fromLatin1(submenu)})->menu(),
             QStringLiteral("tray-menu-") + fileNameFor(QString::fromLatin1(submenu)));
}

// The program runs on with its main content shown, with a display and without one.
TEST(Program, RunsOnWithAndWithoutADisplay)
{
    const QByteArray display = qgetenv("DISPLAY");
    QList<bool> withDisplay{false};
    if (!display.isEmpty())
        withDisplay.append(true);
    for (bool useDisplay : withDisplay) {
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        {
            auto settings = platform::Settings::makeFileStore(
                home.filePath(QStringLiteral("config/com.tamsek.talvoro/settings.json")));
            settings->setBool(QStringLiteral("hasCompletedOnboarding"), true);
        }
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        if (!useDisplay) {
            env.remove(QStringLiteral("DISPLAY"));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TALVORO_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        program.waitForFinished(2500);
        ASSERT_EQ(program.state(), QProcess::Running)
            << (useDisplay ? "with" : "without") << " a display: " << program.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    }
}
