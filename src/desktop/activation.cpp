/*
 * Calls the controller's activated() on each change of the application state to active; other
 * state changes are ignored.
 */
#include "desktop/activation.h"

#include "app/controller.h"

#include <QGuiApplication>

void connectActivation(QGuiApplication &application, Controller &controller)
{
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, &controller,
        [&controller](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) controller.activated();
        });
}
