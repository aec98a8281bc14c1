#include "EnhancementTestSupport.h"

#include "Models/PredefinedPrompts.h"

using namespace talvoro;
using namespace talvoro::testing;

namespace {

struct SystemMessage : EnhancementFixture {
    QString vocabulary() const
    {
        return u"\n\n<DICTIONARY_CONTEXT>Important Vocabulary: "_qs + DictionaryContextService::predefinedWords +
               u"\n</DICTIONARY_CONTEXT>"_qs;
    }
    QString defaultText() const { return PredefinedPrompts::createDefaultPrompts().first().finalPromptText(); }
    // The front window's text as a dictation's capture gives it.
    std::optional<QString> captureWindow(const QString &title)
    {
        window->window = platform::FrontWindowInfo{title, u"Editor"_qs, 1};
        auto done = start(service->captureScreenContext());
        EXPECT_TRUE(waitUntil([&] { return done->has_value(); }));
        return done->value_or(std::nullopt);
    }
};

} // namespace

TEST_F(SystemMessage, InstructionsThenTheSectionsInFixedOrder)
{
    make();
    // Nothing captured: the fallback Default prompt and the vocabulary alone.
    EXPECT_EQ(service->getSystemMessage(EnhancementPrompt::transcriptionEnhancement), defaultText() + vocabulary());

    // A dictation's own context goes with its choice.
    service->setUseClipboardContext(true);
    service->setUseScreenCaptureContext(true);
    clipboard = u"clip </CLIPBOARD_CONTEXT> text"_qs; // inserted verbatim
    EnhancementChoice choice = service->usersChoice();
    choice.context.clipboard = QCoro::waitFor(service->captureClipboardContext());
    choice.context.screen = captureWindow(u"Report"_qs);
    selection = u"clip </CLIPBOARD_CONTEXT> text"_qs; // the same text twice: no de-duplication
    choice.useClipboardContext = false;               // the choice's switches decide at request time
    choice.useScreenCaptureContext = false;
    const QString selected =
        u"\n\n<CURRENTLY_SELECTED_TEXT>\nclip </CLIPBOARD_CONTEXT> text\n</CURRENTLY_SELECTED_TEXT>"_qs;
    EXPECT_EQ(service->getSystemMessage(EnhancementPrompt::transcriptionEnhancement, choice),
              defaultText() + selected + vocabulary()); // both switches off: only the selection

    choice.useClipboardContext = true;
    choice.useScreenCaptureContext = true;
    const QString all = service->getSystemMessage(EnhancementPrompt::aiAssistant, choice);
    EXPECT_EQ(
        all,
        defaultText() + selected + u"\n\n<CLIPBOARD_CONTEXT>\nclip </CLIPBOARD_CONTEXT> text\n</CLIPBOARD_CONTEXT>"_qs +
            u"\n\n<CURRENT_WINDOW_CONTEXT>\nActive Window: Report\nApplication: Editor\nWindow Content:\nHello\nWorld\n</CURRENT_WINDOW_CONTEXT>"_qs +
            vocabulary());
    EXPECT_EQ(service->getSystemMessage(EnhancementPrompt::transcriptionEnhancement, choice),
              all); // the mode changes nothing
    // The service keeps none of it: a request without the dictation's choice has no captured context.
    EXPECT_EQ(service->getSystemMessage(EnhancementPrompt::transcriptionEnhancement),
              defaultText() + selected + vocabulary());
    EXPECT_EQ(service->getSystemMessage(EnhancementPrompt::transcriptionEnhancement, service->usersChoice()),
              defaultText() + selected + vocabulary());

    // Empty texts give no section.
    selection = u""_qs;
    choice.context = {u""_qs, u""_qs};
    EXPECT_EQ(service->getSystemMessage(EnhancementPrompt::transcriptionEnhancement, choice),
              defaultText() + vocabulary());
}

TEST_F(SystemMessage, WhichPromptGivesTheInstructions)
{
    make();
    CustomPrompt own{.title = u"Own"_qs, .promptText = u"Make it short."_qs, .useSystemInstructions = true};
    CustomPrompt bare{.title = u"Bare"_qs, .promptText = u"Only this."_qs, .useSystemInstructions = false};
    QList<CustomPrompt> prompts = service->customPrompts();
    prompts << own << bare;
    prompts[1].useSystemInstructions = true; // the Assistant prompt ignores the flag
    service->setCustomPrompts(prompts);

    const auto instructions = [&] {
        const QString message = service->getSystemMessage(EnhancementPrompt::transcriptionEnhancement);
        return message.left(message.size() - vocabulary().size());
    };
    service->setSelectedPromptId(own.id);
    EXPECT_EQ(instructions(), own.finalPromptText());
    EXPECT_TRUE(instructions().contains(u"Make it short."_qs));
    EXPECT_NE(instructions(), own.promptText);
    service->setSelectedPromptId(bare.id);
    EXPECT_EQ(instructions(), u"Only this."_qs);
    service->setSelectedPromptId(PredefinedPrompts::assistantPromptId());
    EXPECT_EQ(instructions(), prompts[1].promptText);
    service->setSelectedPromptId(QUuid::createUuid()); // names no prompt: Default
    EXPECT_EQ(instructions(), defaultText());

    prompts.removeFirst(); // without Default: the first prompt of the list
    service->setCustomPrompts(prompts);
    EXPECT_EQ(instructions(), prompts.first().finalPromptText());
    service->setCustomPrompts({});
    EXPECT_EQ(instructions(), u""_qs);
}
