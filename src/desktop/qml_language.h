#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

class InterfaceLanguage;
class Model;
class QQmlEngine;
class QTranslator;

// Keeps the application's translator on the interface language, so QML's
// qsTranslate("Pelno", …) reads the same table as the C++ lookup, and
// re-evaluates the engine's bindings when the language changes.
class QmlLanguage : public QObject {
    Q_OBJECT
public:
    QmlLanguage(Model &model, QQmlEngine &engine, QObject *parent = nullptr);
    ~QmlLanguage() override;

    void apply();

private:
    QPointer<QQmlEngine> engine;
    InterfaceLanguage *language = nullptr;
    std::unique_ptr<QTranslator> translator;
    std::unique_ptr<QTranslator> qtTranslator;
    QString installed;
};
