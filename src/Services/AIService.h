#pragma once

#include <QObject>
#include <QString>

namespace talvoro {

// The language-model service: which provider and model rewrite text, and whether its key is
// valid. This is the part the dictation pipeline reads.
class AIService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentModel READ currentModel NOTIFY currentModelChanged)
    Q_PROPERTY(bool isAPIKeyValid READ isAPIKeyValid NOTIFY isAPIKeyValidChanged)
public:
    using QObject::QObject;
    virtual QString currentModel() const { return m_currentModel; }
    virtual bool isAPIKeyValid() const { return m_isAPIKeyValid; }
    void setCurrentModel(const QString &model) { m_currentModel = model; emit currentModelChanged(); }
    void setAPIKeyValid(bool valid) { m_isAPIKeyValid = valid; emit isAPIKeyValidChanged(); }

signals:
    void currentModelChanged();
    void isAPIKeyValidChanged();

private:
    QString m_currentModel;
    bool m_isAPIKeyValid = false;
};

} // namespace talvoro
