#include "document/xml_text.h"

#include <array>
#include <cstddef>

namespace trelvar {
namespace {

// Bytes that are copied as they stand: printable ASCII but the three escaped ones, and tab.
constexpr std::array<bool, 256> MakePlainTable() {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[c] = true;
    plain['&'] = plain['<'] = plain['>'] = false;
    plain['\t'] = true;
    return plain;
}
constexpr std::array<bool, 256> kPlain = MakePlainTable();

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at the start of s (2 to 4 bytes), or 0 when it is
// ill-formed; then *invalid_length is the length of its maximal ill-formed subpart.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t* invalid_length) {
    const auto lead = static_cast<unsigned char>(s[0]);
    std::size_t continuation;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1;
    } else if (lead == 0xE0) {
        continuation = 2, low = 0xA0;
    } else if (lead == 0xED) {
        continuation = 2, high = 0x9F;  // no surrogates
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        continuation = 2;
    } else if (lead == 0xF0) {
        continuation = 3, low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        continuation = 3;
    } else if (lead == 0xF4) {
        continuation = 3, high = 0x8F;  // nothing above U+10FFFF
    } else {
        *invalid_length = 1;
        return 0;
    }
    for (std::size_t i = 1; i <= continuation; ++i) {
        if (i >= s.size()) {
            *invalid_length = i;
            return 0;
        }
        const auto byte = static_cast<unsigned char>(s[i]);
        if (byte < low || byte > high) {
            *invalid_length = i;
            return 0;
        }
        low = 0x80, high = 0xBF;
    }
    return continuation + 1;
}

bool IsNonCharacterForXml(std::string_view sequence) {
    return sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF";
}

}  // namespace

bool IsPlainXmlText(std::string_view bytes) {
    // No early exit: fields are a handful of bytes, and a branch-free loop is the fastest way
    // through them. Tab is plain for AppendXmlText but left to it here.
    bool plain = true;
    for (const char c : bytes)
        plain &= kPlain[static_cast<unsigned char>(c)] & (c != '\t');
    return plain;
}

void AppendXmlText(std::string& out, std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t run = i;
        while (run < bytes.size() && kPlain[static_cast<unsigned char>(bytes[run])])
            ++run;
        out.append(bytes.data() + i, run - i);
        i = run;
        if (i == bytes.size())
            break;

        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '\n' || c == '\r') {
            out += static_cast<char>(c);
        } else if (c >= 0x80) {
            std::size_t invalid_length = 0;
            const std::size_t length = Utf8SequenceLength(bytes.substr(i), &invalid_length);
            if (length == 0) {
                out += kReplacementCharacter;
                i += invalid_length;
                continue;
            }
            const std::string_view sequence = bytes.substr(i, length);
            if (!IsNonCharacterForXml(sequence))
                out += sequence;
            i += length;
            continue;
        }
        // Any other control character is not allowed in XML 1.0 and is dropped.
        ++i;
    }
}

}  // namespace trelvar
