#pragma once

class Controller;
class QGuiApplication;

// Tells the controller each time the application comes to the front.
void connectActivation(QGuiApplication &application, Controller &controller);
