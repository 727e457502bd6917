#pragma once

#include "core/model.h"
#include "ui/keyed_rows.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The subscriptions as the settings list shows them: id, name, one line of
// state and whether it can be used. Rows change one by one as the record
// does, so an open context menu survives a refresh of another row.
class SubscriptionRows : public KeyedRows {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Model *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, SummaryRole, ActiveRole };

    struct Row {
        QString id;
        QString name;
        QString summary;
        bool active = false;
        bool operator==(const Row &) const = default;
    };

    explicit SubscriptionRows(QObject *parent = nullptr);

    Model *model() const { return model_; }
    void setModel(Model *model);
    int count() const { return int(rows_.size()); }
    const QList<Row> &rows() const { return rows_; }
    // Brings the rows to `next` by their ids, one row at a time (KeyedRows).
    void apply(const QList<Row> &next);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void modelChanged();
    void countChanged();

private:
    void update();

    QPointer<Model> model_;
    QList<QMetaObject::Connection> watches;
    QList<Row> rows_;
};
