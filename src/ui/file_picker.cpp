#include "ui/file_picker.h"

#include "text/interface_language.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <csignal>
#include <optional>
#include <sys/prctl.h>
#include <utility>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString chooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
// A portal that is installed but has to start first answers within this.
constexpr int portalTimeoutMs = 5000;

// The portal's filter: a name and its (kind, pattern) pairs, kind 0 a glob.
struct PortalPattern {
    uint kind = 0;
    QString pattern;
};
struct PortalFilter {
    QString name;
    QList<PortalPattern> patterns;
};

QDBusArgument &operator<<(QDBusArgument &argument, const PortalPattern &pattern)
{
    argument.beginStructure();
    argument << pattern.kind << pattern.pattern;
    argument.endStructure();
    return argument;
}
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalPattern &pattern)
{
    argument.beginStructure();
    argument >> pattern.kind >> pattern.pattern;
    argument.endStructure();
    return argument;
}
QDBusArgument &operator<<(QDBusArgument &argument, const PortalFilter &filter)
{
    argument.beginStructure();
    argument << filter.name << filter.patterns;
    argument.endStructure();
    return argument;
}
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalFilter &filter)
{
    argument.beginStructure();
    argument >> filter.name >> filter.patterns;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(PortalPattern)
Q_DECLARE_METATYPE(PortalFilter)

namespace {

void registerPortalTypes()
{
    static const bool once = [] {
        qDBusRegisterMetaType<PortalPattern>();
        qDBusRegisterMetaType<QList<PortalPattern>>();
        qDBusRegisterMetaType<PortalFilter>();
        qDBusRegisterMetaType<QList<PortalFilter>>();
        return true;
    }();
    (void)once;
}

// The X11 id of the window a dialog belongs to; only X11 ids can be named
// to another process without a handshake.
std::optional<WId> x11Window(const QWindow *window)
{
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
    return window->winId();
}

QString parentWindowName(const QWindow *window)
{
    const auto id = x11Window(window);
    return id ? QStringLiteral("x11:%1").arg(*id, 0, 16) : QString();
}

} // namespace

FilePicker::FilePicker(QObject *parent)
    : QObject(parent)
    , bus_(QDBusConnection::sessionBus())
    , program_(QCoreApplication::applicationDirPath() + QStringLiteral("/pelno-choose-files"))
{
}

FilePicker::~FilePicker()
{
    stopListening();
    if (chooser) {
        chooser->disconnect(this);
        chooser->kill();
        chooser->waitForFinished(1000);
    }
}

void FilePicker::setWindow(QWindow *window)
{
    if (window_ == window) return;
    window_ = window;
    emit windowChanged();
}

void FilePicker::setOpen(bool value)
{
    if (open_ == value) return;
    open_ = value;
    emit openChanged();
}

QString FilePicker::title()
{
    return localized("Открыть файл…");
}

QList<FilePicker::Filter> FilePicker::filters()
{
    return {
        { localized("Конфигурации, ключи и QR-коды"),
            { QStringLiteral("*.conf"), QStringLiteral("*.txt"), QStringLiteral("*.vpn"),
                QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg") } },
        { localized("Все файлы"), { QStringLiteral("*") } },
    };
}

void FilePicker::pick()
{
    if (open_) return;
    setOpen(true);
    if (!bus_.isConnected()) {
        startProgram();
        return;
    }
    // Asking for the chooser's version starts the portal when it is installed but not yet running.
    QDBusMessage probe = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    probe << chooserInterface << QStringLiteral("version");
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(probe, portalTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        if (call->isError())
            startProgram();
        else
            askPortal();
    });
}

void FilePicker::askPortal()
{
    registerPortalTypes();
    via_ = Via::portal;
    // The reply names the request object; listening before asking catches a portal that answers at once.
    const QString token = QStringLiteral("pelno%1").arg(QRandomGenerator::global()->generate());
    QString sender = bus_.baseService().mid(1);
    sender.replace(u'.', u'_');
    listenFor(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));

    QList<PortalFilter> portalFilters;
    for (const Filter &filter : filters()) {
        PortalFilter made { filter.name, {} };
        for (const QString &pattern : filter.patterns)
            made.patterns << PortalPattern { 0, pattern };
        portalFilters << made;
    }
    QByteArray folder = QFile::encodeName(QDir::homePath());
    folder.append('\0');
    const QVariantMap options {
        { QStringLiteral("handle_token"), token },
        { QStringLiteral("modal"), true },
        { QStringLiteral("multiple"), true },
        { QStringLiteral("filters"), QVariant::fromValue(portalFilters) },
        { QStringLiteral("current_filter"), QVariant::fromValue(portalFilters.first()) },
        { QStringLiteral("current_folder"), folder },
    };
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, portalPath, chooserInterface, QStringLiteral("OpenFile"));
    call << parentWindowName(window_) << title() << options;
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, portalTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *answer) {
        answer->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *answer;
        if (reply.isError()) {
            // A portal without a working chooser behind it.
            stopListening();
            startProgram();
            return;
        }
        // Older portals name another request object than the one asked for.
        if (const QString handle = reply.value().path(); handle != handle_) listenFor(handle);
    });
}

void FilePicker::listenFor(const QString &handle)
{
    stopListening();
    handle_ = handle;
    bus_.connect(QString(), handle_, requestInterface, QStringLiteral("Response"), this,
        SLOT(portalResponse(uint, QVariantMap)));
}

void FilePicker::stopListening()
{
    if (handle_.isEmpty()) return;
    bus_.disconnect(QString(), handle_, requestInterface, QStringLiteral("Response"), this,
        SLOT(portalResponse(uint, QVariantMap)));
    handle_.clear();
}

void FilePicker::portalResponse(uint response, const QVariantMap &results)
{
    stopListening();
    setOpen(false);
    // 0 chosen, 1 cancelled, 2 ended otherwise.
    if (response != 0) return;
    QList<QUrl> files;
    for (const QString &uri : results.value(QStringLiteral("uris")).toStringList())
        files << QUrl(uri);
    if (!files.isEmpty()) emit chosen(files);
}

QStringList FilePicker::programArguments() const
{
    QStringList arguments { QStringLiteral("--dialog-title"), title() };
    for (const Filter &filter : filters())
        arguments << QStringLiteral("--name-filter")
                  << QStringLiteral("%1 (%2)").arg(filter.name, filter.patterns.join(u' '));
    arguments << QStringLiteral("--start-folder") << QDir::homePath()
              << QStringLiteral("--interface-language") << InterfaceLanguage::application().current();
    if (const auto id = x11Window(window_))
        arguments << QStringLiteral("--transient-for") << QString::number(*id);
    return arguments;
}

void FilePicker::startProgram()
{
    via_ = Via::program;
    chooser = new QProcess(this);
    // Its warnings go where ours go; its answer comes on standard output.
    chooser->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Its dialog goes with this program, however this one ends.
    chooser->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(chooser, &QProcess::finished, this, &FilePicker::programFinished);
    connect(chooser, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        qWarning("The file chooser %s did not start: %s", qPrintable(program_),
            qPrintable(chooser->errorString()));
        chooser->deleteLater();
        chooser = nullptr;
        setOpen(false);
    });
    chooser->start(program_, programArguments());
}

void FilePicker::programFinished()
{
    QProcess *ended = std::exchange(chooser, nullptr);
    ended->deleteLater();
    setOpen(false);
    if (ended->exitStatus() != QProcess::NormalExit) {
        qWarning("The file chooser %s ended abnormally", qPrintable(program_));
        return;
    }
    // 0 chosen, 1 cancelled; the paths each end with a NUL.
    if (ended->exitCode() == 1) return;
    if (ended->exitCode() != 0) {
        qWarning("The file chooser %s ended with status %d", qPrintable(program_), ended->exitCode());
        return;
    }
    QList<QUrl> files;
    for (const QByteArray &path : ended->readAllStandardOutput().split('\0'))
        if (!path.isEmpty()) files << QUrl::fromLocalFile(QFile::decodeName(path));
    if (!files.isEmpty()) emit chosen(files);
}
