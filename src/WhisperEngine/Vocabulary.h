#pragma once
// The token vocabulary of a whisper model: the ordinary tokens stored in the file and the
// special tokens that follow them (end of text, start of transcript, languages, tasks,
// timestamps). Decoding concatenates token bytes; prompt encoding splits the text into words
// the way the model's tokeniser does and takes the longest vocabulary entry at each step.
#include <string>
#include <unordered_map>
#include <vector>

namespace whisperengine {

struct SpecialTokens {
    bool multilingual = false;
    int eot = 0;
    int sot = 0;
    int languageBegin = 0; // first language token (multilingual models)
    int languageCount = 0; // number of language tokens (0 for English-only models)
    int translate = 0;
    int transcribe = 0;
    int sotLm = 0;
    int sotPrev = 0;
    int noSpeech = 0;
    int noTimestamps = 0;
    int timestampBegin = 0; // <|0.00|>; each further token adds 20 ms
};

class Vocabulary {
public:
    Vocabulary() = default;
    Vocabulary(std::vector<std::string> tokens, int nVocab);

    int size() const { return m_nVocab; }
    const SpecialTokens &special() const { return m_special; }
    bool isTimestamp(int id) const { return id >= m_special.timestampBegin && id < m_nVocab; }
    bool isSpecial(int id) const { return id >= m_special.eot; }

    // Bytes of an ordinary token; special tokens render as their "<|name|>" form.
    std::string tokenText(int id) const;
    // Concatenated bytes of the ordinary tokens (special tokens are skipped unless asked for).
    std::string decode(const std::vector<int> &ids, bool includeSpecial = false) const;
    std::vector<int> encode(const std::string &text) const;
    // The id of a single ordinary token with exactly these bytes, or -1.
    int find(const std::string &bytes) const;

    // The language token for a code such as "en", or -1 when the model has none for it.
    int languageToken(const std::string &code) const;
    // The code of a language token, or "" when `id` is not one.
    std::string languageOfToken(int id) const;

    // Whisper's language list, in token order.
    static const std::vector<std::string> &languageCodes();

private:
    std::vector<std::string> m_tokens;
    std::unordered_map<std::string, int> m_index;
    size_t m_longest = 1;
    int m_nVocab = 0;
    SpecialTokens m_special;
};

// Splits text into the word pieces that are tokenised on their own (contractions, letter runs,
// digit runs, punctuation runs, each with an optional leading space, and whitespace).
std::vector<std::string> splitWords(const std::string &text);

} // namespace whisperengine
