#pragma once

class QQmlEngine;

// The Controls style and import paths every engine of the program uses, the
// tests' included; call before the first window is created.
void useInterfaceStyle();
void prepareEngine(QQmlEngine &engine);
