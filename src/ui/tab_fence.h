#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

// Keeps Tab and Backtab inside `item` while `active`: from a control inside
// it, the next (or previous) item of the window's focus chain that lies
// inside it gets the keyboard, round and round. Qt Quick does this for its
// Controls' popups only; a modal sheet made of Qt Quick's own items needs it
// too. Fences nest: the one made active last is asked first.
class TabFence : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)

public:
    explicit TabFence(QObject *parent = nullptr);
    ~TabFence() override;

    QQuickItem *item() const { return item_; }
    void setItem(QQuickItem *item);
    bool isActive() const { return active_; }
    void setActive(bool active);

    // The item inside `fence` that follows `from` in its window's focus chain
    // (precedes it, unless `forward`); null when none does.
    static QQuickItem *next(QQuickItem *fence, QQuickItem *from, bool forward);

signals:
    void itemChanged();
    void activeChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch();

    QPointer<QQuickItem> item_;
    QPointer<QQuickWindow> watched_;
    bool active_ = false;
};
