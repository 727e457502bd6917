import QtQuick

// A row of the server list with the roles of `ServerRows`; `ServersView`
// loads the item of the row's kind into it, and that item reads the row
// through its parent.
Loader {
    required property int index
    required property int kind
    required property string rowId
    required property string text
    required property string proto
    required property string flag
    required property bool usable
    required property bool selected
    required property bool own
    required property string subscription
}
