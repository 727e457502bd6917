#include "support/doh_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <httplib.h>

DohStandIn::DohStandIn()
{
    const auto handler = [this](const httplib::Request &request, httplib::Response &response) {
        // Decode the query the way a real service would, from the raw target.
        const QUrl target(QString::fromStdString(request.target));
        Asked asked { QString::fromStdString(request.path), {},
            QString::fromStdString(request.get_header_value("Accept")) };
        for (const auto &item : QUrlQuery(target).queryItems(QUrl::FullyDecoded))
            asked.items.append(item);
        const QString name = QUrlQuery(target).queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);

        Canned canned { 200, json(name, {}), QStringLiteral("application/dns-json") };
        {
            std::lock_guard lock(m_mutex);
            m_asked.append(asked);
            if (const auto found = m_answers.constFind(name); found != m_answers.cend())
                canned = *found;
            else if (m_fallback)
                canned = *m_fallback;
        }
        if (!canned.location.isEmpty()) {
            response.set_redirect(canned.location.toString(QUrl::FullyEncoded).toStdString(), canned.status);
            return;
        }
        response.status = canned.status;
        response.set_content(canned.body.toStdString(), canned.contentType.toStdString());
    };
    m_server.server().Get("/dns-query", handler);
    m_server.server().Get("/resolve", handler);
    m_server.start();
}

QByteArray DohStandIn::json(const QString &name, const QList<Record> &records)
{
    QJsonArray answers;
    for (const Record &record : records)
        answers.append(QJsonObject {
            { "name", name }, { "type", record.type }, { "TTL", 300 }, { "data", record.data } });
    QJsonObject reply { { "Status", records.isEmpty() ? 3 : 0 }, { "TC", false }, { "RD", true },
        { "RA", true }, { "Question", QJsonArray { QJsonObject { { "name", name }, { "type", 1 } } } } };
    if (!records.isEmpty()) reply.insert(QStringLiteral("Answer"), answers);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

void DohStandIn::answer(const QString &name, const QList<Record> &records, int status)
{
    answerRaw(name, status, json(name, records), QStringLiteral("application/dns-json"));
}

void DohStandIn::answerRaw(
    const QString &name, int status, const QByteArray &body, const QString &contentType)
{
    std::lock_guard lock(m_mutex);
    m_answers.insert(name, Canned { status, body, contentType });
}

void DohStandIn::redirect(const QString &name, const QUrl &location)
{
    std::lock_guard lock(m_mutex);
    m_answers.insert(name, Canned { 302, {}, {}, location });
}

void DohStandIn::answerEveryOther(int status, const QByteArray &body, const QString &contentType)
{
    std::lock_guard lock(m_mutex);
    m_fallback = Canned { status, body, contentType };
}

QList<DohStandIn::Asked> DohStandIn::asked() const
{
    std::lock_guard lock(m_mutex);
    return m_asked;
}

QStringList DohStandIn::askedNames() const
{
    QStringList names;
    for (const Asked &asked : asked())
        for (const auto &[key, value] : asked.items)
            if (key == u"name") names.append(value);
    return names;
}
