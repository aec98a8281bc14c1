// The dictation's own choices: what the recorder's controls hand to the dictation in progress
// reaches it while the stage it concerns has not begun, and nothing of one dictation (a change,
// a configuration's model) reaches the user's settings or the next dictation.

#include "Dictation/TranscriptionLanguage.h"
#include "Dictation/WhisperPrompt.h"
#include "Dictation/WhisperTestSupport.h"

using namespace talvoro;
using namespace talvoro::testing;

namespace {

struct Choices : Dictation {
    CustomPrompt mail{.title = u"Mail"_qs, .promptText = u"..."_qs};
    CustomPrompt notes{.title = u"Notes"_qs, .promptText = u"..."_qs};

    void SetUp() override
    {
        Dictation::SetUp();
        useEnhancement = true;
        makeWithModel();
        enhancement->setPrompts({mail, notes});
        enhancement->ai.setAPIKeyValid(true);
        settings->setBool(settings::isSystemMuteEnabled, false); // no stop sound waiting on the clock
    }
    DictationChoices &running() { return *parts->session().runningDictation(); }
    // Every stored setting, the dictation's and the enhancement's.
    QVariantMap userSettings() const
    {
        QVariantMap all;
        for (const platform::Settings *store : {settings.get(), enhancement->enhancementSettings.get()})
            for (const QString &key : store->keys())
                all.insert(key, store->value(key).value_or(QVariant()));
        return all;
    }
};

// When the control is used, in the dictation's life.
enum class When { recording, transcribing, enhancing, afterItsEnd };

} // namespace

TEST_F(Choices, TheRecordersChoicesReachTheDictationUntilItsStageBegins)
{
    engine->delay = 1s;
    enhancement->waitClock = &clock;
    enhancement->delay = 1s;
    const QString german = parts->whisperPrompt().getLanguagePrompt(u"de"_qs);
    struct Case {
        const char *name;
        bool userEnabled; // the user's switch, with Mail selected
        When when;
        std::function<void(DictationChoices &)> change;
        std::optional<QUuid> enhancedWith; // none: not enhanced
        QString language;
    };
    const Case cases[] = {
        {"on while recording", false, When::recording, [](DictationChoices &d) { d.setEnhancementEnabled(true); },
         mail.id, u"en"_qs},
        {"off while transcribing", true, When::transcribing,
         [](DictationChoices &d) { d.setEnhancementEnabled(false); }, std::nullopt, u"en"_qs},
        {"a prompt while recording", false, When::recording, [&](DictationChoices &d) { d.setPrompt(notes.id); },
         notes.id, u"en"_qs},
        {"a prompt while transcribing", true, When::transcribing,
         [&](DictationChoices &d) { d.setPrompt(notes.id); }, notes.id, u"en"_qs},
        {"a prompt once it enhances", true, When::enhancing, [&](DictationChoices &d) { d.setPrompt(notes.id); },
         mail.id, u"en"_qs},
        {"off once it enhances", true, When::enhancing, [](DictationChoices &d) { d.setEnhancementEnabled(false); },
         mail.id, u"en"_qs},
        {"a language while recording", false, When::recording, [](DictationChoices &d) { d.setLanguage(u"de"_qs); },
         std::nullopt, u"de"_qs},
        {"a language once it transcribes", false, When::transcribing,
         [](DictationChoices &d) { d.setLanguage(u"de"_qs); }, std::nullopt, u"en"_qs},
        {"on after its end", false, When::afterItsEnd, [](DictationChoices &d) { d.setEnhancementEnabled(true); },
         std::nullopt, u"en"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        enhancement->setEnhancementEnabled(c.userEnabled);
        enhancement->setActivePrompt(mail.id);
        enhancement->choices.clear();
        engine->options.clear();
        const QVariantMap before = userSettings();
        const auto at = [&](When when) {
            if (c.when == when)
                c.change(running());
        };
        toggle();
        ASSERT_EQ(state->recordingState(), RecordingState::recording);
        at(When::recording);
        toggle();
        ASSERT_EQ(state->recordingState(), RecordingState::transcribing);
        at(When::transcribing);
        clock.advance(1s); // the engine answers
        if (c.userEnabled && c.when == When::enhancing)
            ASSERT_EQ(state->recordingState(), RecordingState::enhancing);
        at(When::enhancing);
        clock.advance(1s); // the language model answers
        clock.advance(1s); // the paste
        ASSERT_EQ(state->recordingState(), RecordingState::idle);
        at(When::afterItsEnd);

        ASSERT_EQ(engine->options.size(), 1);
        EXPECT_EQ(engine->options.first().language, c.language);
        EXPECT_EQ(engine->options.first().prompt == german, c.language == u"de"_qs);
        if (c.enhancedWith) {
            ASSERT_EQ(enhancement->choices.size(), 1);
            ASSERT_TRUE(enhancement->choices.first());
            EXPECT_EQ(enhancement->choices.first()->promptId, c.enhancedWith);
        } else {
            EXPECT_TRUE(enhancement->choices.isEmpty());
        }
        // The choice was the dictation's alone.
        EXPECT_EQ(userSettings(), before);
        EXPECT_EQ(enhancement->isEnhancementEnabled(), c.userEnabled);
        EXPECT_EQ(enhancement->selectedPromptId(), mail.id);

        // The next dictation runs with the user's settings.
        enhancement->choices.clear();
        engine->delay = 0ms;
        toggle();
        toggle();
        clock.advance(2s);
        EXPECT_EQ(enhancement->choices.size(), c.userEnabled ? 1 : 0);
        EXPECT_EQ(engine->options.last().language, u"en"_qs);
        engine->delay = 1s;
    }
}

// A configuration's model that takes English only is sent English, whatever language the
// configuration or the user names; a model for every language takes the configuration's.
TEST_F(Choices, AConfigurationsEnglishOnlyModelIsSentEnglish)
{
    struct Case {
        const char *name;
        std::optional<QString> model, language; // the configuration's
        QString usersLanguage;
        QString sent;
    };
    const Case cases[] = {
        {"English-only model, German configuration", u"ggml-base.en"_qs, u"de"_qs, u"en"_qs, u"en"_qs},
        {"English-only model, German user", u"ggml-base.en"_qs, std::nullopt, u"de"_qs, u"en"_qs},
        {"the user's model, German configuration", std::nullopt, u"de"_qs, u"en"_qs, u"de"_qs},
        {"a model for every language, German configuration", u"ggml-base"_qs, u"de"_qs, u"en"_qs, u"de"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        parts->language().setLanguage(c.usersLanguage);
        PowerModeConfig config{.name = u"Config"_qs, .emoji = u"⚙️"_qs};
        config.selectedTranscriptionModelName = c.model;
        config.selectedLanguage = c.language;
        activeWindow.match = config;
        engine->options.clear();
        engine->modelNames.clear();
        toggle();
        toggle();
        clock.advance(1s);
        ASSERT_EQ(engine->options.size(), 1);
        EXPECT_EQ(engine->modelNames.first(), c.model.value_or(cloudModelName));
        EXPECT_EQ(engine->options.first().language, c.sent);
        EXPECT_EQ(engine->options.first().prompt, parts->whisperPrompt().getLanguagePrompt(c.sent));
        EXPECT_EQ(parts->language().language(), c.usersLanguage) << "the user's language stays";
    }
}
