// The KML cutter's quick test that a line surely gives a point: it never says so of a line the
// rule of track_point_reader.h refuses, it knows the common lines, and every way of comparing
// bytes gives the same answer.
#include "log/sure_point_shape.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <random>
#include <string>
#include <string_view>

#include "log/track_point_reader.h"

namespace trelvar {
namespace {

// A data line laid out as the cutter reads it: followed by its line end and readable bytes.
struct CutLine {
    explicit CutLine(std::string_view line) : text(line) {
        text += '\n';
        text.resize(line.size() + 1 + kShapeBytes, 'x');
        first = line.find(' ');
        const std::size_t next = line.find(' ', first + 1);
        second = next == std::string_view::npos ? line.size() : next;
        length = line.size();
    }
    const char* data() const { return text.data(); }
    // What the rule says of the line's two fields.
    bool GivesPoint() const {
        const std::string_view line(text.data(), length);
        return first != std::string_view::npos && second > first + 1 &&
               !CheckLatitude(line.substr(0, first)).empty() &&
               !CheckLongitude(line.substr(first + 1, second - first - 1)).empty();
    }

    std::string text;
    std::size_t first = 0;
    std::size_t second = 0;
    std::size_t length = 0;
};

struct ShapeCase {
    const char* name;
    const char* learned;  // the line that sets the shape
    const char* probe;    // a later line
    bool fits;
};

void PrintTo(const ShapeCase& c, std::ostream* out) {
    *out << c.name;
}

const ShapeCase kShapeCases[] = {
    {"SameShapeOtherDigits", "55.755800 37.617300 2008-06-01 00:00:00", "12.345678 98.765432 x",
     true},
    {"OneSpaceLine", "55.7558 37.6173", "55.7600 37.6200", true},
    {"Signs", "-33.9 -70.6 t", "-34.0 -71.6 t", true},
    {"SignMissing", "-33.9 -70.6 t", "033.9 -70.6 t", false},
    {"LatitudeNinety", "55.7 37.6", "90.0 37.6", false},
    {"LatitudeEightyNine", "55.7 37.6", "89.9 37.6", true},
    {"LongitudeBelowOneEighty", "10.5 100.5", "10.5 179.9", true},
    {"LongitudeOneEighty", "10.5 100.5", "10.5 180.0", false},
    {"LongitudeTwoHundred", "10.5 100.5", "10.5 200.0", false},
    {"LetterForADigit", "55.755800 37.617300", "55.7a5800 37.617300", false},
    {"CommaForAPoint", "55.755800 37.617300", "55,755800 37.617300", false},
    {"WholePartLonger", "5.7558 37.6173", "55.7558 37.6173", false},
    {"SecondFieldLonger", "55.7558 37.6173", "55.7558 37.61731", false},
};

class Shapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, FitOnlyWhatTheyAllow) {
    const ShapeCase& c = GetParam();
    const CutLine learned(c.learned);
    const CutLine probe(c.probe);
    SurePointShape shape;
    ASSERT_TRUE(shape.Learn(learned.data(), learned.first, learned.second));
    EXPECT_TRUE(shape.Fits(learned.data(), learned.first, learned.second));
    EXPECT_EQ(shape.Fits(probe.data(), probe.first, probe.second), c.fits);
}

INSTANTIATE_TEST_SUITE_P(SurePointShape, Shapes, testing::ValuesIn(kShapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Lines the quick test leaves to the rule, though some of them give points.
TEST(SurePointShape, LeavesUncommonFormsToTheRule) {
    for (const char* line :
         {"5 37.6", "55.7 37", ".5 37.6", "5. 37.6", "+5.1 37.6", "1000.5 37.6", "55.7 1000.5",
          "55.7.1 37.6", "5e1.0 37.6", "55.75580000000000000000 37.6173000000",
          // an empty second field, the last of the shape's bytes its place
          "55.7558000000000000000000000000  37.6"}) {
        const CutLine cut(line);
        SurePointShape shape;
        EXPECT_FALSE(shape.Learn(cut.data(), cut.first, cut.second)) << line;
        EXPECT_FALSE(shape.Fits(cut.data(), cut.first, cut.second)) << line;
    }
}

// Random lines of number-like bytes: whatever the quick test says surely gives a point, the
// rule must accept; and it must know most of the common ones.
TEST(SurePointShape, NeverContradictsTheRule) {
    std::mt19937 random(20261215);
    const std::string_view alphabet = "0123456789.-9.";
    SurePointShape shape;
    int sure = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string line;
        const auto field = [&] {
            const int size = 1 + static_cast<int>(random() % 6);
            for (int k = 0; k < size; ++k)
                line += alphabet[random() % alphabet.size()];
        };
        field();
        line += ' ';
        field();
        if (random() % 2 != 0)
            line += " 2008-06-01 00:00:00";
        const CutLine cut(line);
        const bool fits = shape.Fits(cut.data(), cut.first, cut.second) ||
                          shape.Learn(cut.data(), cut.first, cut.second);
        if (fits) {
            ++sure;
            ASSERT_TRUE(cut.GivesPoint()) << line;
        }
    }
    EXPECT_GT(sure, 1000);
}

#if defined(__SSE2__)
TEST(SurePointShape, EveryWayComparesBytesAlike) {
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        ShapeBounds bounds;
        char bytes[kShapeBytes];
        for (std::size_t k = 0; k < kShapeBytes; ++k) {
            const auto a = static_cast<unsigned char>(random());
            const auto b = static_cast<unsigned char>(random());
            bounds.low[k] = a < b ? a : b;
            bounds.high[k] = a < b ? b : a;
            // Mostly inside, so that a whole match happens too.
            const unsigned span = bounds.high[k] - bounds.low[k] + 1u;
            bytes[k] =
                static_cast<char>(random() % 8 != 0 ? bounds.low[k] + random() % span : random());
        }
        ASSERT_EQ(WithinBoundsSse2(bytes, bounds), WithinBoundsByTable(bytes, bounds));
        ASSERT_EQ(DigitBitsSse2(bytes), DigitBitsByTable(bytes));
    }
    for (int c = 0; c < 256; ++c) {
        for (std::size_t at = 0; at < kShapeBytes; ++at) {
            std::string bytes(kShapeBytes, 'a');
            bytes[at] = static_cast<char>(c);
            ASSERT_EQ(DigitBitsSse2(bytes.data()), DigitBitsByTable(bytes.data()))
                << "byte " << c << " at " << at;
        }
    }
}
#endif

}  // namespace
}  // namespace trelvar
