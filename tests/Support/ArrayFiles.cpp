#include "ArrayFiles.h"

#include <QFile>

#include <cstring>

using sonavex::MLMultiArray;
using sonavex::MLMultiArrayDataType;

namespace talvoro::testing {

MLMultiArray readArrayFile(const QString &path, int *onnxType)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    const char *p = bytes.constData();
    int32_t type, rank;
    if (bytes.size() < 8)
        return {};
    std::memcpy(&type, p, 4);
    std::memcpy(&rank, p + 4, 4);
    if (rank < 0 || rank > 16 || bytes.size() < 8 + 8 * rank)
        return {};
    std::vector<int64_t> shape(static_cast<size_t>(rank));
    if (rank > 0)
        std::memcpy(shape.data(), p + 8, size_t(rank) * 8);
    const char *data = p + 8 + rank * 8;
    if (onnxType)
        *onnxType = type;
    int64_t n = 1;
    for (int64_t d : shape)
        n *= d;
    switch (type) {
    case 1: {
        MLMultiArray a(shape, MLMultiArrayDataType::float32);
        if (n > 0)
            std::memcpy(a.dataPointer(), data, size_t(n) * 4);
        return a;
    }
    case 10: {
        MLMultiArray a(shape, MLMultiArrayDataType::float16);
        if (n > 0)
            std::memcpy(a.dataPointer(), data, size_t(n) * 2);
        return a;
    }
    case 11: {
        MLMultiArray a(shape, MLMultiArrayDataType::float64);
        if (n > 0)
            std::memcpy(a.dataPointer(), data, size_t(n) * 8);
        return a;
    }
    default: {
        MLMultiArray a(shape, MLMultiArrayDataType::int32);
        for (int64_t i = 0; i < n; ++i) {
            int64_t v = 0;
            switch (type) {
            case 7:
                std::memcpy(&v, data + i * 8, 8);
                break;
            case 6: {
                int32_t x;
                std::memcpy(&x, data + i * 4, 4);
                v = x;
                break;
            }
            case 9:
            case 2:
                v = uint8_t(data[i]);
                break;
            case 3:
                v = int8_t(data[i]);
                break;
            default:
                return {};
            }
            a.data<int32_t>()[i] = int32_t(v);
        }
        return a;
    }
    }
}

} // namespace talvoro::testing
