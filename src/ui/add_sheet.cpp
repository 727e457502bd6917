#include "ui/add_sheet.h"

#include "core/model.h"
#include "text/interface_language.h"
#include "ui/file_offer.h"
#include "ui/model_watch.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <qcoro/qcorotimer.h>

QString addSummary(qsizetype added, const QList<RefusedFile> &refused)
{
    if (refused.isEmpty()) return localized("Добавлено: %lld.", added);
    QStringList lines;
    for (const RefusedFile &file : refused)
        lines << file.file + QStringLiteral(": ") + file.reason;
    return localized("Добавлено: %lld, отклонено: %lld.", added, refused.size()) + u'\n' + lines.join(u'\n');
}

AddSheet::AddSheet(QObject *parent)
    : QObject(parent)
{
}

AddSheet::~AddSheet() = default;

void AddSheet::setModel(Model *model)
{
    swapModel(*this, model_, watches, model, { &Model::busyChanged }, &AddSheet::announceState);
}

void AddSheet::setText(const QString &text)
{
    if (text_ == text) return;
    text_ = text;
    emit textChanged();
    announceState();
}

void AddSheet::setIncomingName(const QString &name)
{
    if (incomingName_ == name) return;
    incomingName_ = name;
    emit incomingNameChanged();
}

void AddSheet::setFailure(const QString &text)
{
    if (failure_ == text) return;
    failure_ = text;
    emit failureChanged();
}

void AddSheet::setReading(bool value)
{
    if (reading_ == value) return;
    reading_ = value;
    emit readingChanged();
    announceState();
}

bool AddSheet::working() const
{
    return reading_ || (model_ && model_->busy());
}

bool AddSheet::canAdd() const
{
    return model_ && !working() && !text_.trimmed().isEmpty();
}

void AddSheet::announceState()
{
    if (const bool now = working(); now != working_) {
        working_ = now;
        emit workingChanged();
    }
    if (const bool now = canAdd(); now != canAdd_) {
        canAdd_ = now;
        emit canAddChanged();
    }
}

void AddSheet::paste()
{
    const QString pasted = QGuiApplication::clipboard()->text();
    if (!pasted.isEmpty()) setText(pasted);
}

void AddSheet::add()
{
    if (!canAdd()) return;
    addText(text_, localized("Мой сервер"));
}

void AddSheet::addFiles(const QList<QUrl> &files)
{
    QStringList paths;
    for (const QUrl &url : files)
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (!paths.isEmpty()) addPaths(paths);
}

QCoro::Task<AddSheet::Outcome> AddSheet::runAdd(QString text, QString name)
{
    QPointer<Model> model = model_;
    const bool added = co_await model->add(text, name);
    Outcome outcome { added, {} };
    if (model) {
        outcome.message = model->message();
        if (!added) model->setMessage(QString());
    }
    co_return outcome;
}

QCoro::Task<> AddSheet::addText(QString text, QString fallbackName)
{
    if (!model_) co_return;
    QPointer self(this);
    const QString name = incomingName_.isEmpty() ? fallbackName : incomingName_;
    const Outcome outcome = co_await runAdd(text, name);
    if (!self) co_return;
    if (outcome.added) {
        // A tunnel runs: the new server was added, the connection stays where it is.
        if (model_ && outcome.message.isEmpty() && model_->heldSelection())
            if (const auto running = model_->selectedItem())
                model_->setMessage(localized("Добавлено. Подключение остаётся на «%@».", running->name));
        emit done();
        co_return;
    }
    // Empty when another import or refresh was running: nothing to show.
    setFailure(outcome.message);
}

QCoro::Task<> AddSheet::addPaths(QStringList paths)
{
    if (!model_ || reading_) co_return;
    QPointer self(this);
    setReading(true);
    QList<std::expected<FileOffer, QString>> offers;
    for (const QString &path : paths) {
        auto offer = co_await FileOffer::readInBackground(path);
        if (!self) co_return;
        offers << std::move(offer);
    }
    setReading(false);

    if (paths.size() == 1) {
        if (!offers.first()) {
            setFailure(offers.first().error());
            co_return;
        }
        co_await addText(offers.first()->text, offers.first()->name);
        co_return;
    }

    qsizetype added = 0;
    QList<RefusedFile> refused;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString file = QFileInfo(paths[i]).fileName();
        if (!offers[i]) {
            refused << RefusedFile { file, offers[i].error() };
            continue;
        }
        const Outcome outcome = co_await runAdd(offers[i]->text, offers[i]->name);
        if (!self || !model_) co_return;
        if (outcome.added && outcome.message.isEmpty()) {
            ++added;
        } else {
            refused << RefusedFile { file,
                outcome.message.isEmpty() ? localized("Идёт другая операция, попробуйте ещё раз.")
                                          : outcome.message };
            model_->setMessage(QString());
        }
        // Each file is one write; let the window repaint between them.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self || !model_) co_return;
    }
    const QString summary = addSummary(added, refused);
    if (refused.isEmpty()) {
        model_->setMessage(summary);
        emit done();
    } else {
        setFailure(summary);
    }
}
