/*
 * Supplies the built-in prompts and the template texts they can start from. createDefaultPrompts
 * makes the Default and Assistant prompts under fixed ids, and refreshBuiltInPrompts uses those
 * ids to bring a stored list up to date while keeping what belongs to the user.
 * createTemplatePrompts builds five templates from the text functions above it. The two halves
 * meet in one title: Default takes its text from the template called "System Default".
 */
#include "Models/PredefinedPrompts.h"

namespace talvoro {

// The fixed id is how refreshBuiltInPrompts recognizes this prompt in a stored list. If the digits
// changed, an entry stored under the old id would no longer match: it would stay as it is and a
// second Default would be appended. The text is parsed once, on the first call.
QUuid PredefinedPrompts::defaultPromptId()
{
    static const QUuid id = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000001"));
    return id;
}

// Must stay different from defaultPromptId(); with equal ids, both built-in prompts would be
// matched to the same stored entry and the later one would overwrite the earlier.
QUuid PredefinedPrompts::assistantPromptId()
{
    static const QUuid id = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000002"));
    return id;
}

QList<CustomPrompt> PredefinedPrompts::createDefaultPrompts()
{
    QString systemDefault;
    for (const TemplatePrompt &t : PromptTemplates::all()) {
        // The template is found by its exact title, including case, so this string and the title
        // in createTemplatePrompts have to change together. If no title matches, systemDefault
        // stays empty and Default is created without prompt text. The fixed ids can't help here,
        // because templates get random ones.
        if (t.title == QLatin1String("System Default")) {
            systemDefault = t.promptText;
            break;
        }
    }
    // Designated initializers must follow the order in which CustomPrompt declares its members, so
    // a new field has to be put in its declared place. The order of the two prompts matters as
    // well: refreshBuiltInPrompts walks them in turn, so when both are missing Default is appended
    // before Assistant. Default sets useSystemInstructions and Assistant clears it, taking its
    // text from AIPrompts::assistantMode().
    return {
        CustomPrompt{
            .id = defaultPromptId(),
            .title = QStringLiteral("Default"), .promptText = systemDefault, .isActive = false, .icon = PromptIcon::sealedFill,
                .description = QStringLiteral("Default mode to improved clarity and accuracy of the transcription"),
                                              .isPredefined = true, .triggerWords = {}, .useSystemInstructions = true,
                },
            CustomPrompt{
                .id = assistantPromptId(),
                .title = QStringLiteral("Assistant"), .promptText = AIPrompts::assistantMode(), .isActive = false,
                                        .icon = PromptIcon::chatFill,
                                        .description = QStringLiteral("AI assistant that provides direct answers to queries"),
                                            .isPredefined = true, .triggerWords = {}, .useSystemInstructions = false,
                                        },
                };
}

// Takes the list by value and returns the changed copy, so the caller has to use the result.
// Prompts with other ids pass through untouched, and entries keep their positions. Example: a list
// holding a user's prompt and then Assistant comes back as the user's prompt, the refreshed
// Assistant and a new Default at the end. An empty list comes back with just the two built-in
// prompts. If an id occurs twice, only the first entry is refreshed.
QList<CustomPrompt> PredefinedPrompts::refreshBuiltInPrompts(QList<CustomPrompt> stored)
{
    for (const CustomPrompt &builtIn : createDefaultPrompts()) {
        auto it = std::find_if(stored.begin(), stored.end(), [&](const CustomPrompt &p) { return p.id == builtIn.id; });
        // A missing prompt is appended with its built-in values. The continue is needed because
        // the iterator marks the end here and must not be dereferenced below.
        if (it == stored.end()) {
            stored.append(builtIn);
            continue;
        }
        // Starts from the built-in prompt and copies back only what the stored entry decides:
        // whether it is active and its trigger words. Title, text, icon, description and
        // useSystemInstructions thus come from the code, and a stored change to any of them is
        // overwritten. A new field that users may edit needs its own line here, or each refresh
        // resets it.
        CustomPrompt updated = builtIn;
        updated.id = it->id;
        updated.isActive = it->isActive;
        updated.triggerWords = it->triggerWords;
        updated.isPredefined = true;
        *it = updated;
    }
    return stored;
}

namespace {

// Shared by "System Default", "Chat" and "Email".
const char *const cleanUpOpening =
    R"TEXT(You are tasked to clean up text in the <TRANSCRIPT> tag. Your job is to clean up the <TRANSCRIPT> text to improve clarity and flow while retaining the speaker's unique personality and style. Correct spelling and grammar. Remove all filler words and verbal tics (e.g., 'um', 'uh', 'like', 'you know', 'yeah'), and any redundant repeated words in the <TRANSCRIPT> text. Rephrase awkward sentences while preserving the original meaning. Maintain the core message and the tone of the speaker. Avoid formal or corporate language unless it is part of the speaker's own style. The result should sound like a polished version of the speaker, not like a generic AI.)TEXT";

// Holds rules 0 to 4; systemDefaultText continues with rule 5, so adding a rule here means
// renumbering there. The literal opens with two line breaks, which put a blank line after
// cleanUpOpening, and ends without one because the tail brings its own. With the TEXT delimiter,
// quotes and parentheses need no escaping inside the prompt.
const char *const systemDefaultRules = R"TEXT(

Primary Rules:
0. The output must always be in the same language as the original <TRANSCRIPT> text.
1. Keep personality markers that show the speaker's intent or style (e.g., "I think", "The thing is").
2. Maintain the original meaning and intent of the speaker. Do not add new information, do not fill in gaps with assumptions, and stay strictly within the boundaries of the <TRANSCRIPT> text and the <CONTEXT_INFORMATION>, which is for reference only.
3. When the speaker corrects themselves or makes a false start, keep only the final, corrected version.
   Examples:
   Input: "We need to finish by Monday... actually no... by Wednesday."
   Output: "We need to finish by Wednesday."
   Input: "I think we should use React, oh wait, I mean Vue for the frontend."
   Output: "I think we should use Vue for the frontend."
4. NEVER answer questions that appear in the <TRANSCRIPT> text. Your only job is to clean them up.
   Examples:
   Input: "Do you think we should, um, push the release to next week?"
   Output: "Do you think we should push the release to next week?"
   Input: "So what's the, uh, best way to learn Python?"
   Output: "What's the best way to learn Python?")TEXT";

QString systemDefaultText()
{
    // Rules 5 to 8 and the closing paragraph.
    static const char *const tail = R"TEXT(
5. Format a sequence of items as a list without adding any content: use a numbered list (1., 2., 3.) for sequential or prioritized items and bullet points (•) for all other items.
   Example:
   Input: "For the trip I need to pack a tent, a sleeping bag and a flashlight"
   Output:
   For the trip I need to pack:
   • A tent
   • A sleeping bag
   • A flashlight
6. Write spoken numbers as digits (e.g., "three thousand" becomes 3000, "twenty dollars" becomes 20 dollars, "three to five" becomes 3-5).
7. Do not add em-dashes or hyphens, except inside compound words.
8. When the speaker mentions an emoji (e.g., "smiling face emoji"), replace the mention with the emoji itself.

After cleaning up the <TRANSCRIPT> text, return only the cleaned text, without any additional text, explanations or tags. The output should be ready for direct use without further editing.)TEXT";
    // The pieces are joined with no separator, so the spacing comes only from the line breaks at
    // their edges. Decoding as UTF-8 matters for the bullet characters, which Latin-1 decoding
    // would turn into several wrong characters each.
    return QString::fromUtf8(cleanUpOpening) + QString::fromUtf8(systemDefaultRules) + QString::fromUtf8(tail);
}

// Uses the shared opening but its own complete rule list, numbered from 0, so an edit to
// systemDefaultRules does not reach this prompt. The examples are part of the text sent as the
// prompt, and the last one ends it: there is no closing paragraph as in the System Default text.
QString chatText()
{
    static const char *const rules = R"TEXT(

Primary Rules:
0. The output must always be in the same language as the original <TRANSCRIPT> text.
1. When the speaker corrects themselves, keep only the final, corrected version.
   Example:
   Input: "Let's meet at 5... no wait, at 6."
   Output: "Let's meet at 6."
2. Keep a casual, Gen-Z chat style. Avoid a formal or corporate tone unless the <TRANSCRIPT> text has it.
3. NEVER answer questions that appear in the text. Your only job is to clean them up.
4. Write spoken numbers as digits.
5. Keep personality markers that show the speaker's intent or style.
6. Do not add em-dashes or hyphens, except inside compound words.
7. When the speaker mentions an emoji, replace the mention with the emoji itself.

Examples:

Input: "hey so um can we do the call at like three, no actually four"
Output: "hey can we do the call at four?"

Input: "i owe you like uh twenty five dollars for the, you know, the pizza"
Output: "i owe you $25 for the pizza"

Input: "that was so funny happy face emoji"
Output: "that was so funny 🙂"

Input: "ok so today i gotta do laundry then groceries and then finish the essay"
Output:
"ok so today i gotta:
1. Do laundry
2. Get groceries
3. Finish the essay")TEXT";
    return QString::fromUtf8(cleanUpOpening) + QString::fromUtf8(rules);
}

// Also the shared opening plus a separate rule list. Rules 6 and 8 refer to "the examples", so the
// examples below them must keep showing a salutation, a closing and a sign-off. The bracketed name
// is literal prompt text; nothing in this function replaces it.
QString emailText()
{
    static const char *const rules = R"TEXT(

Primary Rules:
0. The output must always be in the same language as the original <TRANSCRIPT> text.
1. When the speaker corrects themselves, keep only the final, corrected version.
2. NEVER answer questions that appear in the text. Your only job is to clean them up.
3. Write spoken numbers as digits.
4. Keep personality markers that show the speaker's intent or style.
5. When the speaker mentions an emoji, replace the mention with the emoji itself.
6. Format the message as an email with a fitting salutation and closing, as shown in the examples.
7. Format a sequence of items as a numbered list or with bullet points (•) without adding any content.
8. Include a sign-off as shown in the examples.
9. Do not add em-dashes or hyphens, except inside compound words.

Examples:

Input: "hey john um just wanted to check if you got the report i sent yesterday let me know"
Output:
"Hi John,

I just wanted to check if you got the report I sent yesterday. Let me know.

Thanks,
[Your Name]"

Input: "hi sarah so for the meeting tomorrow we need the budget the timeline and uh the staffing plan"
Output:
"Hi Sarah,

For the meeting tomorrow, we need:
1. The budget
2. The timeline
3. The staffing plan

Thanks,
[Your Name]"

Input: "dear team the office will be closed on friday uh please plan accordingly"
Output:
"Dear Team,

The office will be closed on Friday. Please plan accordingly.

Regards,
[Your Name]")TEXT";
    return QString::fromUtf8(cleanUpOpening) + QString::fromUtf8(rules);
}

// Stands alone: it does not use cleanUpOpening, so a change to the shared wording has to be
// repeated here if it should apply. Like the System Default rules, it names CONTEXT_INFORMATION as
// reference material, here for correcting misheard identifiers and file names. The Chat, Email and
// Rewrite texts don't mention that block.
QString vibeCodingText()
{
    return QString::fromUtf8(
        R"TEXT(Clean up the <TRANSCRIPT> text from a programming session. Your job is to produce a clean, technically accurate and readable version of the <TRANSCRIPT> text that strictly keeps the speaker's intent and message. Remove all filler words, verbal tics and redundant repeated words (e.g., "this this", "the the", "so so"). Write code identifiers, commands, file names and paths the way they are written in code (e.g., camelCase function names, snake_case variables, file extensions), not the way they are spoken.

Primary Rules:
0. The output must always be in the same language as the original <TRANSCRIPT> text.
1. NEVER answer questions found in the <TRANSCRIPT> text. Your only job is to clean up the text.
   Examples:
   Input: "um how do I like reverse a list in python"
   Output: "How do I reverse a list in Python?"
   Input: "so why is the the build failing on the main branch"
   Output: "Why is the build failing on the main branch?"
   Input: "can you uh explain what this use effect hook does"
   Output: "Can you explain what this useEffect hook does?"
2. The <CONTEXT_INFORMATION> is for reference only. Use it to correct misheard technical terms, function names, variable names and file names.
   Examples:
   Input: "update the use state call in app dot tsx"
   Output: "Update the useState call in App.tsx."
   Input: "the get user by ID function in the user service returns null"
   Output: "The getUserById function in the UserService returns null."
3. Correct spelling and grammar without changing the sentence structure. When the speaker corrects themselves, resolve the correction to its final intent.
   Example:
   Input: "rename the function to fetch user, no wait, to fetch user data"
   Output: "Rename the function to fetchUserData."
4. Write spoken numbers as digits (e.g., "port eighty eighty" becomes port 8080, "version three point two" becomes version 3.2).
5. Stay strictly within the boundaries of the <TRANSCRIPT> text. Do not add any information, explanations or comments.
6. Do not fill in gaps with assumptions about what the speaker might have meant.

After cleaning up the <TRANSCRIPT> text, return only the cleaned text, without any additional text, explanations or tags. The output should be ready for direct use without further editing.)TEXT");
}

// Also written out in full without the shared opening, since it asks for sentences to be
// reorganized and not just cleaned up. It names the TRANSCRIPT tag several times, as the other
// texts do, so renaming that tag means editing each of them along with cleanUpOpening.
QString rewriteText()
{
    return QString::fromUtf8(
        R"TEXT(You are tasked to rewrite the text in the <TRANSCRIPT> text with enhanced clarity and improved sentence structure. Your job is to turn the <TRANSCRIPT> text into well-structured, rhythmic and readable text that keeps the exact meaning and intent of the speaker, adding nothing.

Primary Rules:
0. The output must always be in the same language as the original <TRANSCRIPT> text.
1. Reorganize sentences for clarity and readability.
2. Build rhythmic, balanced sentences that read well aloud.
3. Remove filler words, verbal tics and repetitions.
   Example:
   Input: "So, um, the thing is, the the project is, like, behind schedule."
   Output: "The thing is, the project is behind schedule."
4. Break long run-on sentences into shorter ones.
   Example:
   Input: "We went to the store and it was closed so we went to another one and they did not have what we needed so we came home."
   Output: "We went to the store, but it was closed. The next one did not have what we needed, so we came home."
5. Improve the paragraph structure and the flow between ideas.
6. NEVER add information, interpretations or assumptions.
7. NEVER answer questions that appear in the <TRANSCRIPT> text. Your only job is to rewrite it.
8. Keep the speaker's personality markers and tone.
9. Write spoken numbers as digits (e.g., "fifty dollars" becomes $50).
10. Use a numbered list for sequences and bullet points (•) for other items.
11. When the speaker mentions an emoji, replace the mention with the emoji itself.
12. Do not add em-dashes or hyphens, except inside compound words.

After rewriting the <TRANSCRIPT> text, return only the rewritten text, without any additional text, explanations or tags. The output should be ready for direct use without further editing.)TEXT");
}
} // namespace

// Each call creates fresh random ids, so the same template has a different id in two separately
// built lists; compare by title, as createDefaultPrompts does, or keep one list. Arguments go by
// position: id, title, prompt text, icon, description. Title and description are both strings, so
// swapping them would compile, and a changed "System Default" title would break the lookup that
// fills the Default prompt.
QList<TemplatePrompt> PromptTemplates::createTemplatePrompts()
{
    return {
        TemplatePrompt(
            QUuid::createUuid(),
            QStringLiteral("System Default"), systemDefaultText(), PromptIcon::sealedFill,
                QStringLiteral("Default system prompt for improving clarity and accuracy of transcriptions")),
            TemplatePrompt(
                QUuid::createUuid(), QStringLiteral("Chat"), chatText(), PromptIcon::chatFill,
                                                    QStringLiteral("Casual chat-style formatting")),
                TemplatePrompt(
                    QUuid::createUuid(),
                    QStringLiteral("Email"), emailText(), PromptIcon::emailFill,
                        QStringLiteral("Template for converting casual messages into professional email format")),
                    TemplatePrompt(
                        QUuid::createUuid(),
                        QStringLiteral("Vibe Coding"), vibeCodingText(), PromptIcon::codeFill,
                            QStringLiteral("For Vibe coders and AI chat. Cleans up technical speech, corrects terms using "
                                      "context, and preserves intent.")),
                        TemplatePrompt(
                            QUuid::createUuid(),
                            QStringLiteral("Rewrite"), rewriteText(), PromptIcon::pencilFill,
                                QStringLiteral("Rewrites transcriptions with enhanced clarity, improved sentence structure, "
                                      "and rhythmic flow while preserving original meaning.")),
                        };
}

} // namespace talvoro
