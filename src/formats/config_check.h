#pragma once

#include "formats/amnezia_params.h"
#include "formats/config_lines.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <expected>
#include <string>
#include <utility>
#include <vector>

// Screening of configuration text before it is stored or handed to the tunnel.
struct ConfigCheck {
    enum class Failure {
        commands, // a PreUp, PostUp, PreDown or PostDown line
        privateKey, // a service-issued configuration carries a private key
        noInterface, // a service-issued configuration has no [Interface] section
        controlCharacter, // NUL or another control character (tab and line breaks aside)
    };

    // What the first word of a line (comment cut, trimmed) is, split at "="
    // and white space, with format characters ignored.
    enum class Word { other, command, privateKey };
    static Word firstWord(QStringView content);

    // Refuses text holding a control character, and command lines in any
    // section, however they are spelled; for a configuration from the
    // subscription service also a private key and a missing [Interface] section.
    static std::expected<void, Failure> check(QStringView text, bool issuedByService);

    // A service-issued configuration completed with the device's 32-byte
    // private key, on a line right after the first [Interface] header. All
    // other lines stay as written; lines are joined with "\n".
    static std::expected<QString, Failure> insertingKey(QStringView text, QByteArrayView privateKey);

    // The AmneziaWG parameters of the text's [Interface] sections, read and checked.
    static std::expected<AmneziaParams, AmneziaParams::Failure> amneziaParams(QStringView text);
    // The same, read from lines a caller walks anyway: take() every line in
    // order, then params().
    class AmneziaLines {
    public:
        void take(const ConfigLines::Line &line);
        std::expected<AmneziaParams, AmneziaParams::Failure> params() const;

    private:
        // Only the keys the reader looks at are copied: a private key never is.
        std::vector<std::pair<std::string, std::string>> owned;
        bool inInterface = false;
    };
    // The wording of a parameter failure, a translation key with one "%@" for
    // the parameter's name. The tunnel service words its own refusals with it
    // in the configuration's language, the interface in the user's.
    static const char *amneziaKey(AmneziaParams::Problem problem);
};
