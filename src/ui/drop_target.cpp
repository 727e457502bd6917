#include "ui/drop_target.h"

#include "text/interface_language.h"
#include "ui/add_sheet.h"
#include "ui/file_offer.h"

DropTarget::DropTarget(QObject *parent)
    : QObject(parent)
{
}

void DropTarget::setModel(Model *model)
{
    if (model_ == model) return;
    model_ = model;
    emit modelChanged();
}

void DropTarget::setReading(bool value)
{
    if (reading_ == value) return;
    reading_ = value;
    emit readingChanged();
}

bool DropTarget::accepts(const QList<QUrl> &urls, const QString &text) const
{
    return !urls.isEmpty() || !text.trimmed().isEmpty();
}

void DropTarget::drop(const QList<QUrl> &urls, const QString &text)
{
    take(urls, text);
}

void DropTarget::offer(const QString &text, const QString &name)
{
    if (model_) model_->setIncoming(Incoming { QUuid::createUuid(), text, name });
}

QCoro::Task<> DropTarget::take(QList<QUrl> urls, QString text)
{
    if (!model_ || reading_) co_return;
    QStringList files;
    for (const QUrl &url : urls)
        if (url.isLocalFile()) files << url.toLocalFile();

    if (files.isEmpty()) {
        // A dragged link arrives as a URL, selected text as text.
        const QString dropped = urls.isEmpty() ? text.trimmed() : urls.first().toString();
        if (!dropped.isEmpty()) offer(dropped, localized("Мой сервер"));
        co_return;
    }

    QPointer self(this);
    setReading(true);
    if (files.size() == 1) {
        const auto read = co_await FileOffer::readInBackground(files.first());
        if (!self) co_return;
        setReading(false);
        if (!model_) co_return;
        if (read)
            offer(read->text, read->name);
        else
            model_->setMessage(read.error());
        co_return;
    }

    AddSheet batch;
    batch.setModel(model_);
    co_await batch.addPaths(files);
    if (!self) co_return;
    setReading(false);
    // All added: the summary is in the store's message already.
    if (model_ && !batch.failure().isEmpty()) model_->setMessage(batch.failure());
}
