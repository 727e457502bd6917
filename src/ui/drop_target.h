#pragma once

#include "core/model.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

// Files and links dropped onto the main window. One file or a link becomes
// the store's incoming offer, which opens the prefilled add sheet as an
// opened file does; several files are added at once and summed up in the
// store's message.
class DropTarget : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Model *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool reading READ reading NOTIFY readingChanged)

public:
    explicit DropTarget(QObject *parent = nullptr);

    Model *model() const { return model_; }
    void setModel(Model *model);
    bool reading() const { return reading_; }

    // Whether a drag carries something worth offering.
    Q_INVOKABLE bool accepts(const QList<QUrl> &urls, const QString &text) const;
    Q_INVOKABLE void drop(const QList<QUrl> &urls, const QString &text);
    QCoro::Task<> take(QList<QUrl> urls, QString text);

signals:
    void modelChanged();
    void readingChanged();

private:
    void setReading(bool value);
    void offer(const QString &text, const QString &name);

    QPointer<Model> model_;
    bool reading_ = false;
};
