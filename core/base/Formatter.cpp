/*
 * Turns numbers, booleans, characters and strings into text, either singly or through composite
 * format strings such as "{0,-8:F2}". TryFormat walks the string and parses each index, width and
 * spec. AppendValue then chooses between the default text, a one-letter standard format and a
 * custom placeholder pattern. Layouts that round, scale or group work on Num, a string of decimal
 * digits with a point position, so those steps become digit and index operations. The Append
 * helpers write at the end of the caller's string, and a false result means the spec was refused.
 * No state is kept between calls.
 */
#include "core/base/Formatter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace qov {

namespace {

// Precision beyond this is refused rather than allocating without bound.
constexpr int kMaxPrecision = 100;
// The limit is exclusive, so 999999 is the widest field. It bounds the padding one item can add
// and keeps the arithmetic in ParseNumber within int.
constexpr int kMaxWidth = 1000000;
constexpr int kMaxIndex = 1000000;

// A decimal number: value = 0.digits x 10^scale. `digits` has no leading or trailing zeros;
// empty means zero.
struct Num {
    // With the digits "125", scale 3 means 125, scale 0 means 0.125 and scale -1 means 0.0125.
    std::string digits;
    int scale = 0;
    // Kept separately from the digits, so it survives when the value is or becomes zero. Each
    // layout decides whether a negative zero shows its sign.
    bool neg = false;
};

// Restores the Num invariant after digits were built or cut. Only leading zeros move the scale:
// "0125" with scale 1 becomes "125" with scale 0, still 0.125. Trailing zeros can go freely
// because DigitAt supplies them again. The sign is left alone.
void Trim(Num& n) {
    size_t first = n.digits.find_first_not_of('0');
    if (first == std::string::npos) {
        n.digits.clear();
        n.scale = 0;
        return;
    }
    if (first > 0) {
        n.digits.erase(0, first);
        n.scale -= static_cast<int>(first);
    }
    size_t last = n.digits.find_last_not_of('0');
    n.digits.resize(last + 1);
}

// Parses std::to_chars output in scientific ("1.25e+02") or fixed ("125.000") form.
Num FromChars(const char* b, const char* e, bool neg) {
    Num n;
    n.neg = neg;
    // Counts the digits before the point. Together with the exponent it gives the scale:
    // "1.25e+02" has one such digit and exponent 2, so the result is "125" with scale 3.
    int intDigits = 0;
    bool afterPoint = false;
    const char* p = b;
    for (; p < e && *p != 'e'; ++p) {
        if (*p == '.') {
            afterPoint = true;
        } else if (*p >= '0' && *p <= '9') {
            n.digits.push_back(*p);
            if (!afterPoint) {
                ++intDigits;
            }
        }
    }
    int exp = 0;
    if (p < e && *p == 'e') {
        ++p;
        // std::from_chars does not accept a leading '+', so it has to be skipped first, or the
        // exponent would stay 0.
        if (p < e && *p == '+') {
            ++p;
        }
        std::from_chars(p, e, exp);
    }
    n.scale = intDigits + exp;
    Trim(n);
    return n;
}

Num IntNum(uint64_t mag, bool neg) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof(buf), mag);
    Num n;
    n.neg = neg;
    n.digits.assign(buf, r.ptr);
    // The scale is the full digit count and must be set before Trim drops trailing zeros: 1200
    // becomes "12" with scale 4.
    n.scale = static_cast<int>(n.digits.size());
    Trim(n);
    return n;
}

Num ShortestNum(double v, bool isFloat) {
    char buf[64];
    // The magnitude is converted alone and the sign passed separately, because FromChars does not
    // read a '-' before the digits. std::signbit also catches negative zero.
    double a = std::fabs(v);
    // A float has to be converted as a float. Its double value would need more digits to
    // round-trip, so 0.1f would no longer come out as 0.1.
    auto r = isFloat ? std::to_chars(buf, buf + sizeof(buf), static_cast<float>(a),
                                     std::chars_format::scientific)
                     : std::to_chars(buf, buf + sizeof(buf), a, std::chars_format::scientific);
    return FromChars(buf, r.ptr, std::signbit(v));
}

// `count` significant digits, correctly rounded from the binary value.
Num SignificantNum(double v, int count) {
    // Holds the largest request: a precision of 100 asks for 101 digits, plus the point and the
    // exponent.
    char buf[160];
    auto r = std::to_chars(buf, buf + sizeof(buf), std::fabs(v), std::chars_format::scientific,
                           std::max(count - 1, 0));
    return FromChars(buf, r.ptr, std::signbit(v));
}

// Digits of the binary value well past `decimals`, so that the decimal rounding below sees
// the exact tie cases.
Num ExactNum(double v, int decimals) {
    // The largest double has 309 digits before the point, so this leaves room for them, the point
    // and the decimals + 24 digits requested below.
    std::string buf(400 + decimals + 32, '\0');
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v),
                           std::chars_format::fixed, decimals + 24);
    if (r.ec != std::errc()) {
        return SignificantNum(v, 17);
    }
    return FromChars(buf.data(), r.ptr, std::signbit(v));
}

// Keeps `pos` leading digits, rounding half away from zero.
void RoundAt(Num& n, int pos) {
    // `pos` counts from the first significant digit, not from the decimal point. Callers wanting a
    // number of decimals pass scale + decimals. With no digits to drop, the number stays as it is.
    if (pos >= static_cast<int>(n.digits.size())) {
        return;
    }
    // The first digit lies at least one place below the rounding position, so the value is under
    // half a unit and becomes zero.
    if (pos < 0) {
        n.digits.clear();
        n.scale = 0;
        return;
    }
    // Read before the resize below removes this digit. With `pos` 0 it is the first digit itself,
    // so 0.7 rounded to no decimals still becomes 1.
    bool up = n.digits[pos] >= '5';
    n.digits.resize(pos);
    if (up) {
        int j = pos - 1;
        // Nines turn into zeros when a carry passes through them, and trailing zeros are not
        // stored, so they are simply dropped: "1996" cut to three digits becomes "2" with the same
        // scale.
        while (j >= 0 && n.digits[j] == '9') {
            --j;
        }
        // Every kept digit was a nine, or none was kept, so the carry makes a new leading digit:
        // 9.99 to one decimal goes from "999" with scale 1 to "1" with scale 2, which is 10.
        if (j < 0) {
            n.digits = "1";
            n.scale += 1;
        } else {
            n.digits[j]++;
            n.digits.resize(j + 1);
        }
    }
    Trim(n);
}

// Positions outside the stored digits read as zero on both sides. Negative ones are the zeros
// between the point and the first digit: 0.05 is "5" with scale -1, so its first decimal is
// position -1.
char DigitAt(const Num& n, int i) {
    return (i >= 0 && i < static_cast<int>(n.digits.size())) ? n.digits[i] : '0';
}

// Writes no sign; callers add it beforehand. A value below 1 has no integer digits in Num, so a
// single 0 stands for them.
void AppendInt(std::string& out, const Num& n, bool group) {
    if (n.scale <= 0) {
        out.push_back('0');
        return;
    }
    for (int i = 0; i < n.scale; ++i) {
        out.push_back(DigitAt(n, i));
        // Separators depend on how many digits are still to come, so groups line up from the
        // right: 1234567 gets one after the 1 and one after the 4.
        int left = n.scale - i - 1;
        if (group && left > 0 && left % 3 == 0) {
            out.push_back(',');
        }
    }
}

// Expects `n` rounded to `decimals`.
void AppendFixed(std::string& out, const Num& n, int decimals, bool group) {
    AppendInt(out, n, group);
    if (decimals > 0) {
        out.push_back('.');
        for (int k = 0; k < decimals; ++k) {
            out.push_back(DigitAt(n, n.scale + k));
        }
    }
}

// Pads the exponent to at least `minDigits`, so -5 with two digits gives "E-05". A minus is always
// written, a plus only when `plusSign` is set.
void AppendExponent(std::string& out, int exp, char expChar, int minDigits, bool plusSign) {
    out.push_back(expChar);
    if (exp < 0) {
        out.push_back('-');
        exp = -exp;
    } else if (plusSign) {
        out.push_back('+');
    }
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof(buf), exp);
    for (int k = static_cast<int>(r.ptr - buf); k < minDigits; ++k) {
        out.push_back('0');
    }
    out.append(buf, r.ptr);
}

// Shortest/general layout: plain unless the exponent is out of [-5, nMax).
void AppendGeneral(std::string& out, const Num& n, int nMax, char expChar) {
    if (n.neg) {
        out.push_back('-');
    }
    int digPos = n.scale;
    bool scientific = false;
    // The test is on scale, which is one more than the exponent. 0.0001 has scale -3 and stays
    // plain, while 0.00001 has scale -4 and prints as 1E-05.
    if (!n.digits.empty() && (digPos > nMax || digPos < -3)) {
        // One digit goes before the point from here on; the real position is still in n.scale and
        // goes into the exponent at the end.
        digPos = 1;
        scientific = true;
    }
    int size = static_cast<int>(n.digits.size());
    int i = 0;
    if (digPos > 0) {
        for (; i < digPos; ++i) {
            out.push_back(DigitAt(n, i));
        }
    } else {
        out.push_back('0');
    }
    // A negative position means zeros after the point before the first digit: 0.05 has position -1
    // and prints "0", ".", one zero, then "5".
    if (i < size || digPos < 0) {
        out.push_back('.');
        for (; digPos < 0; ++digPos) {
            out.push_back('0');
        }
        for (; i < size; ++i) {
            out.push_back(n.digits[i]);
        }
    }
    if (scientific) {
        AppendExponent(out, n.scale - 1, expChar, 2, true);
    }
}

void AppendScientific(std::string& out, Num n, int precision, char expChar) {
    // Must come before the exponent is worked out, because a carry can raise the scale: 9.99 with
    // precision 1 becomes 1.0E+001.
    RoundAt(n, precision + 1);
    if (n.neg) {
        out.push_back('-');
    }
    out.push_back(DigitAt(n, 0));
    if (precision > 0) {
        out.push_back('.');
        for (int k = 1; k <= precision; ++k) {
            out.push_back(DigitAt(n, k));
        }
    }
    AppendExponent(out, n.digits.empty() ? 0 : n.scale - 1, expChar, 3, true);
}

bool IsFloating(const FormatArg& a) {
    return a.kind() == FormatArg::Kind::Float || a.kind() == FormatArg::Kind::Double;
}

double FloatingValue(const FormatArg& a) {
    return a.kind() == FormatArg::Kind::Float ? static_cast<double>(a.asFloat()) : a.asDouble();
}

Num IntegerNum(const FormatArg& a) {
    if (a.kind() == FormatArg::Kind::UInt) {
        return IntNum(a.asUInt(), false);
    }
    int64_t v = a.asInt();
    // Negating in unsigned arithmetic keeps the smallest int64_t valid, whose magnitude does not
    // fit in int64_t.
    uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return IntNum(mag, v < 0);
}

// Returns true when it has written the whole text, and the caller must then stop: Num cannot
// represent NaN or infinity.
bool AppendNonFinite(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
        return true;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-Infinity" : "Infinity";
        return true;
    }
    return false;
}

void AppendDefaultFloating(std::string& out, const FormatArg& a) {
    bool isFloat = a.kind() == FormatArg::Kind::Float;
    double v = FloatingValue(a);
    if (AppendNonFinite(out, v)) {
        return;
    }
    Num n = ShortestNum(v, isFloat);
    // Shortest output may need up to 17 digits for a double or 9 for a float. Raising the limit to
    // the digit count keeps a 16-digit whole number plain, while 1e15, with one digit and scale
    // 16, prints as 1E+15.
    int nMax = std::max(static_cast<int>(n.digits.size()), isFloat ? 7 : 15);
    AppendGeneral(out, n, nMax, 'E');
}

void AppendDefault(std::string& out, const FormatArg& a) {
    switch (a.kind()) {
        case FormatArg::Kind::String:
            out += a.asString();
            return;
        case FormatArg::Kind::Bool:
            out += a.asBool() ? "True" : "False";
            return;
        case FormatArg::Kind::Char:
            out.push_back(a.asChar());
            return;
        case FormatArg::Kind::Int:
        case FormatArg::Kind::UInt: {
            char buf[24];
            auto r = a.kind() == FormatArg::Kind::Int
                         ? std::to_chars(buf, buf + sizeof(buf), a.asInt())
                         : std::to_chars(buf, buf + sizeof(buf), a.asUInt());
            out.append(buf, r.ptr);
            return;
        }
        case FormatArg::Kind::Float:
        case FormatArg::Kind::Double:
            AppendDefaultFloating(out, a);
            return;
    }
}

// Standard number formats: one letter and an optional precision.
bool AppendStandard(std::string& out, const FormatArg& a, char letter, int precision) {
    bool floating = IsFloating(a);
    bool hasPrecision = precision >= 0;
    double fv = floating ? FloatingValue(a) : 0.0;
    // Clearing this bit upper-cases an ASCII letter. AppendValue only passes letters, so nothing
    // else is altered.
    char upper = static_cast<char>(letter & ~0x20);
    if (floating && upper != 'D' && upper != 'X' && AppendNonFinite(out, fv)) {
        return true;
    }
    switch (upper) {
        case 'D': {
            if (floating) {
                return false;
            }
            Num n = IntegerNum(a);
            if (n.neg) {
                out.push_back('-');
            }
            // Zero has scale 0 but prints as one digit, hence the minimum of 1. The precision
            // counts digits without the sign: -42 with D5 gives -00042.
            int len = std::max(n.scale, 1);
            for (int k = len; k < precision; ++k) {
                out.push_back('0');
            }
            AppendInt(out, n, false);
            return true;
        }
        case 'X': {
            if (floating) {
                return false;
            }
            uint64_t v =
                a.kind() == FormatArg::Kind::UInt ? a.asUInt() : static_cast<uint64_t>(a.asInt());
            // Cuts a sign-extended value back to its own width, so a 32-bit -1 prints as eight f
            // digits, not sixteen. The test also avoids a shift by 64, which is undefined.
            if (a.bits() < 64) {
                v &= (uint64_t{1} << a.bits()) - 1;
            }
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof(buf), v, 16);
            if (letter == 'X') {
                std::transform(buf, r.ptr, buf, [](char c) {
                    return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 32) : c;
                });
            }
            for (int k = static_cast<int>(r.ptr - buf); k < precision; ++k) {
                out.push_back('0');
            }
            out.append(buf, r.ptr);
            return true;
        }
        case 'F':
        case 'N':
        case 'C':
        case 'P': {
            int decimals = hasPrecision ? precision : 2;
            int shift = upper == 'P' ? 2 : 0;
            Num n = floating ? ExactNum(fv, decimals + shift) : IntegerNum(a);
            // Multiplies by 100 for P by moving the point. Zero must keep scale 0, or AppendInt
            // would print "00" as its integer part.
            n.scale += n.digits.empty() ? 0 : shift;
            // Done after the shift, so the decimals are those of the percentage: 0.1234 with P1
            // becomes "1234" with scale 2, is cut to three digits and prints as 12.3 %.
            RoundAt(n, n.scale + decimals);
            // The sign is that of the value before rounding, so -0.001 with F2 prints as -0.00.
            // Custom patterns drop it in that case.
            if (n.neg) {
                out.push_back('-');
            }
            if (upper == 'C') {
                out += "\xC2\xA4";
            }
            AppendFixed(out, n, decimals, upper != 'F');
            if (upper == 'P') {
                out += " %";
            }
            return true;
        }
        case 'E': {
            int digits = hasPrecision ? precision : 6;
            // One more than the precision, for the digit before the point. Integers keep all their
            // digits here and are rounded in AppendScientific.
            Num n = floating ? SignificantNum(fv, digits + 1) : IntegerNum(a);
            AppendScientific(out, std::move(n), digits, letter == 'e' ? 'e' : 'E');
            return true;
        }
        case 'G':
        case 'R': {
            char expChar = letter == 'g' ? 'e' : 'E';
            // R ignores its precision, and G treats 0 like a missing one. Floating values then
            // take the shortest digits that round-trip, and integers print in full.
            if (upper == 'R' || precision <= 0) {
                if (floating) {
                    Num n = ShortestNum(fv, a.kind() == FormatArg::Kind::Float);
                    int nMax = std::max(static_cast<int>(n.digits.size()),
                                        a.kind() == FormatArg::Kind::Float ? 7 : 15);
                    AppendGeneral(out, n, nMax, expChar);
                } else {
                    AppendDefault(out, a);
                }
                return true;
            }
            Num n = floating ? SignificantNum(fv, precision) : IntegerNum(a);
            RoundAt(n, precision);
            // The precision is also the limit for plain layout, so the integer 12345 with G3 is
            // rounded to "123" with scale 5 and prints as 1.23E+04.
            AppendGeneral(out, n, precision, expChar);
            return true;
        }
        default:
            return false;
    }
}

// Splits a custom pattern at ';' outside quotes and escapes.
int SplitSections(std::string_view f, std::string_view (&sections)[3]) {
    int count = 0;
    size_t start = 0;
    char quote = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        char c = f[i];
        if (quote) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '\\') {
            ++i;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';' && count < 2) {
            sections[count++] = f.substr(start, i - start);
            start = i + 1;
        }
    }
    // The rest is always a section, so the count is at least 1. After two splits, a further ';'
    // stays in the third section as ordinary text.
    sections[count++] = f.substr(start);
    return count;
}

constexpr std::string_view kPerMille = "\xE2\x80\xB0";

// Filled by Analyse before any output, since scaling and rounding depend on the whole section.
// AppendCustomSection walks the same text again and must classify each character the same way, or
// these counts no longer match.
struct Pattern {
    int intPlaceholders = 0;
    int intZeroFrom = -1;  // index among integer placeholders of the first '0'
    int decPlaceholders = 0;
    int decLastZero = -1;  // index among decimal placeholders of the last '0'
    bool hasPoint = false;
    bool group = false;
    // Commas directly before the point or after the last digit placeholder; each divides the value
    // by 1000.
    int scaleCommas = 0;
    int percents = 0;
    int perMilles = 0;
    bool scientific = false;
};

// Walks a section once for its placeholders and flags.
Pattern Analyse(std::string_view s) {
    Pattern p;
    char quote = 0;
    // A comma's meaning depends on what follows, so commas are held here until the next
    // placeholder, the point or the end. In "#,##0" they mean grouping; in "0,," they divide by a
    // million, so 12000000 prints as 12.
    int pendingCommas = 0;
    bool seenDigit = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (quote) {
            if (c == quote) {
                quote = 0;
            }
            continue;
        }
        if (s.substr(i, kPerMille.size()) == kPerMille) {
            p.perMilles++;
            i += kPerMille.size() - 1;
            continue;
        }
        switch (c) {
            case '\\':
                ++i;
                break;
            case '"':
            case '\'':
                quote = c;
                break;
            case '0':
            case '#':
                if (p.scientific) {
                    break;
                }
                if (pendingCommas > 0 && seenDigit && !p.hasPoint) {
                    p.group = true;
                }
                pendingCommas = 0;
                seenDigit = true;
                if (p.hasPoint) {
                    if (c == '0') {
                        p.decLastZero = p.decPlaceholders;
                    }
                    p.decPlaceholders++;
                } else {
                    if (c == '0' && p.intZeroFrom < 0) {
                        p.intZeroFrom = p.intPlaceholders;
                    }
                    p.intPlaceholders++;
                }
                break;
            case ',':
                if (!p.hasPoint && !p.scientific) {
                    pendingCommas++;
                }
                break;
            case '.':
                if (!p.hasPoint && !p.scientific) {
                    p.scaleCommas += seenDigit ? pendingCommas : 0;
                    pendingCommas = 0;
                    p.hasPoint = true;
                }
                break;
            case '%':
                p.percents++;
                break;
            case 'E':
            case 'e': {
                size_t j = i + 1;
                if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
                    ++j;
                }
                // An E counts as an exponent only when a '0' follows, directly or after a sign.
                // Otherwise it is literal text.
                if (!p.scientific && j < s.size() && s[j] == '0') {
                    p.scientific = true;
                    while (j < s.size() && s[j] == '0') {
                        ++j;
                    }
                    // Stops on the last zero because the loop steps once more. The exponent's
                    // zeros are thus not counted as digit placeholders.
                    i = j - 1;
                }
                break;
            }
            default:
                break;
        }
    }
    if (!p.hasPoint && seenDigit) {
        p.scaleCommas += pendingCommas;
    }
    return p;
}

void AppendCustomSection(std::string& out, std::string_view s, Num n, bool showSign) {
    Pattern p = Analyse(s);
    // Zero is skipped because its scale must stay 0; a shifted one would produce false integer
    // digits.
    if (!n.digits.empty()) {
        n.scale += 2 * p.percents + 3 * p.perMilles - 3 * p.scaleCommas;
    }
    int exponent = 0;
    if (p.scientific) {
        int lead = std::max(p.intPlaceholders, 1);
        if (!n.digits.empty()) {
            // Moves the point so that the integer placeholders are filled, and puts the difference
            // in the exponent: 1234 with "00.0E+0" gets exponent 2 and scale 2, and prints as
            // 12.3E+2.
            exponent = n.scale - lead;
            n.scale = lead;
        }
    }
    RoundAt(n, n.scale + p.decPlaceholders);
    // For 9.96 with "0.0E+0", rounding gives "1" with scale 2, one more integer digit than
    // planned. Moving the point back and raising the exponent gives 1.0E+1.
    if (p.scientific && !n.digits.empty() && n.scale > std::max(p.intPlaceholders, 1)) {
        // Rounding carried into a new digit.
        n.scale--;
        exponent++;
    }
    // Tested after rounding, so -0.001 with "0.00" prints without a sign.
    if (showSign && n.neg && !n.digits.empty()) {
        out.push_back('-');
    }
    // Integer digits, padded to the forced ('0') placeholders.
    std::string intDigits;
    for (int i = 0; i < n.scale; ++i) {
        intDigits.push_back(DigitAt(n, i));
    }
    // Every integer place from the first '0' on must be filled, even where a '#' follows: "#00"
    // forces two digits, so 7 becomes 07.
    int forced = p.intZeroFrom < 0 ? 0 : p.intPlaceholders - p.intZeroFrom;
    if (static_cast<int>(intDigits.size()) < forced) {
        intDigits.insert(0, forced - intDigits.size(), '0');
    }
    int fracAvail = std::max(static_cast<int>(n.digits.size()) - std::max(n.scale, 0), 0);
    int decCount = std::max(p.decLastZero + 1, std::min(p.decPlaceholders, fracAvail));

    const int total = static_cast<int>(intDigits.size());
    int intSeen = 0;
    int decSeen = 0;
    bool inDecimals = false;
    bool inExponent = false;
    auto emitIntDigit = [&](int idx) {
        out.push_back(intDigits[idx]);
        int left = total - idx - 1;
        if (p.group && left > 0 && left % 3 == 0) {
            out.push_back(',');
        }
    };
    // Digits beyond the placeholders go where the first placeholder is (or at the point).
    auto emitOverflow = [&]() {
        // For 123 with "0-0" there is one digit more than placeholders. The 1 is written here,
        // just before the 2 of the first placeholder, which gives 12-3.
        for (int idx = 0; idx < total - p.intPlaceholders; ++idx) {
            emitIntDigit(idx);
        }
    };
    char quote = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (quote) {
            if (c == quote) {
                quote = 0;
            } else {
                out.push_back(c);
            }
            continue;
        }
        if (s.substr(i, kPerMille.size()) == kPerMille) {
            out += kPerMille;
            i += kPerMille.size() - 1;
            continue;
        }
        switch (c) {
            case '\\':
                if (i + 1 < s.size()) {
                    out.push_back(s[++i]);
                }
                break;
            case '"':
            case '\'':
                quote = c;
                break;
            case '0':
            case '#':
                if (inExponent) {
                    break;
                }
                if (!inDecimals) {
                    if (intSeen == 0) {
                        emitOverflow();
                    }
                    // Aligns digits to the placeholders from the right. A negative index is a '#'
                    // with no digit to show: with "###", the value 7 appears only at the third
                    // one.
                    int idx = intSeen - (p.intPlaceholders - total);
                    if (idx >= 0) {
                        emitIntDigit(idx);
                    }
                    intSeen++;
                } else {
                    if (decSeen < decCount) {
                        out.push_back(DigitAt(n, n.scale + decSeen));
                    }
                    decSeen++;
                }
                break;
            // Commas are never copied from the pattern; separators come from emitIntDigit, placed
            // by digit count.
            case ',':
                break;
            case '.':
                if (inDecimals || inExponent) {
                    out.push_back('.');
                    break;
                }
                // Without integer placeholders nothing has written the integer digits yet, so they
                // all go here: 12.5 with ".00" gives 12.50.
                if (p.intPlaceholders == 0) {
                    emitOverflow();
                }
                inDecimals = true;
                // The point appears only when a decimal follows it, so 3 with "0.##" prints as 3.
                if (decCount > 0) {
                    out.push_back('.');
                }
                break;
            case 'E':
            case 'e': {
                size_t j = i + 1;
                bool plus = false;
                if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
                    plus = s[j] == '+';
                    ++j;
                }
                if (p.scientific && !inExponent && j < s.size() && s[j] == '0') {
                    int zeros = 0;
                    while (j < s.size() && s[j] == '0') {
                        ++zeros;
                        ++j;
                    }
                    // The number of zeros is the minimum exponent width, and the letter keeps the
                    // case used in the pattern.
                    AppendExponent(out, exponent, c, zeros, plus);
                    inExponent = true;
                    i = j - 1;
                } else {
                    out.push_back(c);
                }
                break;
            }
            default:
                // Literal text, including '%', whose factor of 100 was already applied to the
                // scale.
                out.push_back(c);
                break;
        }
    }
}

bool AppendCustom(std::string& out, const FormatArg& a, std::string_view format) {
    Num n;
    if (IsFloating(a)) {
        double v = FloatingValue(a);
        if (AppendNonFinite(out, v)) {
            return true;
        }
        // Limits the digits to what the type holds reliably, so that 0.1 + 0.2 appears as 0.3
        // rather than with its binary remainder.
        n = SignificantNum(v, a.kind() == FormatArg::Kind::Float ? 7 : 15);
    } else {
        n = IntegerNum(a);
    }
    std::string_view sections[3];
    int count = SplitSections(format, sections);
    int pick = 0;
    if (n.digits.empty() && count >= 3) {
        pick = 2;
    } else if (n.neg && count >= 2) {
        pick = 1;
    }
    // An empty section falls back to the first, and the automatic sign comes back with it: -5 with
    // "0;" prints as -5.
    if (sections[pick].empty()) {
        pick = 0;
    }
    AppendCustomSection(out, sections[pick], std::move(n), pick == 0);
    return true;
}

bool AppendValue(std::string& out, const FormatArg& a, std::string_view spec) {
    if (spec.empty()) {
        AppendDefault(out, a);
        return true;
    }
    switch (a.kind()) {
        case FormatArg::Kind::String:
        case FormatArg::Kind::Bool:
        case FormatArg::Kind::Char:
            // Texts ignore number formats.
            AppendDefault(out, a);
            return true;
        default:
            break;
    }
    char letter = spec[0];
    bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
    // One letter followed only by digits is a standard format, so "E0" is never read as a pattern.
    // At most nine digits can follow, so the precision always fits in an int.
    if (isLetter && spec.size() <= 10) {
        bool digitsOnly =
            std::all_of(spec.begin() + 1, spec.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digitsOnly) {
            int precision = -1;
            if (spec.size() > 1) {
                std::from_chars(spec.data() + 1, spec.data() + spec.size(), precision);
                if (precision > kMaxPrecision) {
                    return false;
                }
            }
            return AppendStandard(out, a, letter, precision);
        }
    }
    return AppendCustom(out, a, spec);
}

// Counts the bytes that do not continue a UTF-8 sequence, so a multi-byte character takes one
// column of the width instead of several.
size_t CodePoints(std::string_view s, size_t from) {
    size_t count = 0;
    for (size_t i = from; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

// Reads digits at `pos` and moves past them; at least one is required. Checking the exclusive
// limit after every digit stops the value long before it could overflow. After a failure `pos` may
// have moved, so callers give up.
bool ParseNumber(std::string_view f, size_t& pos, int limit, int& value) {
    if (pos >= f.size() || f[pos] < '0' || f[pos] > '9') {
        return false;
    }
    value = 0;
    while (pos < f.size() && f[pos] >= '0' && f[pos] <= '9') {
        value = value * 10 + (f[pos] - '0');
        if (value >= limit) {
            return false;
        }
        ++pos;
    }
    return true;
}

void SkipSpaces(std::string_view f, size_t& pos) {
    while (pos < f.size() && f[pos] == ' ') {
        ++pos;
    }
}

}  // namespace

// Appends to `out`, and on failure cuts it back to its length on entry, so partial output never
// remains. `f` must not point into `out`, because appending can reallocate it.
bool Formatter::TryFormat(std::string& out, std::string_view f, std::span<const FormatArg> args) {
    const size_t mark = out.size();
    auto fail = [&]() {
        out.resize(mark);
        return false;
    };
    size_t pos = 0;
    const size_t n = f.size();
    while (pos < n) {
        size_t next = f.find_first_of("{}", pos);
        if (next == std::string_view::npos) {
            out.append(f.substr(pos));
            break;
        }
        out.append(f.substr(pos, next - pos));
        pos = next + 1;
        char ch = f[next];
        // A doubled brace stands for one literal brace. This has to be tested before a '{' is
        // taken as the start of an item.
        if (pos < n && f[pos] == ch) {
            out.push_back(ch);
            ++pos;
            continue;
        }
        if (ch == '}') {
            return fail();
        }
        int index = 0;
        if (!ParseNumber(f, pos, kMaxIndex, index)) {
            return fail();
        }
        SkipSpaces(f, pos);
        int width = 0;
        bool left = false;
        if (pos < n && f[pos] == ',') {
            ++pos;
            SkipSpaces(f, pos);
            if (pos < n && f[pos] == '-') {
                left = true;
                ++pos;
            }
            if (!ParseNumber(f, pos, kMaxWidth, width)) {
                return fail();
            }
            SkipSpaces(f, pos);
        }
        std::string_view spec;
        if (pos < n && f[pos] == ':') {
            ++pos;
            // The spec ends at the first closing brace, even one inside quotes, so a custom
            // pattern cannot contain braces.
            size_t end = f.find_first_of("{}", pos);
            if (end == std::string_view::npos || f[end] == '{') {
                return fail();
            }
            spec = f.substr(pos, end - pos);
            pos = end;
        }
        if (pos >= n || f[pos] != '}') {
            return fail();
        }
        ++pos;
        if (index >= static_cast<int>(args.size())) {
            return fail();
        }
        size_t start = out.size();
        if (!AppendValue(out, args[index], spec)) {
            return fail();
        }
        // Only the text of this item is measured, and longer text is never cut. For 3.14159,
        // "{0,6:F1}" produces three characters, so three spaces are inserted in front of them.
        size_t len = CodePoints(out, start);
        if (len < static_cast<size_t>(width)) {
            size_t pad = static_cast<size_t>(width) - len;
            if (left) {
                out.append(pad, ' ');
            } else {
                out.insert(start, pad, ' ');
            }
        }
    }
    return true;
}

std::string Formatter::ToText(const FormatArg& value) {
    std::string out;
    AppendDefault(out, value);
    return out;
}

// Returns nullopt when the format is refused, for example a precision above 100 or D with a
// floating value. An empty format gives the default text.
std::optional<std::string> Formatter::ToText(const FormatArg& value, std::string_view format) {
    std::string out;
    if (!AppendValue(out, value, format)) {
        return std::nullopt;
    }
    return out;
}

}  // namespace qov
