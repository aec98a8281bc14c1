#include "../ModelLibraryTestSupport.h"
#include "Models/SettingsSchema.h"

#include "Platform/SystemPermissions.h"
#include "Services/VADModelManager.h"
#include "Dictation/TranscriptionLanguage.h"
#include "Support/MainContentWindow.h"
#include "Views/Common/StyleConstants.h"

#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickView>
#include <QTest>

using namespace talvoro;
using namespace talvoro::testing;
using views::ModelCardModel;

namespace {

QString screenshot(const QString &name)
{
    return imagecheck::screenshotFolder() + QLatin1Char('/') + name;
}

using imagecheck::findNamed;

// The AI Models page of one installation in a window on the test X server.
struct ModelLibraryPage : ModelLibraryFixture {
    std::unique_ptr<QQuickView> view;

    void show(int height = 900)
    {
        open();
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        view->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(page.get())}});
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setSource(QUrl(QStringLiteral("qrc:/Talvoro/Views/AIModels/ModelManagementView.qml")));
        ASSERT_EQ(view->status(), QQuickView::Ready) << view->errors().value(0).toString().toStdString();
        view->resize(820, height);
        view->show();
        ASSERT_TRUE(waitUntil([&] { return view->isExposed(); }));
    }

    void TearDown() override
    {
        view.reset();
        ModelLibraryFixture::TearDown();
    }

    QQuickItem *item(const QString &name) const { return findNamed(view->rootObject(), name); }
    QQuickItem *inCard(const QString &model, const QString &name) const
    {
        return findNamed(item(QStringLiteral("modelCard_") + model), name);
    }

    // Scrolls the item into view and clicks its centre.
    void click(QQuickItem *target)
    {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isVisible()) << target->objectName().toStdString();
        QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        if (centre.y() < 20 || centre.y() > view->height() - 20) {
            QObject *flick = view->rootObject()->property("contentItem").value<QObject *>();
            const qreal contentY = flick->property("contentY").toReal();
            flick->setProperty("contentY", std::max<qreal>(0, contentY + centre.y() - view->height() / 2));
            QCoreApplication::processEvents();
            centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        }
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
        QCoreApplication::processEvents();
    }
    // A popup's entry is an item of the overlay: clicked where it is drawn.
    void clickMenuEntry(const QString &model, const QString &entry)
    {
        click(inCard(model, QStringLiteral("cardMenuButton")));
        QQuickItem *target = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            target = findNamed(view->contentItem(), entry);
            return target && target->isVisible() && target->width() > 0;
        }));
        click(target);
    }

    // The page's content at its full height.
    QImage grabPage()
    {
        QQuickItem *content = item(QStringLiteral("modelLibraryContent"));
        const QSharedPointer<QQuickItemGrabResult> grab = content->grabToImage();
        bool ready = false;
        QObject::connect(grab.data(), &QQuickItemGrabResult::ready, [&] { ready = true; });
        waitUntil([&] { return ready; });
        QImage image(grab->image().size() + QSize(80, 0), QImage::Format_ARGB32);
        image.fill(views::StyleConstants().controlBackgroundColor());
        QPainter(&image).drawImage(40, 0, grab->image());
        return image;
    }
    void savePage(const QString &name)
    {
        QCoreApplication::processEvents();
        const QImage image = grabPage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(imagecheck::hasInk(image, image.rect())) << name.toStdString();
        EXPECT_TRUE(image.save(screenshot(name)));
    }
};

} // namespace

TEST_F(ModelLibraryPage, DownloadsAWhisperModelSetsItAsDefaultAndDeletesItThroughTheAlert)
{
    QFile silero(QStringLiteral(TALVORO_TESTDATA_DIR "/silero-v6.2.0-ggml.bin"));
    if (!silero.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no " << silero.fileName().toStdString() << " (the voice-activity model of the test data)";
    server.on("GET", QStringLiteral("/resolve/main/") + VADModelManager::resourceFileName,
              ScriptedResponse::text(200, silero.readAll()));
    // The model arrives in pieces, so its progress is there to see.
    ScriptedResponse model;
    for (int i = 0; i < 12; ++i)
        model.chunks << QByteArray(i == 0 ? "lmgg" : "") + QByteArray(32 * 1024, char('a' + i));
    model.chunkDelay = std::chrono::milliseconds(150);
    model.chunked = false;
    server.on("GET", QStringLiteral("/resolve/main/ggml-base.en.bin"), model);
    QByteArray modelBytes;
    for (const QByteArray &chunk : model.chunks)
        modelBytes += chunk;
    serveModelListing(server, QString(), {{QStringLiteral("ggml-base.en.bin"), modelBytes}});
        warmup.setSampleOverride(std::optional<QUrl>()); // no warm-up run
    const auto restore = qScopeGuard([&] { warmup.setSampleOverride(std::nullopt); });
    show();

    const QString name = QStringLiteral("ggml-base.en");
    QQuickItem *download = inCard(name, QStringLiteral("downloadButton"));
    click(download);
    auto &card = this->card(name);
    EXPECT_TRUE(card.isDownloading());
    EXPECT_FALSE(download->isEnabled()) << "no second download while one runs";
    QQuickItem *fill = inCard(name, QStringLiteral("downloadProgressFill"));
    ASSERT_NE(fill, nullptr);
    ASSERT_TRUE(waitUntil([&] { return fill->isVisible() && fill->width() > 4; }));
    savePage(QStringLiteral("ai-models-whisper-downloading.png"));

    ASSERT_TRUE(waitUntil([&] { return card.isDownloaded() && !card.isDownloading(); }));
    QQuickItem *setDefault = inCard(name, QStringLiteral("setDefaultButton"));
    ASSERT_TRUE(waitUntil([&] { return setDefault->isVisible(); }));
    EXPECT_EQ(card.badgeText(), QStringLiteral("Downloaded"));
    click(setDefault);
    EXPECT_EQ(parts->catalogue().currentTranscriptionModelName(), name);
    EXPECT_TRUE(inCard(name, QStringLiteral("defaultModelText"))->isVisible());
    EXPECT_EQ(item(QStringLiteral("defaultModelName"))->property("text").toString(), QStringLiteral("Base (English)"));
    // The voice-activity model came with it.
    ASSERT_TRUE(waitUntil([&] { return parts->voiceActivityModel().isInstalled(); }));
    savePage(QStringLiteral("ai-models-whisper-default.png"));

    clickMenuEntry(name, QStringLiteral("deleteMenuItem"));
    auto *alert = view->rootObject()->findChild<QObject *>(QStringLiteral("deleteAlert"));
    ASSERT_TRUE(waitUntil([&] { return alert->property("opened").toBool(); }));
    EXPECT_EQ(alert->property("title").toString(), QStringLiteral("Delete Model"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->grabWindow().save(screenshot(QStringLiteral("ai-models-delete-alert.png"))));
    QQuickItem *confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        confirm = findNamed(view->contentItem(), QStringLiteral("confirmDeleteButton"));
        return confirm && confirm->isVisible();
    }));
    click(confirm);
    ASSERT_TRUE(waitUntil([&] { return !card.isDownloaded(); }));
    EXPECT_FALSE(QFileInfo::exists(modelsFolder() + QStringLiteral("/ggml-base.en.bin")));
    EXPECT_FALSE(parts->catalogue().currentTranscriptionModel());
    EXPECT_TRUE(inCard(name, QStringLiteral("downloadButton"))->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !alert->property("visible").toBool(); }));
}

TEST_F(ModelLibraryPage, ImportsAModelFileThroughTheDialog)
{
    QTemporaryDir chosen;
    const QString file = chosen.filePath(QStringLiteral("my-finetune.bin"));
    QFile bytes(file);
    ASSERT_TRUE(bytes.open(QIODevice::WriteOnly));
    bytes.write("lmgg weights");
    bytes.close();
    openPanel.answer = {true, file};
    show();
    click(item(QStringLiteral("tab_Local")));
    EXPECT_EQ(page->selectedFilter(), QStringLiteral("Local"));
    click(item(QStringLiteral("importButton")));
    ASSERT_EQ(openPanel.requests.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("modelCard_my-finetune")) != nullptr; }));
    QQuickItem *badge = inCard(QStringLiteral("my-finetune"), QStringLiteral("statusBadge"));
    EXPECT_EQ(badge->property("text").toString(), QStringLiteral("Imported"));
    EXPECT_TRUE(inCard(QStringLiteral("my-finetune"), QStringLiteral("setDefaultButton"))->isVisible());
    EXPECT_FALSE(parts->catalogue().currentTranscriptionModel());
    savePage(QStringLiteral("ai-models-tab-local.png"));
}

TEST_F(ModelLibraryPage, EachTabTheSettingsAndTheCustomForm)
{
    customModels->addCustomModel(customModel(QStringLiteral("Team Server"), QStringLiteral("team-server")));
    putModelFile(QStringLiteral("ggml-large-v3-turbo-q5_0"));
    settings->setString(settings::currentTranscriptionModel, QStringLiteral("ggml-large-v3-turbo-q5_0"));
    show();
    EXPECT_TRUE(item(QStringLiteral("englishOnlyGroup")) && !item(QStringLiteral("englishOnlyGroup"))->isVisible());
    EXPECT_TRUE(item(QStringLiteral("pickerGroup"))->isVisible());
    savePage(QStringLiteral("ai-models-tab-recommended.png"));

    // A language chosen with the keyboard goes to the language's owner, which tells its
    // readers; a later change made elsewhere through the owner shows in the picker.
    QQuickItem *picker = item(QStringLiteral("languagePicker"));
    ASSERT_NE(picker, nullptr);
    const QString before = parts->language().language();
    QSignalSpy announced(&parts->language(), &TranscriptionLanguage::languageChanged);
    picker->forceActiveFocus();
    posted.clear();
    QTest::keyClick(view.get(), Qt::Key_Down);
    QCoreApplication::processEvents();
    const QString chosen = settings->stringValue(settings::selectedLanguage);
    EXPECT_NE(chosen, before);
    EXPECT_EQ(picker->property("currentValue").toString(), chosen);
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(parts->whisperPrompt().transcriptionPrompt(), parts->whisperPrompt().getLanguagePrompt(chosen));
    EXPECT_TRUE(posted.isEmpty()) << posted.join(u',').toStdString();
    parts->language().setLanguage(QStringLiteral("fr"));
    QCoreApplication::processEvents();
    EXPECT_EQ(picker->property("displayText").toString(), QStringLiteral("French"));
    parts->language().setLanguage(before);
    QCoreApplication::processEvents();

    click(item(QStringLiteral("tab_Cloud")));
    EXPECT_EQ(page->cards().size(), 7);
    savePage(QStringLiteral("ai-models-tab-cloud.png"));

    click(item(QStringLiteral("tab_Custom")));
    savePage(QStringLiteral("ai-models-tab-custom.png"));
    click(item(QStringLiteral("expandFormButton")));
    EXPECT_TRUE(item(QStringLiteral("customModelForm"))->isVisible());
    page->customForm()->setDisplayName(QStringLiteral("Remote"));
    page->customForm()->setApiEndpoint(QStringLiteral("http://api.example.com/v1/audio/transcriptions"));
    page->customForm()->setApiKey(QStringLiteral("k"));
    savePage(QStringLiteral("ai-models-custom-form.png"));
    click(findNamed(item(QStringLiteral("customModelForm")), QStringLiteral("saveFormButton")));
    auto *alert = view->rootObject()->findChild<QObject *>(QStringLiteral("validationAlert"));
    ASSERT_TRUE(waitUntil([&] { return alert->property("opened").toBool(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->grabWindow().save(screenshot(QStringLiteral("ai-models-custom-form-alert.png"))));
    QMetaObject::invokeMethod(alert, "accept");
    ASSERT_TRUE(waitUntil([&] { return !page->customForm()->showingAlert(); }));

    // A valid form: the click on Add Model stores the model before anything else can happen.
    const qsizetype modelsBefore = customModels->customModels().size();
    page->customForm()->setApiEndpoint(QStringLiteral("https://api.example.com/v1/audio/transcriptions"));
    click(findNamed(item(QStringLiteral("customModelForm")), QStringLiteral("saveFormButton")));
    ASSERT_EQ(customModels->customModels().size(), modelsBefore + 1);
    EXPECT_EQ(customModels->customModels().last().name(), QStringLiteral("remote"));
    EXPECT_FALSE(page->customForm()->isExpanded());

    click(item(QStringLiteral("settingsGearButton")));
    EXPECT_TRUE(page->isShowingSettings());
    EXPECT_TRUE(item(QStringLiteral("modelSettingsView"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("modelList"))->isVisible());
    savePage(QStringLiteral("ai-models-settings.png"));
    click(item(QStringLiteral("editPromptButton")));
    EXPECT_TRUE(page->outputFormat()->isEditing());
    savePage(QStringLiteral("ai-models-settings-editing.png"));
    click(item(QStringLiteral("tab_Custom")));
    EXPECT_FALSE(page->isShowingSettings());
    EXPECT_FALSE(page->outputFormat()->isEditing());

    // A narrow view (a tiling desktop's column) reflows the content to its width, with
    // narrower margins, and scrolls down.
    view->setResizeMode(QQuickView::SizeViewToRootObject);
    view->rootObject()->setSize(QSizeF(420, 400));
    QCoreApplication::processEvents();
    const qreal available = view->rootObject()->property("availableWidth").toReal();
    EXPECT_EQ(item(QStringLiteral("modelLibraryContent"))->width(), available - 2 * 16);
    EXPECT_GT(view->rootObject()->property("contentHeight").toReal(), 400);
}

TEST_F(ModelLibraryPage, EveryCardKindInEachState)
{
    server.on("POST", QStringLiteral("/openai/v1/chat/completions"), ScriptedResponse::json(401, "{}"));
    ScriptedResponse slow = ScriptedResponse::json(200, "{}");
    slow.delay = std::chrono::seconds(20);
    server.on("GET", QStringLiteral("/v1/models"), slow);
    open();
    QQuickView cardView;
    cardView.engine()->addImportPath(QStringLiteral("qrc:/"));

    // Each card is drawn by the list's own row, which picks the card of the model's kind.
    cardView.resize(800, 400);
    cardView.show();
    ASSERT_TRUE(waitUntil([&] { return cardView.isExposed(); }));
    const auto render = [&](ModelCardModel &card, const QString &file) {
        cardView.setSource(QUrl());
        cardView.setInitialProperties({{QStringLiteral("card"), QVariant::fromValue(&card)}});
        cardView.setSource(QUrl(QStringLiteral("qrc:/Talvoro/Views/AIModels/ModelCardRow.qml")));
        ASSERT_EQ(cardView.status(), QQuickView::Ready) << cardView.errors().value(0).toString().toStdString();
        QQuickItem *row = cardView.rootObject();
        row->setWidth(720);
        row->setPosition(QPointF(20, 20));
        ASSERT_TRUE(waitUntil([&] { return row->height() > 40; }));
        QCoreApplication::processEvents();
        const QSharedPointer<QQuickItemGrabResult> grab = row->grabToImage();
        ASSERT_TRUE(grab);
        bool ready = false;
        QObject::connect(grab.data(), &QQuickItemGrabResult::ready, [&] { ready = true; });
        ASSERT_TRUE(waitUntil([&] { return ready; }));
        QImage image(grab->image().size() + QSize(40, 40), QImage::Format_ARGB32);
        image.fill(views::StyleConstants().controlBackgroundColor());
        QPainter(&image).drawImage(20, 20, grab->image());
        // The card shows its own name.
        QQuickItem *title = findNamed(row, QStringLiteral("cardTitle"));
        ASSERT_NE(title, nullptr) << file.toStdString();
        EXPECT_EQ(title->property("text").toString(), card.displayName());
        const QRect titleArea = title->mapRectToItem(row, QRectF(0, 0, title->width(), title->height()))
                                    .toAlignedRect()
                                    .translated(20, 20);
        EXPECT_TRUE(imagecheck::hasInk(image, titleArea)) << file.toStdString();
        EXPECT_TRUE(image.save(screenshot(QStringLiteral("ai-models-card-") + file + QStringLiteral(".png"))));
    };
    const auto withFlags = [](ModelCardModel &card, views::CardFlags flags, QVariantMap progress = {},
                              double value = 0) { card.setFlags(flags, std::move(progress), value, flags.isDownloaded); };

    auto &whisper = card(QStringLiteral("ggml-large-v3-turbo"));
    const QString key = QStringLiteral("ggml-large-v3-turbo_main");
    const struct {
        views::CardFlags flags;
        const char *file;
    } whisperStates[] = {
        {{false, false, false, false, false}, "whisper-not-downloaded"},
        {{false, false, true, false, false}, "whisper-downloading"},
        {{false, true, false, false, false}, "whisper-downloaded"},
        {{false, true, false, true, false}, "whisper-warming"},
        {{true, true, false, false, false}, "whisper-default"},
        {{true, false, false, false, false}, "whisper-default-missing"},
    };
    for (const auto &s : whisperStates) {
        withFlags(whisper, s.flags, s.flags.isDownloading ? QVariantMap{{key, 0.42}} : QVariantMap{});
        render(whisper, QLatin1String(s.file));
    }

    putModelFile(QStringLiteral("my-finetune"));
    parts->localModels().loadAvailableModels();
    parts->catalogue().refreshAllAvailableModels();
    auto &imported = card(QStringLiteral("my-finetune"));
    withFlags(imported, {false, true, false, false, false});
    render(imported, QStringLiteral("imported"));
    withFlags(imported, {true, true, false, false, false});
    render(imported, QStringLiteral("imported-default"));

    auto &native = card(QStringLiteral("apple-speech"));
    withFlags(native, {});
    render(native, QStringLiteral("native"));
    withFlags(native, {true, false, false, false, false});
    render(native, QStringLiteral("native-default"));

    auto &parakeet = card(QStringLiteral("parakeet-tdt-0.6b-v3"));
    withFlags(parakeet, {});
    render(parakeet, QStringLiteral("parakeet-not-downloaded"));
    withFlags(parakeet, {false, false, true, false, false}, {}, 0.5);
    render(parakeet, QStringLiteral("parakeet-downloading"));
    withFlags(parakeet, {false, true, false, false, false});
    render(parakeet, QStringLiteral("parakeet-downloaded"));
    withFlags(parakeet, {true, true, false, false, false});
    render(parakeet, QStringLiteral("parakeet-default"));

    // The cloud card with its real key set-up: not configured, the panel, a refused key, a
    // check under way, configured, and current.
    auto &groq = card(QStringLiteral("whisper-large-v3-turbo"));
    render(groq, QStringLiteral("cloud-setup-required"));
    groq.keySetup()->toggleConfigure();
    render(groq, QStringLiteral("cloud-key-panel"));
    groq.keySetup()->setApiKey(QStringLiteral("gsk-wrong"));
    groq.keySetup()->verify();
    ASSERT_TRUE(waitUntil([&] { return !groq.keySetup()->isVerifying(); }));
    render(groq, QStringLiteral("cloud-key-refused"));
    auto &mistral = card(QStringLiteral("voxtral-mini-latest"));
    mistral.keySetup()->toggleConfigure();
    mistral.keySetup()->setApiKey(QStringLiteral("mistral-key"));
    mistral.keySetup()->verify();
    render(mistral, QStringLiteral("cloud-key-verifying"));
    ASSERT_TRUE(secrets.writeSync(QStringLiteral("GeminiAPIKey"), QStringLiteral("g-key")).ok());
    auto &gemini = card(QStringLiteral("gemini-2.5-flash"));
    render(gemini, QStringLiteral("cloud-configured")); // the card reads the key as it comes on screen
    EXPECT_EQ(gemini.badgeText(), QStringLiteral("Configured"));
    gemini.setAsDefault();
    render(gemini, QStringLiteral("cloud-default"));

    customModels->addCustomModel(customModel(QStringLiteral("Team Server"), QStringLiteral("team-server")));
    parts->catalogue().refreshAllAvailableModels();
    auto &custom = card(QStringLiteral("team-server"));
    render(custom, QStringLiteral("custom"));
    custom.setAsDefault();
    render(custom, QStringLiteral("custom-default"));

    // Imported from a backup, which holds no keys: the card says the key must be entered.
    customModels->replaceCustomModels(
        {customModel(QStringLiteral("Imported Server"), QStringLiteral("imported-server")).withApiKey(QString())});
    parts->catalogue().refreshAllAvailableModels();
    auto &keyless = card(QStringLiteral("imported-server"));
    EXPECT_EQ(keyless.badgeText(), QStringLiteral("API Key Needed"));
    render(keyless, QStringLiteral("custom-key-needed"));
}

TEST_F(ModelLibraryPage, TheMainContentShowsThePageAndEachVisitStartsAfresh)
{
    open();
    platform::FakeSystemPermissions permissions;
    testsupport::MainContentWindow window(
        {.center = center, .settings = *settings, .permissions = permissions, .modelLibrary = sources.get()});
    ASSERT_TRUE(window.show({1100, 780}));
    ContentViewModel &contentModel = window.content;

    const auto pageModel = [&]() -> views::ModelLibraryViewModel * {
        QQuickItem *host = findNamed(window.view.rootObject(), QStringLiteral("modelLibraryPage"));
        return host ? host->property("pageModel").value<views::ModelLibraryViewModel *>() : nullptr;
    };
    ASSERT_NE(window.openPage(QStringLiteral("AI Models"), QStringLiteral("modelLibraryPage")), nullptr);
    ASSERT_TRUE(waitUntil([&] { return pageModel() != nullptr; }));
    pageModel()->selectFilter(QStringLiteral("Cloud"));
    pageModel()->toggleSettings();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.view.grabWindow().save(screenshot(QStringLiteral("main-window-ai-models-page.png"))));

    contentModel.setCurrentPage(QStringLiteral("Settings"));
    ASSERT_TRUE(waitUntil([&] { return pageModel() == nullptr; }));
    contentModel.setCurrentPage(QStringLiteral("AI Models"));
    ASSERT_TRUE(waitUntil([&] { return pageModel() != nullptr; }));
    EXPECT_EQ(pageModel()->selectedFilter(), QStringLiteral("Recommended"));
    EXPECT_FALSE(pageModel()->isShowingSettings());
}
