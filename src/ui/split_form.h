#pragma once

#include "core/model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The split-tunnel page: the mode and the list as stored, the entry being
// typed and the refusal under it. Every change is stored at once through the
// option rule; the page keeps no copy of the options.
class SplitForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Model *model READ model WRITE setModel NOTIFY modelChanged)
    // 0 off, 1 only, 2 except: the order the choices are shown in.
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY storedChanged)
    Q_PROPERTY(QStringList routes READ routes NOTIFY storedChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY draftChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)

public:
    explicit SplitForm(QObject *parent = nullptr);

    Model *model() const { return model_; }
    void setModel(Model *model);
    int mode() const;
    void setMode(int mode);
    QStringList routes() const;
    const QString &draft() const { return draft_; }
    void setDraft(const QString &text);
    bool canAdd() const;
    const QString &failure() const { return failure_; }

    // Return in the field or "Добавить".
    Q_INVOKABLE void add();
    Q_INVOKABLE void remove(const QString &entry);

signals:
    void modelChanged();
    void storedChanged();
    void draftChanged();
    void failureChanged();

private:
    void setFailure(const QString &text);

    QPointer<Model> model_;
    QList<QMetaObject::Connection> watches;
    QString draft_;
    QString failure_;
};
