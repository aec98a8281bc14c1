#include "EnhancementTestSupport.h"

#include "Dictation/LivePowerModeSettings.h"
#include "Dictation/TranscriptionLanguage.h"
#include "Models/PredefinedPrompts.h"
#include "Platform/NotificationNames.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QTimer>

using namespace talvoro;
using namespace talvoro::testing;

namespace {

struct ServiceState : EnhancementFixture {
    void storePrompts(const QList<CustomPrompt> &prompts)
    {
        settings->setData(u"customPrompts"_qs, QJsonDocument(CustomPrompt::listToJson(prompts)).toJson());
    }
    QList<CustomPrompt> storedPrompts()
    {
        auto decoded = CustomPrompt::listFromJson(settings->dataValue(u"customPrompts"_qs));
        return decoded ? decoded.value() : QList<CustomPrompt>{};
    }
    QStringList titles(const QList<CustomPrompt> &prompts)
    {
        QStringList result;
        for (const auto &p : prompts)
            result << p.title;
        return result;
    }
};

const CustomPrompt mail{.title = u"Mail"_qs, .promptText = u"Write it as an e-mail."_qs, .triggerWords = {u"mail"_qs}};
const CustomPrompt notes{.title = u"Notes"_qs, .promptText = u"Bullet points."_qs, .triggerWords = {u"note"_qs}};

} // namespace

TEST_F(ServiceState, FirstStartSeedsTheBuiltInPromptsQuietly)
{
    make();
    EXPECT_FALSE(service->isEnhancementEnabled());
    EXPECT_FALSE(service->useClipboardContext());
    EXPECT_FALSE(service->useScreenCaptureContext());
    EXPECT_EQ(titles(service->customPrompts()), (QStringList{u"Default"_qs, u"Assistant"_qs}));
    EXPECT_FALSE(service->selectedPromptId());
    EXPECT_FALSE(settings->contains(u"selectedPromptId"_qs));
    EXPECT_EQ(storedPrompts(), service->customPrompts());
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(ServiceState, StartRestoresOrRepairsTheSelection)
{
    struct Case {
        const char *name;
        bool enabled;
        QList<CustomPrompt> stored;
        std::optional<QString> selection; // stored text
        std::optional<QUuid> expected;
        QStringList notices;
    };
    const QString lower = mail.id.toString(QUuid::WithoutBraces).toLower();
    const QString other = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QStringList selectionNotices{u"selectedPromptId"_qs};
    const Case cases[] = {
        {"on, names a stored prompt", true, {notes, mail}, lower, mail.id, selectionNotices},
        {"on, names no prompt", true, {notes, mail}, other, notes.id, selectionNotices + selectionNotices},
        {"on, empty stored list", true, {}, other, std::nullopt, selectionNotices + selectionNotices},
        {"off, names no prompt", false, {notes}, other, QUuid::fromString(other), selectionNotices},
        {"off, not an identifier", false, {notes}, u"{not-a-uuid}"_qs, std::nullopt, selectionNotices},
        {"on, nothing stored", true, {notes}, std::nullopt, notes.id, selectionNotices},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &key : settings->keys())
            settings->remove(key);
        posted.clear();
        settings->setBool(u"isAIEnhancementEnabled"_qs, c.enabled);
        if (!c.stored.isEmpty())
            storePrompts(c.stored);
        if (c.selection)
            settings->setString(u"selectedPromptId"_qs, *c.selection);
        written.clear();
        make();
        EXPECT_EQ(service->selectedPromptId(), c.expected);
        EXPECT_EQ(settings->optionalString(u"selectedPromptId"_qs),
                  c.expected ? std::optional<QString>(c.expected->toString(QUuid::WithoutBraces).toUpper())
                             : std::nullopt);
        EXPECT_EQ(writesOf(u"selectedPromptId"_qs), c.notices);
        EXPECT_TRUE(posted.isEmpty());
        if (c.expected == mail.id || c.expected == notes.id)
            EXPECT_TRUE(service->activePrompt());
        else
            EXPECT_FALSE(service->activePrompt());
    }
}

TEST_F(ServiceState, SeedingRefreshesBuiltInPromptsAndKeepsTheUsersChoices)
{
    CustomPrompt oldDefault = PredefinedPrompts::createDefaultPrompts().first();
    oldDefault.title = u"My default"_qs;
    oldDefault.promptText = u"old text"_qs;
    oldDefault.isActive = true;
    oldDefault.triggerWords = {u"clean"_qs};
    oldDefault.useSystemInstructions = false;
    oldDefault.isPredefined = false;
    storePrompts({mail, oldDefault, notes});
    make();
    const auto prompts = service->customPrompts();
    EXPECT_EQ(titles(prompts), (QStringList{u"Mail"_qs, u"Default"_qs, u"Notes"_qs, u"Assistant"_qs}));
    CustomPrompt expected = PredefinedPrompts::createDefaultPrompts().first();
    expected.isActive = true;
    expected.triggerWords = {u"clean"_qs};
    EXPECT_EQ(prompts.at(1), expected);
    EXPECT_EQ(storedPrompts(), prompts);
}

TEST_F(ServiceState, AnUnreadableStoredListIsSetAsideNotLost)
{
    // "triggerWords" is required: the whole list is unreadable.
    QJsonObject element = mail.toJson();
    element.remove(u"triggerWords"_qs);
    const QByteArray damaged = QJsonDocument(QJsonArray{element}).toJson(QJsonDocument::Compact);
    settings->setData(u"customPrompts"_qs, damaged);
    make();
    EXPECT_EQ(titles(service->customPrompts()), (QStringList{u"Default"_qs, u"Assistant"_qs}));
    EXPECT_EQ(settings->dataValue(u"customPrompts.unreadable"_qs), damaged);
}

TEST_F(ServiceState, SwitchesStoreInOrder)
{
    make();
    written.clear();
    service->setEnhancementEnabled(true);
    EXPECT_EQ(written, (QStringList{u"isAIEnhancementEnabled"_qs, u"selectedPromptId"_qs}));
    EXPECT_EQ(service->selectedPromptId(), PredefinedPrompts::defaultPromptId());
    EXPECT_TRUE(settings->boolValue(u"isAIEnhancementEnabled"_qs));

    written.clear();
    service->setEnhancementEnabled(true); // the same value again still writes
    EXPECT_EQ(written, (QStringList{u"isAIEnhancementEnabled"_qs}));
    written.clear();
    service->setUseClipboardContext(true);
    EXPECT_EQ(written, (QStringList{u"useClipboardContext"_qs}));
    EXPECT_TRUE(settings->boolValue(u"useClipboardContext"_qs));
    service->setUseScreenCaptureContext(true);
    EXPECT_EQ(written, (QStringList{u"useClipboardContext"_qs, u"useScreenCaptureContext"_qs}));
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_TRUE(settings->boolValue(u"useScreenCaptureContext"_qs));

    // A selection naming no prompt is kept when enhancement is switched on.
    const QUuid stray = QUuid::createUuid();
    service->setEnhancementEnabled(false);
    service->setSelectedPromptId(stray);
    service->setEnhancementEnabled(true);
    EXPECT_EQ(service->selectedPromptId(), stray);
    service->setSelectedPromptId(std::nullopt);
    EXPECT_FALSE(settings->contains(u"selectedPromptId"_qs));
}

// Power Mode switches the screen context through the enhancement service, the switch's one
// owner: the service's own value, which an enhancement reads, follows, and it is stored.
TEST_F(ServiceState, PowerModeSwitchesTheScreenContextThroughItsOwner)
{
    make();
    TranscriptionLanguage language(*settings);
    LivePowerModeSettings live({}, service.get(), language, *settings);
    live.setUseScreenCaptureContext(true);
    EXPECT_TRUE(service->useScreenCaptureContext());
    EXPECT_TRUE(settings->boolValue(u"useScreenCaptureContext"_qs));
    service->setUseScreenCaptureContext(false);
    EXPECT_FALSE(live.useScreenCaptureContext());

    // Without the service nobody else writes the switch: the stored one is read and stays.
    service->setUseScreenCaptureContext(true);
    LivePowerModeSettings alone({}, nullptr, language, *settings);
    alone.setUseScreenCaptureContext(false);
    EXPECT_TRUE(alone.useScreenCaptureContext());
    EXPECT_TRUE(settings->boolValue(u"useScreenCaptureContext"_qs));
}

TEST_F(ServiceState, PromptOperations)
{
    make();
    service->addPrompt(u"Mail"_qs, u"text"_qs, PromptIcon::emailFill, u"desc"_qs, {u"mail"_qs}, false);
    ASSERT_EQ(service->customPrompts().size(), 3);
    const CustomPrompt added = service->customPrompts().last();
    EXPECT_EQ(added.title, u"Mail"_qs);
    EXPECT_EQ(added.icon, PromptIcon::emailFill);
    EXPECT_FALSE(added.isPredefined);
    EXPECT_FALSE(added.useSystemInstructions);
    EXPECT_FALSE(service->selectedPromptId()); // not selected beside the built-in prompts
    EXPECT_EQ(storedPrompts(), service->customPrompts());

    CustomPrompt edited = added;
    edited.title = u"Letters"_qs;
    service->updatePrompt(edited);
    EXPECT_EQ(service->customPrompts().last().title, u"Letters"_qs);
    const auto before = settings->dataValue(u"customPrompts"_qs);
    settings->remove(u"customPrompts"_qs);
    service->updatePrompt(CustomPrompt{.title = u"unknown"_qs}); // not in the list: nothing written
    EXPECT_FALSE(settings->contains(u"customPrompts"_qs));
    settings->setData(u"customPrompts"_qs, before);

    service->setActivePrompt(edited);
    service->deletePrompt(service->customPrompts().at(1)); // another prompt: selection kept
    EXPECT_EQ(service->selectedPromptId(), edited.id);
    service->deletePrompt(edited); // the selected one: the first remaining is selected
    EXPECT_EQ(service->selectedPromptId(), PredefinedPrompts::defaultPromptId());
    service->deletePrompt(service->customPrompts().first()); // the last one
    EXPECT_TRUE(service->customPrompts().isEmpty());
    EXPECT_FALSE(service->selectedPromptId());
    service->addPrompt(u"Only"_qs, u"text"_qs); // on an empty list: selected
    EXPECT_EQ(service->selectedPromptId(), service->customPrompts().first().id);

    // A deleted built-in prompt is back, at the end, after the next start.
    make();
    EXPECT_EQ(titles(service->customPrompts()), (QStringList{u"Only"_qs, u"Default"_qs, u"Assistant"_qs}));
}

TEST_F(ServiceState, RemovingTheKeySwitchesEnhancementOff)
{
    make();
    service->setEnhancementEnabled(true);
    center.post(u"aiProviderKeyChanged"_qs); // a valid key: the switch stays
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(service->isEnhancementEnabled());
    ai.setAPIKeyValid(false);
    center.post(u"aiProviderKeyChanged"_qs);
    EXPECT_TRUE(service->isEnhancementEnabled()); // deferred to the main queue
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(service->isEnhancementEnabled());
    EXPECT_FALSE(settings->boolValue(u"isAIEnhancementEnabled"_qs, true));
    EXPECT_FALSE(service->isConfigured());
}

// The captures hand their text to the dictation that asked; the service keeps none of it.
TEST_F(ServiceState, ContextIsCapturedOnlyWhileSwitchedOnAndKeptByNoOne)
{
    make();
    clipboard = u"copied text"_qs;
    window->window = platform::FrontWindowInfo{u"Report"_qs, u"Editor"_qs, 1};
    const auto captureScreen = [&](std::optional<bool> use = std::nullopt) {
        auto done = start(service->captureScreenContext(use));
        EXPECT_TRUE(waitUntil([&] { return done->has_value(); }));
        QCoreApplication::sendPostedEvents(); // the capture's queued reset
        return done->value_or(std::nullopt);
    };
    // Both switches off: nothing is read, no window is captured.
    EXPECT_FALSE(QCoro::waitFor(service->captureClipboardContext()));
    EXPECT_FALSE(captureScreen());
    EXPECT_EQ(window->captures, 0);
    // The dictation's own choice stands for the switch.
    EXPECT_EQ(QCoro::waitFor(service->captureClipboardContext(true)), u"copied text"_qs);
    EXPECT_TRUE(captureScreen(true));
    EXPECT_EQ(window->captures, 1);

    service->setUseClipboardContext(true);
    service->setUseScreenCaptureContext(true);
    EXPECT_EQ(QCoro::waitFor(service->captureClipboardContext()), u"copied text"_qs);
    EXPECT_EQ(captureScreen(), u"Active Window: Report\nApplication: Editor\nWindow Content:\nHello\nWorld"_qs);
    EXPECT_FALSE(QCoro::waitFor(service->captureClipboardContext(false)));
    // Nothing of it stays in the service for a request that is not the dictation's.
    const QString message = service->getSystemMessage(EnhancementPrompt::transcriptionEnhancement);
    EXPECT_FALSE(message.contains(u"copied text"_qs));
    EXPECT_FALSE(message.contains(u"Report"_qs));

    clipboard.reset(); // an image-only clipboard
    EXPECT_FALSE(QCoro::waitFor(service->captureClipboardContext()));
}

// The clipboard is read while the event loop runs on; each capture gives its own read, whichever
// answers first, and keeps nothing for a later request.
TEST_F(ServiceState, EachClipboardCaptureGivesItsOwnReadWhicheverAnswersFirst)
{
    struct Read {
        QString text;
        QTimer answer;
    };
    std::vector<std::unique_ptr<Read>> reads;
    AIEnhancementEnvironment env = environment();
    env.readClipboard = [&]() -> QCoro::Task<std::optional<QString>> {
        Read &read = *reads.emplace_back(std::make_unique<Read>());
        read.text = u"copy %1"_qs.arg(reads.size());
        read.answer.setSingleShot(true);
        co_await qCoro(&read.answer, &QTimer::timeout);
        co_return read.text;
    };
    service = std::make_unique<AIEnhancementService>(&ai, nullptr, env);
    service->setUseClipboardContext(true);

    QCoro::Task<std::optional<QString>> first = service->captureClipboardContext();
    QCoro::Task<std::optional<QString>> second = service->captureClipboardContext();
    ASSERT_EQ(reads.size(), 2u);
    reads[1]->answer.start(0);
    EXPECT_EQ(QCoro::waitFor(std::move(second)), u"copy 2"_qs);
    reads[0]->answer.start(0);
    EXPECT_EQ(QCoro::waitFor(std::move(first)), u"copy 1"_qs) << "the older read came last";
    EXPECT_FALSE(service->getSystemMessage(EnhancementPrompt::transcriptionEnhancement).contains(u"copy"_qs));
}

TEST_F(ServiceState, ScreenCaptureOutcomes)
{
    make();
    ScreenCaptureService &capture = *service->screenCaptureService();
    const auto run = [&] {
        auto result = start(capture.captureAndExtractText());
        EXPECT_TRUE(waitUntil([&] { return result->has_value(); }));
        QCoreApplication::sendPostedEvents(); // the queued reset
        return result->value_or(std::nullopt);
    };
    window->window = platform::FrontWindowInfo{u""_qs, u"Editor"_qs, 7};
    recognizer->result = std::optional<QString>();
    const QString empty = u"Active Window: \nApplication: Editor\nWindow Content:\nNo text detected via OCR"_qs;
    EXPECT_EQ(run(), empty);
    recognizer->result = QStringLiteral("engine failed");
    EXPECT_EQ(run(), empty);

    window->failure = u"not on screen"_qs; // no image: nothing
    EXPECT_EQ(run(), std::nullopt);
    window->failure.reset();
    window->window.reset();
    EXPECT_EQ(run(), std::nullopt);

    // A second request while one runs is refused (and the first, overtaken by it, gives nothing
    // when it ends; see below).
    window->window = platform::FrontWindowInfo{u"T"_qs, u"A"_qs, 1};
    auto done = start(capture.captureAndExtractText());
    ASSERT_TRUE(waitUntil([&] { return done->has_value(); }));
    EXPECT_TRUE(done->value().has_value());
    QCoreApplication::sendPostedEvents();
    window->held = true;
    auto first = start(capture.captureAndExtractText());
    auto second = start(capture.captureAndExtractText());
    window->release();
    ASSERT_TRUE(waitUntil([&] { return first->has_value() && second->has_value(); }));
    EXPECT_FALSE(second->value().has_value());
    EXPECT_FALSE(first->value().has_value());
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(capture.isCapturing());

    // An image of the whole screen (the session told no window's area) is said to be one.
    window->wholeScreen = true;
    EXPECT_EQ(run(), u"Active Window: T\nApplication: A\nCaptured Area: the whole screen, not only this window\n"
                     u"Window Content:\nNo text detected via OCR"_qs);
}

// A capture still under way when its dictation is over (dismissed, or the next dictation has
// started) gives nothing when it ends: the next dictation never gets the window of the one
// before, and its own capture gives its own window.
TEST_F(ServiceState, ACaptureEndingAfterItsDictationIsNotKeptForTheNext)
{
    make();
    service->setUseScreenCaptureContext(true);
    ScreenCaptureService &capture = *service->screenCaptureService();
    const auto captureScreen = [&] { return start(service->captureScreenContext()); };
    const struct {
        const char *name;
        bool dismissed; // else the next dictation starts while the capture runs
    } cases[] = {{"dismissed", true}, {"next dictation", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        window->window = platform::FrontWindowInfo{u"Earlier"_qs, u"Editor"_qs, 1};
        window->held = true;
        auto late = captureScreen();
        ASSERT_TRUE(waitUntil([&] { return window->captures > 0 && capture.isCapturing(); }));
        window->captures = 0;
        std::shared_ptr<std::optional<std::optional<QString>>> next;
        if (c.dismissed)
            service->clearCapturedContexts();
        else
            next = captureScreen(); // refused: the earlier one still runs
        window->release();
        ASSERT_TRUE(waitUntil([&] { return late->has_value() && (!next || next->has_value()); }));
        QCoreApplication::sendPostedEvents(); // the queued reset
        EXPECT_EQ(late->value(), std::nullopt);
        if (next)
            EXPECT_EQ(next->value(), std::nullopt);

        // The next dictation's own capture.
        window->window = platform::FrontWindowInfo{u"Current"_qs, u"Editor"_qs, 2};
        auto own = captureScreen();
        ASSERT_TRUE(waitUntil([&] { return own->has_value(); }));
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(own->value());
        EXPECT_TRUE(own->value()->startsWith(u"Active Window: Current\n"_qs));
    }
}
