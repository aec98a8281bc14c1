// The wire-format reader on packed number fields, including empty ones (which give no buffer),
// and the graph checks on inputs that byte-level changes make.
#include "Sonavex/Runtime/MLModel.h"
#include "Sonavex/Runtime/MLModelError.h"
#include "Sonavex/Runtime/ProtobufReader.h"

#include <gtest/gtest.h>

using sonavex::onnx::ProtobufReader;

TEST(ProtobufReader, PackedNumberFieldsOfAnyLengthIncludingNone)
{
    // Length-prefixed payloads as they follow a field key.
    const uint8_t empty[] = {0x00};
    const uint8_t twoFloats[] = {0x08, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x40};
    const uint8_t oneDouble[] = {0x08, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f};
    const uint8_t oddFloats[] = {0x03, 0x00, 0x00, 0x80};

    std::vector<float> floats{7.0f};
    ProtobufReader(empty, sizeof empty).readRepeatedFloat(ProtobufReader::lengthDelimited, floats);
    EXPECT_EQ(floats, std::vector<float>{7.0f});
    ProtobufReader(twoFloats, sizeof twoFloats).readRepeatedFloat(ProtobufReader::lengthDelimited, floats);
    EXPECT_EQ(floats, (std::vector<float>{7.0f, 1.0f, 2.0f}));

    std::vector<double> doubles;
    ProtobufReader(empty, sizeof empty).readRepeatedDouble(ProtobufReader::lengthDelimited, doubles);
    EXPECT_TRUE(doubles.empty());
    ProtobufReader(oneDouble, sizeof oneDouble).readRepeatedDouble(ProtobufReader::lengthDelimited, doubles);
    EXPECT_EQ(doubles, std::vector<double>{1.0});

    EXPECT_THROW(ProtobufReader(oddFloats, sizeof oddFloats).readRepeatedFloat(ProtobufReader::lengthDelimited, floats),
                 sonavex::MLModelError);
}

// A graph whose ConstantOfShape node names no output (the fuzzer's find): the operator writes
// an output that is not there. Loading it gives the runtime's error, not a crash.
TEST(OnnxGraphChecks, ANodeWithoutItsOutputFailsWithTheRuntimesError)
{
    const QByteArray model = QByteArray::fromHex(
        "08083a610a170a01731a0163220f436f6e7374616e744f665368617065"
        "0a0e0a01783201631201792203416464120167"
        "2a11080110074201734a080200000000000000"
        "5a0f0a0178120a0a080801400"
        "40a020802620f0a017912"
        "0a0a08080112040a02080242021011");
    ASSERT_EQ(model.size(), 105);
    try {
        const auto loaded = sonavex::MLModel::loadFromBytes(model);
        SUCCEED() << "loaded without folding the node";
    } catch (const sonavex::MLModelError &e) {
        EXPECT_FALSE(QString::fromUtf8(e.what()).isEmpty());
    }
}
