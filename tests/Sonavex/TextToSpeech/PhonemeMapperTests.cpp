#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/PhonemeMapper.h"

#include <gtest/gtest.h>

using namespace sonavex;

TEST(TtsPhonemeMapper, Table)
{
    EXPECT_EQ(PhonemeMapper::ipaTable().size(), 32);
    const struct {
        QStringList input;
        QSet<QString> allowed;
        QStringList expected;
    } cases[] = {
        {{}, {"a"}, {}},
        {{"a", "b"}, {"a", "b"}, {"a", "b"}},
        {{"ɹ"}, {"r"}, {"r"}},
        {{"ɹ"}, {}, {}},
        {{"ɾ"}, {"t"}, {"t"}},
        {{"d", "ʒ"}, {"ʤ"}, {"ʤ"}},              // the pair is joined
        {{"t", "ʃ"}, {"t", "ʃ"}, {"t", "ʃ"}},    // t is allowed by itself: no pair
        {{"a", "ɪ"}, {"ɪ"}, {"ɪ"}},              // aɪ -> a, not allowed: a is dropped
        {{"x", "d"}, {"ʤ", "d"}, {"d"}},          // the last element is never joined
        {{"həlˈoʊ"}, {"h", "ə", "l", "o"}, {}},  // a longer text is not taken apart
        {{"t", "ʃ"}, {"ʃ"}, {"ʃ"}},               // tʃ -> ʧ, not allowed: no pair
        {{"o", "ʊ"}, {"o"}, {"o"}},               // o allowed alone; ʊ has no allowed value
        {{"e", "ɪ", "k"}, {"k", "ɪ"}, {"ɪ", "k"}}, // eɪ -> e not allowed; e has no allowed value
        {{"ɔ", "ɪ"}, {"ɔ"}, {"ɔ"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PhonemeMapper::mapIPA(c.input, c.allowed), c.expected) << c.input.join(QLatin1Char(',')).toStdString();
}
