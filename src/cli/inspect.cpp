#include "app/language.h"
#include "cli/commands.h"
#include "core/saved.h"
#include "formats/config_text.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cstdio>
#include <optional>

namespace {

// An opened file is read up to 1 MiB; one byte more means it is too large.
constexpr qint64 largestFile = 1'048'576;

std::optional<QString> readText(QFile &file)
{
    QByteArray data;
    while (data.size() <= largestFile) {
        const QByteArray chunk = file.read(largestFile + 1 - data.size());
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError) return std::nullopt;
            break;
        }
        data += chunk;
    }
    if (data.size() > largestFile) return std::nullopt;
    QStringDecoder decoder(QStringConverter::Utf8);
    QString text = decoder(data);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// The file's name without its last extension ("a.b.conf" gives "a.b").
QString suggestedName(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.first(dot) : name;
}

// Names come from keys written by others: keep each record on its line.
QString oneLine(QString text)
{
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u == u'\t' || (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029) c = u' ';
    }
    return text;
}

} // namespace

int inspectCommand(const CommandIO &io)
{
    if (io.args.size() > 1) return 2;
    const QString source = io.args.value(0, QStringLiteral("-"));

    QFile file;
    bool opened = false;
    QString fallbackName;
    if (source == u"-") {
        opened = file.open(stdin, QIODevice::ReadOnly);
        fallbackName = localized("Мой сервер");
    } else {
        file.setFileName(source);
        opened = file.open(QIODevice::ReadOnly);
        fallbackName = suggestedName(source);
    }
    const auto text = opened ? readText(file) : std::nullopt;
    if (!text) {
        io.out << "error\t" << localized("Не удалось прочитать файл.") << '\n';
        return 1;
    }

    const QString offer = text->trimmed();
    if (offer.startsWith(QLatin1StringView("https://")) || offer.startsWith(QLatin1StringView("http://"))) {
        io.out << "subscription\t" << oneLine(offer) << '\n';
        return 0;
    }

    const auto profiles = Direct::profiles(*text, fallbackName);
    if (!profiles) {
        io.out << "error\t" << oneLine(profiles.error().message) << '\n';
        return 1;
    }
    for (const Direct &profile : *profiles)
        io.out << "profile\t" << oneLine(profile.name) << '\t' << ConfigText::protocolLabel(profile.config)
               << '\n';
    return 0;
}
