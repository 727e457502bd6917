/*
 * Steers Tab and Backtab by filtering key presses at the window that holds the fenced item. A
 * change of the item, of its window or of the active flag ends in watch(), which takes the filter
 * off the old window and puts it on the current one. eventFilter() then asks next() for the target
 * and gives it the focus.
 */
#include "ui/tab_fence.h"

#include <QKeyEvent>
#include <QQuickWindow>

TabFence::TabFence(QObject *parent)
    : QObject(parent)
{
}

TabFence::~TabFence()
{
    if (watched_) watched_->removeEventFilter(this);
}

void TabFence::setItem(QQuickItem *item)
{
    if (item_ == item) return;
    // Left connected, the former item would still run watch() whenever it changed windows.
    if (item_) disconnect(item_, &QQuickItem::windowChanged, this, &TabFence::watch);
    item_ = item;
    if (item_) connect(item_, &QQuickItem::windowChanged, this, &TabFence::watch);
    watch();
    emit itemChanged();
}

void TabFence::setActive(bool active)
{
    if (active_ == active) return;
    active_ = active;
    watch();
    emit activeChanged();
}

void TabFence::watch()
{
    // Null while inactive, without an item or with an item in no window; then no filter stays
    // installed.
    QQuickWindow *window = active_ && item_ ? item_->window() : nullptr;
    if (watched_) watched_->removeEventFilter(this);
    watched_ = window;
    // Installed anew on each activation, so the fence opened last filters first.
    if (watched_) watched_->installEventFilter(this);
}

static bool isInside(const QQuickItem *item, const QQuickItem *fence)
{
    // A null item is inside nothing, so a window without a focused item lets its keys through.
    for (; item; item = item->parentItem())
        if (item == fence) return true;
    return false;
}

QQuickItem *TabFence::next(QQuickItem *fence, QQuickItem *from, bool forward)
{
    if (!fence || !from) return nullptr;
    QQuickItem *candidate = from;
    // The chain is a ring through the whole window; once round is enough.
    for (int step = 0; step < 10000; ++step) {
        // Coming back to `from` means that nothing else inside takes focus; the step limit ends a
        // walk that never comes back to it.
        candidate = candidate->nextItemInFocusChain(forward);
        if (!candidate || candidate == from) return nullptr;
        if (isInside(candidate, fence)) return candidate;
    }
    return nullptr;
}

bool TabFence::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || watched != watched_ || !item_) return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) return false;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    // Keys in a popup over the sheet (a menu, say) are the popup's own.
    QQuickItem *focused = watched_->activeFocusItem();
    if (!isInside(focused, item_)) return false;
    // Shift+Tab goes backward whether it arrives as Backtab or as Tab with Shift.
    const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
    if (QQuickItem *target = next(item_, focused, forward))
        target->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // The key is consumed even without a target, so a fence around a single control still holds
    // the focus.
    return true;
}
