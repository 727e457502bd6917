#pragma once

#include "core/model.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

// One file of several that could not be added, and why.
struct RefusedFile {
    QString file;
    QString reason;
    bool operator==(const RefusedFile &) const = default;
};

// The one line that reports adding several files: how many were added, and
// each refused file with its reason.
QString addSummary(qsizetype added, const QList<RefusedFile> &refused);

// What the add sheet does: the text being edited, the failure under it, and
// the add routine for typed text, pasted text and opened files. The sheet's
// layout is QML; closing it is the `done` signal.
class AddSheet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Model *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)
    // An incoming offer's name replaces the default name; empty without one.
    Q_PROPERTY(QString incomingName READ incomingName WRITE setIncomingName NOTIFY incomingNameChanged)
    // Files are being read or decoded.
    Q_PROPERTY(bool reading READ reading NOTIFY readingChanged)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY canAddChanged)

public:
    explicit AddSheet(QObject *parent = nullptr);
    ~AddSheet() override;

    Model *model() const { return model_; }
    void setModel(Model *model);
    const QString &text() const { return text_; }
    void setText(const QString &text);
    const QString &failure() const { return failure_; }
    const QString &incomingName() const { return incomingName_; }
    void setIncomingName(const QString &name);
    bool reading() const { return reading_; }
    // The store is busy or files are being read: the fields are disabled.
    bool working() const;
    bool canAdd() const;

    // Replaces the text with the clipboard's; keeps it when the clipboard holds no text.
    Q_INVOKABLE void paste();
    // "Добавить": the add routine with the text and the default name.
    Q_INVOKABLE void add();
    // Opened or dropped files; several are added in one go and summed up.
    Q_INVOKABLE void addFiles(const QList<QUrl> &files);

    QCoro::Task<> addText(QString text, QString fallbackName);
    QCoro::Task<> addPaths(QStringList paths);

signals:
    void modelChanged();
    void textChanged();
    void failureChanged();
    void incomingNameChanged();
    void readingChanged();
    void workingChanged();
    void canAddChanged();
    // The sheet may close.
    void done();

private:
    void setFailure(const QString &text);
    void setReading(bool value);
    void announceState();
    // Model.add and the message it left, which is taken out of the store.
    struct Outcome {
        bool added = false;
        QString message;
    };
    QCoro::Task<Outcome> runAdd(QString text, QString name);

    QPointer<Model> model_;
    QList<QMetaObject::Connection> watches;
    QString text_;
    QString failure_;
    QString incomingName_;
    bool reading_ = false;
    bool working_ = false;
    bool canAdd_ = false;
};
