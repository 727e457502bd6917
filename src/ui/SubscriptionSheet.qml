import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelno

// One subscription's details in a sheet over the server list, with "Готово"
// as the default action.
ColumnLayout {
    id: sheet
    required property Controller controller
    required property string subscription
    signal dismiss()

    width: 460
    height: 560
    spacing: 0
    Keys.onReturnPressed: sheet.dismiss()
    Keys.onEnterPressed: sheet.dismiss()
    Component.onCompleted: forceActiveFocus()
    SubscriptionView {
        Layout.fillWidth: true
        Layout.fillHeight: true
        controller: sheet.controller
        subscription: sheet.subscription
        onDismiss: sheet.dismiss()
    }
    SheetBar {
        Button {
            objectName: "doneButton"
            text: qsTranslate("Pelno", "Готово")
            highlighted: true
            onClicked: sheet.dismiss()
        }
    }
}
