#pragma once
// Feature values and feature providers: the named inputs and outputs of a model prediction.

#include "Sonavex/Runtime/MLMultiArray.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonavex {

enum class MLFeatureType { invalid, int64, double_, string, multiArray };

// One named value: a multi-array (the usual case), a whole number, a real number or a text.
// Holding a multi-array keeps a reference to its storage (no copy).
class MLFeatureValue {
public:
    MLFeatureValue() = default;
    MLFeatureValue(MLMultiArray array)
        : m_type(MLFeatureType::multiArray),
          m_array(std::move(array))
    {}
    static MLFeatureValue fromMultiArray(MLMultiArray array) { return MLFeatureValue(std::move(array)); }
    static MLFeatureValue fromInt64(int64_t v)
    {
        MLFeatureValue f;
        f.m_type = MLFeatureType::int64;
        f.m_int = v;
        return f;
    }
    static MLFeatureValue fromDouble(double v)
    {
        MLFeatureValue f;
        f.m_type = MLFeatureType::double_;
        f.m_double = v;
        return f;
    }
    static MLFeatureValue fromString(QString v)
    {
        MLFeatureValue f;
        f.m_type = MLFeatureType::string;
        f.m_string = std::move(v);
        return f;
    }

    MLFeatureType type() const { return m_type; }
    bool isMultiArray() const { return m_type == MLFeatureType::multiArray && !m_array.isNull(); }
    // The array, or a null array when this value holds none.
    MLMultiArray multiArrayValue() const { return m_type == MLFeatureType::multiArray ? m_array : MLMultiArray(); }
    int64_t int64Value() const
    {
        return m_type == MLFeatureType::int64 ? m_int : m_type == MLFeatureType::double_ ? int64_t(m_double) : 0;
    }
    double doubleValue() const
    {
        return m_type == MLFeatureType::double_ ? m_double : m_type == MLFeatureType::int64 ? double(m_int) : 0.0;
    }
    QString stringValue() const { return m_string; }

private:
    MLFeatureType m_type = MLFeatureType::invalid;
    MLMultiArray m_array;
    int64_t m_int = 0;
    double m_double = 0;
    QString m_string;
};

// Anything that hands a model its named inputs (and what a prediction returns).
class MLFeatureProvider {
public:
    virtual ~MLFeatureProvider() = default;
    // The distinct feature names, in a stable order.
    virtual QStringList featureNames() const = 0;
    // The value of that name, or nothing.
    virtual std::optional<MLFeatureValue> featureValue(const QString &name) const = 0;
};

// A provider over a fixed dictionary of values; also the type of every prediction result.
class MLDictionaryFeatureProvider : public MLFeatureProvider {
public:
    MLDictionaryFeatureProvider() = default;
    explicit MLDictionaryFeatureProvider(QMap<QString, MLFeatureValue> features)
        : m_features(std::move(features))
    {}
    // Convenience: every entry becomes a multi-array value.
    static MLDictionaryFeatureProvider fromArrays(const QMap<QString, MLMultiArray> &arrays)
    {
        QMap<QString, MLFeatureValue> features;
        for (auto it = arrays.begin(); it != arrays.end(); ++it)
            features.insert(it.key(), MLFeatureValue(it.value()));
        return MLDictionaryFeatureProvider(std::move(features));
    }

    QStringList featureNames() const override { return m_features.keys(); }
    std::optional<MLFeatureValue> featureValue(const QString &name) const override
    {
        auto it = m_features.constFind(name);
        if (it == m_features.constEnd())
            return std::nullopt;
        return it.value();
    }
    // The array of that name, or a null array.
    MLMultiArray multiArray(const QString &name) const { return m_features.value(name).multiArrayValue(); }
    const QMap<QString, MLFeatureValue> &dictionary() const { return m_features; }
    void insert(const QString &name, MLFeatureValue value) { m_features.insert(name, std::move(value)); }

private:
    QMap<QString, MLFeatureValue> m_features;
};

} // namespace sonavex
