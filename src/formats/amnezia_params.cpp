#include "formats/amnezia_params.h"

#include <algorithm>
#include <charconv>
#include <optional>

// The rules below, their bounds and where each comes from are set out in
// docs/amneziawg-parameters.md.

namespace {

using Parameter = AmneziaParams::Parameter;
using Problem = AmneziaParams::Problem;
using Range = AmneziaParams::Range;
using Tag = AmneziaParams::Tag;

constexpr int parameterCount = 16;
constexpr std::array<std::string_view, parameterCount> names { "Jc", "Jmin", "Jmax", "S1", "S2", "S3", "S4",
    "H1", "H2", "H3", "H4", "I1", "I2", "I3", "I4", "I5" };
constexpr std::array<std::string_view, parameterCount> lowerNames { "jc", "jmin", "jmax", "s1", "s2", "s3",
    "s4", "h1", "h2", "h3", "h4", "i1", "i2", "i3", "i4", "i5" };

// Keys only AmneziaWG versions after 2.0 know: such a configuration reads as
// the newest version this reader knows, whatever else it sets.
constexpr std::array<std::string_view, 9> newerKeys { "headerprotectionkey", "contentpaddingaddition",
    "rekeyaftertime", "rekeytimeout", "rejectaftertime", "keepalivetimeout", "maxhandshakeattempts",
    "randomtrailers", "disablecookies" };

// Bounds: a junk packet and every padded message of the smallest kind fits
// the IPv6 minimum MTU of 1280 bytes.
constexpr uint32_t maxJunkCount = 128;
constexpr uint32_t maxJunkSize = 1280;
constexpr uint32_t initiationSize = 148, responseSize = 92, cookieSize = 64, transportSize = 32;
constexpr std::array<uint32_t, 4> maxPadding { maxJunkSize - initiationSize, maxJunkSize - responseSize,
    maxJunkSize - cookieSize, maxJunkSize - transportSize };
// The largest UDP payload over IPv4 (65535 less the IP and UDP headers).
constexpr uint64_t maxSignatureSize = 65507;
constexpr uint32_t counterSize = 4, timestampSize = 4;

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equalsLower(std::string_view text, std::string_view lowerKey)
{
    return text.size() == lowerKey.size()
        && std::equal(
            text.begin(), text.end(), lowerKey.begin(), [](char a, char b) { return lower(a) == b; });
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Plain decimal digits, no sign and no spaces. Digits past `max` are out of
// range rather than not a number.
std::expected<uint32_t, Problem> decimal(std::string_view text, uint32_t max)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), isDigit))
        return std::unexpected(Problem::notANumber);
    // Leading zeros cannot push a value past the bound.
    const size_t first = std::min(text.find_first_not_of('0'), text.size() - 1);
    text.remove_prefix(first);
    uint64_t value = 0;
    if (text.size() > 10) return std::unexpected(Problem::outOfRange);
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value > max) return std::unexpected(Problem::outOfRange);
    return uint32_t(value);
}

// One number, or "low-high" with low <= high.
std::expected<Range, Problem> headerValue(std::string_view text)
{
    constexpr uint32_t max = UINT32_MAX;
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos) {
        const auto value = decimal(text, max);
        if (!value) return std::unexpected(value.error());
        return Range { *value, *value };
    }
    const auto low = decimal(text.substr(0, dash), max);
    const auto high = decimal(text.substr(dash + 1), max);
    // A second dash or a sign makes a side not a number.
    if (!low) return std::unexpected(low.error());
    if (!high) return std::unexpected(high.error());
    if (*low > *high) return std::unexpected(Problem::outOfRange);
    return Range { *low, *high };
}

bool switchedOff(std::string_view value)
{
    return equalsLower(value, "off") || equalsLower(value, "(off)") || value == "0"
        || equalsLower(value, "false");
}

// A decimal integer with an optional sign other than zero, as the label reads S3 and S4.
bool nonZeroInteger(std::string_view value)
{
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) value.remove_prefix(1);
    if (value.empty() || !std::all_of(value.begin(), value.end(), isDigit)) return false;
    return value.find_first_not_of('0') != std::string_view::npos;
}

// The version the protocol label gives for the parameters present.
AmneziaParams::Version versionOf(const std::array<std::string_view, parameterCount> &values, bool newer)
{
    using V = AmneziaParams::Version;
    const auto present = [&](Parameter p) { return !values[size_t(p)].empty(); };
    if (newer) return V::v2_0;
    for (Parameter p : { Parameter::h1, Parameter::h2, Parameter::h3, Parameter::h4 })
        if (values[size_t(p)].find('-') != std::string_view::npos) return V::v2_0;
    for (Parameter p : { Parameter::s3, Parameter::s4 })
        if (nonZeroInteger(values[size_t(p)])) return V::v2_0;
    for (int p = int(Parameter::i1); p <= int(Parameter::i5); ++p)
        if (present(Parameter(p))) return V::v1_5;
    for (int p = int(Parameter::jc); p <= int(Parameter::h4); ++p)
        if (present(Parameter(p))) return V::v1_0;
    return V::wireGuard;
}

bool intersects(Range a, Range b)
{
    return a.low <= b.high && b.low <= a.high;
}

std::optional<AmneziaParams::Failure> headerClash(const std::array<Range, 4> &h)
{
    for (int j = 0; j < 4; ++j) {
        const Parameter parameter = Parameter(int(Parameter::h1) + j);
        // An own WireGuard type is what a stock peer sends; another one would
        // make the message read as that other kind.
        for (uint32_t type = 1; type <= 4; ++type)
            if (type != uint32_t(j + 1) && h[j].contains(type))
                return AmneziaParams::Failure { parameter, Problem::collides };
        for (int i = 0; i < j; ++i) {
            if (!intersects(h[i], h[j])) continue;
            const bool single = h[i].low == h[i].high && h[j].low == h[j].high;
            return AmneziaParams::Failure { parameter, single ? Problem::collides : Problem::overlaps };
        }
    }
    return std::nullopt;
}

std::optional<AmneziaParams::Failure> sizeClash(const AmneziaParams &p)
{
    const uint32_t initiation = initiationSize + p.s1, response = responseSize + p.s2;
    if (initiation == response) return AmneziaParams::Failure { Parameter::s2, Problem::sameSizes };
    if (p.version != AmneziaParams::Version::v2_0) return std::nullopt;
    const uint32_t cookie = cookieSize + p.s3, transport = transportSize + p.s4;
    if (cookie == initiation || cookie == response)
        return AmneziaParams::Failure { Parameter::s3, Problem::sameSizes };
    if (transport == initiation || transport == response || transport == cookie)
        return AmneziaParams::Failure { Parameter::s4, Problem::sameSizes };
    return std::nullopt;
}

} // namespace

std::string_view AmneziaParams::name(Parameter parameter)
{
    return names[size_t(parameter)];
}

bool AmneziaParams::reads(std::string_view key)
{
    const auto matches = [&](std::string_view k) { return equalsLower(key, k); };
    return std::any_of(lowerNames.begin(), lowerNames.end(), matches)
        || std::any_of(newerKeys.begin(), newerKeys.end(), matches);
}

std::expected<AmneziaParams::Signature, AmneziaParams::Problem> AmneziaParams::parseSignature(
    std::string_view text)
{
    Signature tags;
    uint64_t total = 0;
    const auto grow = [&](uint64_t bytes) {
        total += bytes;
        return total <= maxSignatureSize;
    };
    size_t at = 0;
    const auto skipSpaces = [&] {
        while (at < text.size() && isSpace(text[at]))
            ++at;
    };
    while (true) {
        skipSpaces();
        if (at == text.size()) break;
        if (text[at] != '<') return std::unexpected(Problem::badTags);
        const size_t close = text.find('>', at);
        if (close == std::string_view::npos) return std::unexpected(Problem::badTags);
        std::string_view body = text.substr(at + 1, close - at - 1);
        at = close + 1;

        const size_t nameEnd = std::min(body.find_first_of(" \t"), body.size());
        const std::string_view tagName = body.substr(0, nameEnd);
        std::string_view argument = body.substr(nameEnd);
        while (!argument.empty() && isSpace(argument.front()))
            argument.remove_prefix(1);
        while (!argument.empty() && isSpace(argument.back()))
            argument.remove_suffix(1);

        Tag tag;
        if (tagName == "b") {
            if (argument.size() < 2 || argument[0] != '0' || lower(argument[1]) != 'x')
                return std::unexpected(Problem::badTags);
            const std::string_view hex = argument.substr(2);
            if (hex.empty() || hex.size() % 2 != 0) return std::unexpected(Problem::badTags);
            if (!grow(hex.size() / 2)) return std::unexpected(Problem::tooLong);
            tag.kind = Tag::Kind::bytes;
            tag.bytes.reserve(hex.size() / 2);
            for (size_t i = 0; i < hex.size(); i += 2) {
                const int high = hexValue(hex[i]), low = hexValue(hex[i + 1]);
                if (high < 0 || low < 0) return std::unexpected(Problem::badTags);
                tag.bytes.push_back(uint8_t(high * 16 + low));
            }
        } else if (tagName == "r" || tagName == "rc" || tagName == "rd") {
            const auto length = decimal(argument, UINT32_MAX);
            if (!length) {
                if (length.error() == Problem::outOfRange) return std::unexpected(Problem::tooLong);
                return std::unexpected(Problem::badTags);
            }
            if (*length == 0) return std::unexpected(Problem::badTags);
            if (!grow(*length)) return std::unexpected(Problem::tooLong);
            tag.kind = tagName == "r" ? Tag::Kind::random
                : tagName == "rc"     ? Tag::Kind::letters
                                      : Tag::Kind::digits;
            tag.length = *length;
        } else if (tagName == "c" || tagName == "t") {
            if (!argument.empty()) return std::unexpected(Problem::badTags);
            tag.kind = tagName == "c" ? Tag::Kind::counter : Tag::Kind::timestamp;
            if (!grow(tagName == "c" ? counterSize : timestampSize)) return std::unexpected(Problem::tooLong);
        } else {
            return std::unexpected(Problem::badTags);
        }
        tags.push_back(std::move(tag));
    }
    return tags;
}

std::expected<AmneziaParams, AmneziaParams::Failure> AmneziaParams::read(
    std::span<const std::pair<std::string_view, std::string_view>> pairs)
{
    // The last value given for a key counts; an empty one sets nothing.
    std::array<std::string_view, parameterCount> values {};
    bool newer = false;
    for (const auto &[key, value] : pairs) {
        if (value.empty()) continue;
        for (size_t k = 0; k < lowerNames.size(); ++k)
            if (equalsLower(key, lowerNames[k])) values[k] = value;
        if (std::any_of(
                newerKeys.begin(), newerKeys.end(), [&](std::string_view k) { return equalsLower(key, k); })
            && !switchedOff(value))
            newer = true;
    }

    AmneziaParams params;
    params.version = versionOf(values, newer);
    const auto failed = [](Parameter parameter, Problem problem) {
        return std::unexpected(Failure { parameter, problem });
    };

    const std::array<std::pair<Parameter, uint32_t *>, 7> numbers { { { Parameter::jc, &params.jc },
        { Parameter::jmin, &params.jmin }, { Parameter::jmax, &params.jmax }, { Parameter::s1, &params.s1 },
        { Parameter::s2, &params.s2 }, { Parameter::s3, &params.s3 }, { Parameter::s4, &params.s4 } } };
    for (const auto &[parameter, field] : numbers) {
        const std::string_view value = values[size_t(parameter)];
        if (value.empty()) continue;
        uint32_t max = maxJunkSize;
        if (parameter == Parameter::jc) max = maxJunkCount;
        if (parameter >= Parameter::s1) max = maxPadding[size_t(parameter) - size_t(Parameter::s1)];
        const auto number = decimal(value, max);
        if (!number) return failed(parameter, number.error());
        *field = *number;
    }
    for (int k = 0; k < 4; ++k) {
        const Parameter parameter = Parameter(int(Parameter::h1) + k);
        const std::string_view value = values[size_t(parameter)];
        if (value.empty()) continue;
        const auto range = headerValue(value);
        if (!range) return failed(parameter, range.error());
        // Zero is how tools write a type they leave alone: WireGuard's own stays.
        if (*range != Range { 0, 0 }) params.h[k] = *range;
    }
    for (int k = 0; k < 5; ++k) {
        const Parameter parameter = Parameter(int(Parameter::i1) + k);
        const std::string_view value = values[size_t(parameter)];
        if (value.empty()) continue;
        auto signature = parseSignature(value);
        if (!signature) return failed(parameter, signature.error());
        params.i[k] = std::move(*signature);
    }

    if (params.jmin > params.jmax) return failed(Parameter::jmin, Problem::jminAboveJmax);
    if (const auto clash = headerClash(params.h)) return std::unexpected(*clash);
    if (const auto clash = sizeClash(params)) return std::unexpected(*clash);
    return params;
}
