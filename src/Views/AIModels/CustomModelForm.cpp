#include "Views/AIModels/CustomModelForm.h"

#include "Services/CloudTranscription/CustomModelManager.h"

namespace talvoro::views {

CustomModelForm::CustomModelForm(CustomModelManager &store, std::function<void()> saved, QObject *parent)
    : QObject(parent),
      m_store(store),
      m_saved(std::move(saved))
{
    // The key of the model saved last went to the keyring: a refusal is told at once, whether
    // the form is still open or not.
    connect(&m_store, &CustomModelManager::keyWriteEnded, this, [this](const QUuid &id) {
        if (m_keyBeingStored != id)
            return;
        m_keyBeingStored.reset();
        if (const auto reason = m_store.keyNotStoredReason(id)) {
            m_keyRefusal = *reason;
            m_showingAlert = true;
            emit changed();
        }
    });
}

QString CustomModelForm::keyNotStoredAlert(const QString &reason)
{
    return QStringLiteral("The model is saved, but the keyring refused to save its API key: %1. The key works until "
                          "Talvoro quits; after that, the model needs its key entered again (Edit Model).")
        .arg(reason);
}

QString CustomModelForm::alertTitle() const
{
    return m_keyRefusal ? QStringLiteral("API Key Not Saved") : QStringLiteral("Validation Errors");
}

QString CustomModelForm::alertMessage() const
{
    return m_keyRefusal ? keyNotStoredAlert(*m_keyRefusal) : m_errors.join(QLatin1Char('\n'));
}

QString CustomModelForm::internalName(const QString &displayName)
{
    return displayName.trimmed().toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}

void CustomModelForm::setText(QString &field, const QString &text)
{
    if (field == text)
        return;
    field = text;
    emit changed();
}

void CustomModelForm::setDisplayName(const QString &text)
{
    setText(m_displayName, text);
}

void CustomModelForm::setApiEndpoint(const QString &text)
{
    setText(m_apiEndpoint, text);
}

void CustomModelForm::setApiKey(const QString &text)
{
    setText(m_apiKey, text);
}

void CustomModelForm::setModelName(const QString &text)
{
    setText(m_modelName, text);
}

void CustomModelForm::setMultilingual(bool on)
{
    if (m_isMultilingual == on)
        return;
    m_isMultilingual = on;
    emit changed();
}

bool CustomModelForm::isFormValid() const
{
    return !m_displayName.trimmed().isEmpty() && !m_apiEndpoint.trimmed().isEmpty() &&
           !m_apiKey.trimmed().isEmpty() && !m_modelName.trimmed().isEmpty();
}

void CustomModelForm::fillFrom(const CustomCloudModel &model)
{
    m_displayName = model.displayName();
    m_apiEndpoint = model.apiEndpoint();
    m_apiKey = model.apiKey();
    m_modelName = model.modelName();
    m_isMultilingual = model.isMultilingualModel();
}

void CustomModelForm::clearForm()
{
    m_displayName.clear();
    m_apiEndpoint.clear();
    m_apiKey.clear();
    m_modelName.clear();
    m_isMultilingual = true;
}

void CustomModelForm::setEditingModel(const std::optional<CustomCloudModel> &model)
{
    if (model == m_editing)
        return;
    m_editing = model;
    if (model) {
        m_isExpanded = true;
        fillFrom(*model);
    }
    emit changed();
}

void CustomModelForm::expand()
{
    m_isExpanded = true;
    if (m_editing) {
        fillFrom(*m_editing);
    } else {
        // The endpoint stays empty: the field shows a sample address as its placeholder only,
        // so that no made-up address is ever saved.
        if (m_modelName.isEmpty())
            m_modelName = QStringLiteral("large-v3-turbo");
    }
    emit changed();
}

void CustomModelForm::close()
{
    m_isExpanded = false;
    clearForm();
    emit changed();
}

void CustomModelForm::dismissAlert()
{
    if (!m_showingAlert)
        return;
    m_showingAlert = false;
    m_keyRefusal.reset();
    emit changed();
}

void CustomModelForm::save()
{
    if (!isFormValid())
        return;
    const QString displayName = m_displayName.trimmed();
    const QString endpoint = m_apiEndpoint.trimmed();
    const QString key = m_apiKey.trimmed();
    const QString modelName = m_modelName.trimmed();
    const QString name = internalName(displayName);
    const std::optional<QUuid> excluding = m_editing ? std::optional<QUuid>(m_editing->id()) : std::nullopt;
    m_errors = m_store.validateModel(name, displayName, endpoint, key, modelName, excluding);
    if (!m_errors.isEmpty()) {
        m_keyRefusal.reset();
        m_showingAlert = true;
        emit changed();
        return;
    }
    const CustomCloudModel model(excluding.value_or(QUuid::createUuid()), name, displayName,
                                 QStringLiteral("Custom transcription model"), endpoint, key, modelName,
                                 m_isMultilingual);
    m_keyBeingStored = model.id();
    if (excluding)
        m_store.updateCustomModel(model);
    else
        m_store.addCustomModel(model);
    if (m_saved)
        m_saved();
    m_isExpanded = false;
    clearForm();
    emit changed();
}

} // namespace talvoro::views
