#pragma once

#include "support/test_tls.h"
#include "tunnel/resolution.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <mutex>

// A JSON DNS-over-HTTPS service on loopback, answering GET /dns-query and
// GET /resolve from a table of names. Unknown names get an NXDOMAIN answer
// without records.
class DohStandIn {
public:
    struct Record {
        int type; // 1 A, 5 CNAME, 28 AAAA
        QString data;
    };
    struct Asked {
        QString path;
        QList<std::pair<QString, QString>> items; // query items as received, in order
        QString accept;
    };

    DohStandIn();

    // A well-formed JSON answer holding the records, with the given status.
    void answer(const QString &name, const QList<Record> &records, int status = 200);
    // Any body, for error pages and malformed answers.
    void answerRaw(const QString &name, int status, const QByteArray &body, const QString &contentType);
    // A 302 to another address.
    void redirect(const QString &name, const QUrl &location);
    // The same raw answer for every name not in the table.
    void answerEveryOther(int status, const QByteArray &body, const QString &contentType);

    static QByteArray json(const QString &name, const QList<Record> &records);

    QUrl endpoint(const QString &path = QStringLiteral("/dns-query")) const { return m_server.url(path); }
    // Lookups that only this stand-in answers: both its endpoints, and a
    // system resolver that knows no name.
    Tuning::Sources onlySources() const
    {
        Tuning::Sources sources;
        sources.systemResolver = [](const QString &) { return QStringList(); };
        sources.endpoints = { endpoint(QStringLiteral("/dns-query")), endpoint(QStringLiteral("/resolve")) };
        return sources;
    }
    TestHttpsServer &server() { return m_server; }
    QList<Asked> asked() const;
    QStringList askedNames() const;

private:
    struct Canned {
        int status = 200;
        QByteArray body;
        QString contentType;
        QUrl location;
    };

    mutable std::mutex m_mutex;
    QHash<QString, Canned> m_answers;
    std::optional<Canned> m_fallback;
    QList<Asked> m_asked;
    TestHttpsServer m_server { 64 };
};
