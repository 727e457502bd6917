#include "ui/split_form.h"

#include "async/detach.h"
#include "core/model.h"
#include "core/options.h"
#include "ui/model_watch.h"
#include "ui/split_list.h"

SplitForm::SplitForm(QObject *parent)
    : QObject(parent)
{
}

void SplitForm::setModel(Model *model)
{
    swapModel(*this, model_, watches, model, { &Model::savedChanged }, &SplitForm::storedChanged);
}

int SplitForm::mode() const
{
    return model_ ? int(model_->saved().options.split) : 0;
}

void SplitForm::setMode(int mode)
{
    if (!model_ || mode < int(SplitMode::off) || mode > int(SplitMode::except)) return;
    // A refused change leaves the stored mode: the radio buttons return to it.
    QCoro::connect(
        updateOptions(*model_, [mode](TunnelOptions &options) { options.split = SplitMode(mode); }), this,
        [this](bool) { emit storedChanged(); });
}

QStringList SplitForm::routes() const
{
    return model_ ? model_->saved().options.routes : QStringList();
}

void SplitForm::setDraft(const QString &text)
{
    if (draft_ == text) return;
    draft_ = text;
    emit draftChanged();
}

bool SplitForm::canAdd() const
{
    return SplitList::canAdd(draft_);
}

void SplitForm::setFailure(const QString &text)
{
    if (failure_ == text) return;
    failure_ = text;
    emit failureChanged();
}

void SplitForm::add()
{
    if (!model_) return;
    const QString typed = draft_;
    const SplitList::Addition result = SplitList::add(routes(), typed);
    // The field and the line are settled before the commit, which may fail on its own.
    setFailure(result.failure);
    setDraft(result.draft);
    // Added to the list as the commits before this one leave it.
    if (result.routes != routes())
        detach(updateOptions(*model_, [entry = typed](TunnelOptions &options) {
            options.routes = SplitList::add(options.routes, entry).routes;
        }));
}

void SplitForm::remove(const QString &entry)
{
    if (!model_) return;
    detach(updateOptions(*model_,
        [entry](TunnelOptions &options) { options.routes = SplitList::remove(options.routes, entry); }));
}
