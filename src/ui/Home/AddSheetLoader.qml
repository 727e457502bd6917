import QtQuick
import Pelno

// The add sheet of the adding screens, loaded by name.
Loader {
    id: loader

    required property Controller controller
    property var incoming: null
    property int start: 0
    signal dismiss()

    Component.onCompleted: setSource(Qt.resolvedUrl("../AddView.qml"),
                                     { controller: loader.controller, incoming: loader.incoming, start: loader.start })
    onLoaded: {
        if (item.dismiss !== undefined) item.dismiss.connect(loader.dismiss)
    }
}
