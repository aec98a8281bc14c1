import QtQuick
import Talvoro

// One row of the model list: the card of the model's kind, or nothing for a model whose kind
// does not belong to its provider.
Loader {
    id: row
    required property ModelCardModel card

    sourceComponent: {
        switch (card.kind) {
        case "whisper": return whisperCard
        case "imported": return importedCard
        case "parakeet": return parakeetCard
        case "native": return nativeCard
        case "cloud": return cloudCard
        case "custom": return customCard
        }
        return null
    }
    height: item ? (item as Item).implicitHeight : 0

    // The Loader builds these; Qt 6.4 refuses that for bound components.
    // qmllint disable unqualified
    Component { id: whisperCard; WhisperModelCard { card: row.card } }
    Component { id: importedCard; ImportedModelCard { card: row.card } }
    Component { id: parakeetCard; ParakeetModelCard { card: row.card } }
    Component { id: nativeCard; NativeModelCard { card: row.card } }
    Component { id: cloudCard; CloudModelCard { card: row.card } }
    Component { id: customCard; CustomModelCard { card: row.card } }
    // qmllint enable unqualified
}
