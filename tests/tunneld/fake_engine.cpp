// Stands in for wireguard-go in tests without root: "-f NAME" serves a control
// socket NAME.sock in $FAKE_UAPI_DIR. A set is recorded in $FAKE_UAPI_LOG with
// key values masked; a get answers the lines of NAME.get in the same folder.
#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3 || arguments[1] != u"-f") return 2;
    if (qEnvironmentVariable("WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD") != u"1") return 3;
    const QString path
        = qEnvironmentVariable("FAKE_UAPI_DIR") + u'/' + arguments[2] + QStringLiteral(".sock");
    QLocalServer server;
    QLocalServer::removeServer(path);
    if (!server.listen(path)) return 4;
    // Tests end the engine by this pid to see how the service takes its death.
    QFile pid(qEnvironmentVariable("FAKE_UAPI_DIR") + u'/' + arguments[2] + QStringLiteral(".pid"));
    if (pid.open(QIODevice::WriteOnly)) pid.write(QByteArray::number(QCoreApplication::applicationPid()));
    pid.close();
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        QLocalSocket *socket = server.nextPendingConnection();
        auto *buffer = new QByteArray;
        QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket, buffer] {
            delete buffer;
            socket->deleteLater();
        });
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, path] {
            *buffer += socket->readAll();
            if (!buffer->endsWith("\n\n")) return;
            if (buffer->startsWith("set=1\n")) {
                QFile log(qEnvironmentVariable("FAKE_UAPI_LOG"));
                if (log.open(QIODevice::Append)) {
                    for (const QByteArray &line : buffer->split('\n')) {
                        if (line.startsWith("private_key=") || line.startsWith("preshared_key="))
                            log.write(line.left(line.indexOf('=') + 1) + "(key)\n");
                        else if (!line.isEmpty())
                            log.write(line + '\n');
                    }
                    log.write("--\n");
                }
                socket->write("errno=0\n\n");
            } else {
                QFile figures(path.chopped(5) + QStringLiteral(".get"));
                const QByteArray get = figures.open(QIODevice::ReadOnly) ? figures.readAll() : QByteArray();
                // The real engine also reports the key; the service must not pass it on.
                QByteArray answer = "private_key=" + QByteArray(64, 'a') + '\n';
                if (!get.trimmed().isEmpty()) answer += get.trimmed() + '\n';
                socket->write(answer + "errno=0\n\n");
            }
            buffer->clear();
        });
    });
    return app.exec();
}
