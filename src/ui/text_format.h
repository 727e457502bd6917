#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// Fills a translated text's placeholders in QML as localized() does in C++:
// `Texts.format(qsTranslate("Pelno", "Установка %@"), [name])`. "%@" and "%lld"
// take the arguments in order, "%1$@" by position; a whole number is written
// the way the interface language writes numbers.
class TextFormat : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Texts)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString format(const QString &text, const QVariantList &args) const;
};
