// The wire-format reader on packed number fields, including empty ones (which give no buffer).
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
