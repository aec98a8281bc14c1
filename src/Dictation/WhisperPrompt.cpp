#include "Dictation/WhisperPrompt.h"
#include "Models/SettingsSchema.h"

#include "Dictation/TranscriptionLanguage.h"

#include <QVariantMap>

namespace talvoro {

const QHash<QString, QString> &WhisperPrompt::languagePrompts()
{
    static const QHash<QString, QString> prompts = {
        {QStringLiteral("en"), QStringLiteral("Hello, how are you doing? Nice to meet you.")},
         {QStringLiteral("hi"), QStringLiteral("नमस्ते, कैसे हैं आप? आपसे मिलकर अच्छा लगा।")},
          {QStringLiteral("bn"), QStringLiteral("নমস্কার, কেমন আছেন? আপনার সাথে দেখা হয়ে ভালো লাগলো।")},
           {QStringLiteral("ja"), QStringLiteral("こんにちは、お元気ですか？お会いできて嬉しいです。")},
            {QStringLiteral("ko"), QStringLiteral("안녕하세요, 잘 지내시나요? 만나서 반갑습니다.")},
             {QStringLiteral("zh"), QStringLiteral("你好，最近好吗？见到你很高兴。")},
              {QStringLiteral("th"), QStringLiteral("สวัสดีครับ/ค่ะ, สบายดีไหม? ยินดีที่ได้พบคุณ")},
               {QStringLiteral("vi"), QStringLiteral("Xin chào, bạn khỏe không? Rất vui được gặp bạn.")},
                {QStringLiteral("yue"), QStringLiteral("你好，最近點呀？見到你好開心。")},
                 {QStringLiteral("es"), QStringLiteral("¡Hola, ¿cómo estás? Encantado de conocerte.")},
                  {QStringLiteral("fr"), QStringLiteral("Bonjour, comment allez-vous? Ravi de vous rencontrer.")},
                   {QStringLiteral("de"), QStringLiteral("Hallo, wie geht es dir? Schön dich kennenzulernen.")},
                    {QStringLiteral("it"), QStringLiteral("Ciao, come stai? Piacere di conoscerti.")},
                     {QStringLiteral("pt"), QStringLiteral("Olá, como você está? Prazer em conhecê-lo.")},
                      {QStringLiteral("ru"), QStringLiteral("Здравствуйте, как ваши дела? Приятно познакомиться.")},
                       {QStringLiteral("pl"), QStringLiteral("Cześć, jak się masz? Miło cię poznać.")},
                        {QStringLiteral("nl"), QStringLiteral("Hallo, hoe gaat het? Aangenaam kennis te maken.")},
                         {QStringLiteral("tr"), QStringLiteral("Merhaba, nasılsın? Tanıştığımıza memnun oldum.")},
                          {QStringLiteral("ar"), QStringLiteral("مرحباً، كيف حالك؟ سعيد بلقائك.")},
                           {QStringLiteral("fa"), QStringLiteral("سلام، حال شما چطور است؟ از آشنایی با شما خوشوقتم.")},
                            {QStringLiteral("he"), QStringLiteral(",שלום, מה שלומך? נעים להכיר")},
                             {QStringLiteral("ta"),
                                             QStringLiteral("வணக்கம், எப்படி இருக்கிறீர்கள்? உங்களை சந்தித்ததில் மகிழ்ச்சி.")},
                              {QStringLiteral("te"), QStringLiteral("నమస్కారం, ఎలా ఉన్నారు? కలవడం చాలా సంతోషం.")},
                               {QStringLiteral("ml"), QStringLiteral("നമസ്കാരം, സുഖമാണോ? കണ്ടതിൽ സന്തോഷം.")},
                                {QStringLiteral("kn"), QStringLiteral("ನಮಸ್ಕಾರ, ಹೇಗಿದ್ದೀರಾ? ನಿಮ್ಮನ್ನು ಭೇಟಿಯಾಗಿ ಸಂತೋಷವಾಗಿದೆ.")},
                                 {QStringLiteral("ur"),
                                                 QStringLiteral("السلام علیکم، کیسے ہیں آپ؟ آپ سے مل کر خوشی ہوئی۔")},
                                  {QStringLiteral("default"), QStringLiteral("")},
                                 };
    return prompts;
}

WhisperPrompt::WhisperPrompt(platform::Settings &settings, TranscriptionLanguage &language, QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_language(language)
{
    m_transcriptionPrompt = settings::transcriptionPrompt.get(m_settings);
    loadCustomPrompts();
    updateTranscriptionPrompt();
    // A language chosen anywhere (the AI Models page, the tray, Power Mode).
    connect(&m_language, &TranscriptionLanguage::languageChanged, this, &WhisperPrompt::updateTranscriptionPrompt);
    connect(&m_settings, &platform::Settings::keyChanged, this, [this](const QString &key) {
        // Prompts written by an import are read again, so the prompt is never rebuilt from a
        // stale copy.
        if (key != settings::customLanguagePrompts)
            return;
        const auto before = m_customPrompts;
        loadCustomPrompts();
        if (m_customPrompts != before)
            emit customPromptsChanged();
    });
}

void WhisperPrompt::loadCustomPrompts()
{
    m_customPrompts.clear();
    const auto stored = m_settings.value(settings::customLanguagePrompts);
    if (!stored || !stored->canConvert<QVariantMap>())
        return;
    const QVariantMap map = stored->toMap();
    QHash<QString, QString> prompts;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return; // one value that is no text: none of them counts
        prompts.insert(it.key(), it.value().toString());
    }
    m_customPrompts = prompts;
}

void WhisperPrompt::saveCustomPrompts()
{
    platform::Settings::StringMap map;
    for (auto it = m_customPrompts.cbegin(); it != m_customPrompts.cend(); ++it)
        map.insert(it.key(), it.value());
    settings::customLanguagePrompts.set(m_settings, map);
}

void WhisperPrompt::updateTranscriptionPrompt()
{
    m_transcriptionPrompt = getLanguagePrompt(m_language.language());
    settings::transcriptionPrompt.set(m_settings, m_transcriptionPrompt);
    emit transcriptionPromptChanged();
}

QString WhisperPrompt::getLanguagePrompt(const QString &language) const
{
    if (const auto it = m_customPrompts.constFind(language); it != m_customPrompts.constEnd() && !it.value().isEmpty())
        return it.value();
    const auto &builtIn = languagePrompts();
    if (const auto it = builtIn.constFind(language); it != builtIn.constEnd())
        return it.value();
    return builtIn.value(QStringLiteral("default"));
}

void WhisperPrompt::setCustomPrompt(const QString &prompt, const QString &language)
{
    m_customPrompts.insert(language, prompt);
    saveCustomPrompts();
    updateTranscriptionPrompt();
    emit customPromptsChanged();
}

} // namespace talvoro
