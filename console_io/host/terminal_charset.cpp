#include "host/terminal_charset.hpp"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstring>

#include "text/cp852.hpp"

namespace console_io {

namespace {

constexpr TerminalCharset utf8_charset = [] {
    TerminalCharset charset{};
    charset.utf8 = true;
    for (int b = 0; b < 256; ++b) charset.glyphs[b].length = append_utf8(cp852_glyph[b], charset.glyphs[b].bytes, 0);
    return charset;
}();

// The ASCII character most like the glyph of each code page 852 byte, '?' where none is:
// the letter without its accent, a line or corner of a box as '-', '|', '+' or '=', a block
// as '#'. Bytes 32 to 126 are themselves.
constexpr std::array<char, 256> look_alike = [] {
    // (Pieces split so that no two '?' stand before another mark: that would be a trigraph.)
    constexpr char controls[] = " oo????*#o#????*><|!??"
                                "-|^v><L-^v";
    constexpr char upper[] = "CueaauccleOoiZAC"  // 80
                             "ELlooLlSsOUTtLxc"  // 90
                             "aiouAaZzEe-zCs<>"  // A0
                             "###|+AAES+|++Zz+"  // B0
                             "++++-+Aa+++++=+?"  // C0
                             "dDDEdNIIe++##TU#"  // D0
                             "OsONnnSsRUrUyYt'"  // E0
                             "-\",??"
                             "?/,o\".uRr# ";  // F0
    static_assert(sizeof controls == 33 && sizeof upper == 129);
    std::array<char, 256> table{};
    for (int b = 0; b < 32; ++b) table[b] = controls[b];
    for (int b = 32; b < 127; ++b) table[b] = static_cast<char>(b);
    table[127] = '?';
    for (int b = 128; b < 256; ++b) table[b] = upper[b - 128];
    return table;
}();

// A codeset name with case, '-' and '_' left out, so that "utf8" and "UTF-8" compare equal.
class CodesetName {
public:
    explicit CodesetName(std::string_view name) {
        for (char c : name) {
            if (c == '-' || c == '_') continue;
            if (length_ == sizeof text_) break;
            text_[length_++] = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    bool is(std::string_view normalised) const { return view() == normalised; }

private:
    std::string_view view() const { return {text_, length_}; }
    char text_[64] = {};
    std::size_t length_ = 0;
};

// Codesets whose characters the terminal gets as UTF-8: UTF-8 itself and the C locale's ASCII.
bool shown_as_utf8(const CodesetName& name) {
    return name.is("UTF8") || name.is("ANSIX3.41968") || name.is("ASCII") || name.is("USASCII");
}

// A converter of iconv, closed with the object.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (opened()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool opened() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts the whole input from the initial state and back to it; the number of bytes put
    // into out, or -1 when the input does not convert whole or the output does not fit.
    int convert(const char* input, std::size_t input_length, char* out, std::size_t out_size) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in_next = const_cast<char*>(input);
        std::size_t in_left = input_length;
        char* out_next = out;
        std::size_t out_left = out_size;
        if (iconv(cd_, &in_next, &in_left, &out_next, &out_left) == static_cast<std::size_t>(-1) || in_left != 0)
            return -1;
        if (iconv(cd_, nullptr, nullptr, &out_next, &out_left) == static_cast<std::size_t>(-1)) return -1;
        return static_cast<int>(out_next - out);
    }

private:
    iconv_t cd_;
};

// The one character each byte of a codeset stands for, as iconv decodes it; nothing for a
// byte that is no whole character.
using ByteCharacters = std::array<std::optional<char32_t>, 256>;

ByteCharacters characters_of_bytes(Converter& decoder) {
    ByteCharacters characters{};
    for (int b = 0; b < 256; ++b) {
        const char in = static_cast<char>(b);
        unsigned char out[8];
        if (decoder.convert(&in, 1, reinterpret_cast<char*>(out), sizeof out) != 4) continue;
        characters[b] = static_cast<char32_t>(out[0]) << 24 | static_cast<char32_t>(out[1]) << 16 |
                        static_cast<char32_t>(out[2]) << 8 | out[3];
    }
    return characters;
}

// The KOI8 codesets, by the names iconv gives them.
constexpr const char* koi8_codesets[] = {"KOI8-R", "KOI8-U", "KOI8-RU", "KOI8-T"};

// Whether a terminal of the codeset takes 0x80 to 0x9F as control codes: in the codesets built
// on ISO 2022 (the ISO 8859 parts and the like), which iconv decodes there as the C1 controls
// U+0080 to U+009F, and in the KOI8 codesets, whose own tables have characters there. Told by
// what the bytes decode to, so that every name iconv takes for a codeset (LATIN2, L2, CSKOI8R)
// counts as the codeset.
bool has_c1_controls(const ByteCharacters& characters) {
    bool c1_decoded = true;
    for (char32_t c1 = 0x80; c1 <= 0x9F; ++c1) c1_decoded = c1_decoded && characters[c1] == c1;
    if (c1_decoded) return true;
    return std::ranges::any_of(koi8_codesets, [&characters](const char* koi8) {
        Converter decoder("UTF-32BE", koi8);
        return decoder.opened() && characters_of_bytes(decoder) == characters;
    });
}

// The byte of the codeset that is exactly the character, when there is one that a terminal
// shows as a character.
std::optional<std::uint8_t> byte_of_character(Converter& encoder, const ByteCharacters& characters, bool c1_controls,
                                              char32_t character) {
    const char in[4] = {static_cast<char>(character >> 24), static_cast<char>(character >> 16),
                        static_cast<char>(character >> 8), static_cast<char>(character)};
    char out[8];
    if (encoder.convert(in, sizeof in, out, sizeof out) != 1) return std::nullopt;
    auto byte = static_cast<std::uint8_t>(out[0]);
    if (byte < 0x20 || byte == 0x7F || (c1_controls && byte >= 0x80 && byte <= 0x9F)) return std::nullopt;
    // Only a byte that stands for the very character: a conversion that settled for a
    // similar one would not be the glyph.
    if (characters[byte] != character) return std::nullopt;
    return byte;
}

TerminalGlyph single_byte_glyph(char byte) { return TerminalGlyph{{byte, 0, 0, 0}, 1}; }

}  // namespace

TerminalCharset charset_for_codeset(std::string_view codeset) {
    if (shown_as_utf8(CodesetName(codeset))) return utf8_charset;

    TerminalCharset charset{};
    charset.utf8 = false;
    for (int b = 0; b < 256; ++b) charset.glyphs[b] = single_byte_glyph(look_alike[b]);

    char codeset_text[64];
    if (codeset.size() >= sizeof codeset_text) return charset;
    std::memcpy(codeset_text, codeset.data(), codeset.size());
    codeset_text[codeset.size()] = '\0';
    Converter encoder(codeset_text, "UTF-32BE");
    Converter decoder("UTF-32BE", codeset_text);
    if (!encoder.opened() || !decoder.opened()) return charset;

    const ByteCharacters characters = characters_of_bytes(decoder);
    const bool c1_controls = has_c1_controls(characters);
    for (int b = 0; b < 256; ++b) {
        if (auto byte = byte_of_character(encoder, characters, c1_controls, cp852_glyph[b]))
            charset.glyphs[b] = single_byte_glyph(static_cast<char>(*byte));
    }
    for (int typed = c1_controls ? 0xA0 : 0x80; typed < 256; ++typed) {
        if (auto character = characters[typed]) charset.typed[typed] = cp852_byte_of(*character);
    }
    return charset;
}

TerminalCharset charset_of_locale() {
    if (std::setlocale(LC_CTYPE, "") == nullptr) return utf8_charset;
    // The name is copied before the C locale is back, which may overwrite it; the C locale
    // keeps every function that depends on the locale as it was.
    char codeset[64] = {};
    std::strncpy(codeset, nl_langinfo(CODESET), sizeof codeset - 1);
    std::setlocale(LC_CTYPE, "C");
    return charset_for_codeset(codeset);
}

}  // namespace console_io
