pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelno

// The settings window's content: subscriptions, connection options, own DNS
// and split tunnelling, diagnostics, the language and the about block.
Page {
    id: view
    required property Controller controller

    implicitWidth: 500
    implicitHeight: 640

    SettingsForm {
        id: form
        controller: view.controller
    }
    SubscriptionRows {
        id: subscriptionRows
        model: form.model
    }
    // The window is kept when closed: opening it again starts the DNS field afresh.
    Connections {
        target: view.Window.window
        ignoreUnknownSignals: true
        function onVisibleChanged() {
            if (view.Window.window.visible) form.reset()
        }
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                visible: stack.depth > 1
                text: "‹"
                font.pixelSize: 20
                Accessible.name: qsTranslate("Pelno", "Назад")
                onClicked: stack.pop()
            }
            Label {
                // A page names itself; the subscription's details show their own title.
                text: (stack.currentItem as Page)?.title ?? ""
                font.pixelSize: 15
                font.weight: Font.DemiBold
                Layout.fillWidth: true
                Layout.leftMargin: stack.depth > 1 ? 0 : 12
            }
        }
    }

    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        initialItem: formPage
    }

    // Back from a page pushed over the form: Escape, Alt+Left, the back key.
    Shortcut {
        sequences: ["Escape", StandardKey.Back, "Back"]
        enabled: stack.depth > 1 && view.visible
        onActivated: stack.pop()
    }

    // The split-tunnel page shares its name with the Controls' split view, so it is pushed by address.
    function openSplit() {
        stack.push(Qt.resolvedUrl("SplitView.qml"), { controller: view.controller })
    }

    Component {
        id: formPage
        Page {
            title: qsTranslate("Pelno", "Настройки")
            Component.onCompleted: form.reset()
            StackView.onActivating: form.reset()

            ScrollView {
                anchors.fill: parent
                contentWidth: availableWidth

                ColumnLayout {
                    width: parent.width
                    spacing: 18

                    Item { implicitHeight: 2 }

                    FormSection {
                        title: qsTranslate("Pelno", "Подписки")
                        Layout.leftMargin: 20
                        Layout.rightMargin: 20

                        Label {
                            visible: subscriptionRows.count === 0
                            text: qsTranslate("Pelno", "Подписок нет")
                            color: palette.placeholderText
                        }
                        Repeater {
                            model: subscriptionRows
                            delegate: ItemDelegate {
                                id: row
                                required property string entryId
                                required property string name
                                required property string summary
                                required property bool active
                                objectName: "subscription"
                                Layout.fillWidth: true
                                padding: 4
                                focusPolicy: Qt.StrongFocus
                                Keys.onReturnPressed: clicked()
                                FocusRing { shown: row.visualFocus; inset: 0 }
                                contentItem: RowLayout {
                                    ColumnLayout {
                                        spacing: 2
                                        Layout.fillWidth: true
                                        Label {
                                            text: row.name
                                            elide: Text.ElideRight
                                            Layout.fillWidth: true
                                        }
                                        Label {
                                            text: row.summary
                                            font.pixelSize: 12
                                            color: row.active ? palette.placeholderText : Brand.palette.failureText
                                        }
                                    }
                                    Label { text: "›"; color: palette.placeholderText; font.pixelSize: 18 }
                                }
                                onClicked: view.openSubscription(row.entryId)
                                TapHandler {
                                    acceptedButtons: Qt.RightButton
                                    onTapped: menu.popup()
                                }
                                onPressAndHold: menu.popup()
                                Menu {
                                    id: menu
                                    objectName: "subscriptionMenu"
                                    MenuItem {
                                        objectName: "removeSubscription"
                                        text: qsTranslate("Pelno", "Удалить")
                                        onTriggered: form.askRemoval(row.entryId)
                                    }
                                }
                            }
                        }
                        Button {
                            objectName: "refreshButton"
                            visible: subscriptionRows.count > 0
                            enabled: !form.busy
                            text: qsTranslate("Pelno", "Обновить подписки")
                            onClicked: form.refreshSubscriptions()
                        }
                    }

                    FormSection {
                        title: qsTranslate("Pelno", "Подключение")
                        footer: form.connectionFooter
                        Layout.leftMargin: 20
                        Layout.rightMargin: 20

                        SwitchRow {
                            objectName: "autoConnect"
                            text: qsTranslate("Pelno", "Автоподключение")
                            checked: form.autoConnect
                            onToggled: form.autoConnect = checked
                        }
                        SwitchRow {
                            objectName: "killSwitch"
                            text: qsTranslate("Pelno", "Блокировать интернет без VPN")
                            checked: form.killSwitch
                            enabled: form.killSwitchEnabled
                            onToggled: form.killSwitch = checked
                        }
                    }

                    FormSection {
                        title: qsTranslate("Pelno", "Трафик")
                        Layout.leftMargin: 20
                        Layout.rightMargin: 20

                        SwitchRow {
                            objectName: "customDNS"
                            text: qsTranslate("Pelno", "Свои DNS-серверы")
                            checked: form.customDNS
                            onToggled: form.customDNS = checked
                        }
                        TextField {
                            objectName: "dnsField"
                            visible: form.customDNS
                            Layout.fillWidth: true
                            text: form.dns
                            placeholderText: "1.1.1.1, 1.0.0.1"
                            font.family: "monospace"
                            inputMethodHints: Qt.ImhNoPredictiveText
                            onTextEdited: form.dns = text
                            onAccepted: form.applyDns()
                        }
                        Label {
                            objectName: "dnsFailure"
                            visible: form.customDNS && !form.dnsValid
                            text: qsTranslate("Pelno", "Введите IP-адреса через запятую")
                            font.pixelSize: 12
                            color: Brand.palette.failureText
                        }
                        ItemDelegate {
                            id: splitLink
                            objectName: "splitLink"
                            Layout.fillWidth: true
                            padding: 4
                            // Delegates take no keyboard focus of their own; this one is a link.
                            focusPolicy: Qt.StrongFocus
                            Keys.onReturnPressed: clicked()
                            FocusRing { shown: splitLink.visualFocus; inset: 0 }
                            Accessible.role: Accessible.Button
                            Accessible.name: qsTranslate("Pelno", "Раздельное туннелирование") + ": " + form.splitText
                            contentItem: RowLayout {
                                Label {
                                    text: qsTranslate("Pelno", "Раздельное туннелирование")
                                    Layout.fillWidth: true
                                }
                                Label {
                                    objectName: "splitValue"
                                    text: form.splitText
                                    color: palette.placeholderText
                                }
                                Label { text: "›"; color: palette.placeholderText; font.pixelSize: 18 }
                            }
                            onClicked: view.openSplit()
                        }
                    }

                    FormSection {
                        title: qsTranslate("Pelno", "Диагностика")
                        Layout.leftMargin: 20
                        Layout.rightMargin: 20

                        RowLayout {
                            Label { text: qsTranslate("Pelno", "Состояние"); Layout.fillWidth: true }
                            Label { objectName: "status"; text: form.statusText; color: palette.placeholderText }
                        }
                        RowLayout {
                            visible: form.engineText !== ""
                            Label { text: qsTranslate("Pelno", "Движок"); Layout.fillWidth: true }
                            Label { objectName: "engine"; text: form.engineText; color: palette.placeholderText }
                        }
                        TextEdit {
                            visible: form.problem !== ""
                            text: form.problem
                            Layout.fillWidth: true
                            font.family: "monospace"
                            font.pixelSize: 11
                            wrapMode: TextEdit.Wrap
                            readOnly: true
                            selectByMouse: true
                            color: palette.windowText
                        }
                        Button {
                            objectName: "logButton"
                            visible: form.tunnelActive
                            text: form.log === "" ? qsTranslate("Pelno", "Запросить журнал туннеля")
                                                  : qsTranslate("Pelno", "Обновить журнал")
                            onClicked: form.requestLog()
                        }
                        Button {
                            objectName: "hideLogButton"
                            visible: form.log !== ""
                            text: qsTranslate("Pelno", "Скрыть журнал")
                            onClicked: form.hideLog()
                        }
                        TextEdit {
                            visible: form.log !== ""
                            text: form.log
                            Layout.fillWidth: true
                            font.family: "monospace"
                            font.pixelSize: 11
                            wrapMode: TextEdit.WrapAnywhere
                            readOnly: true
                            selectByMouse: true
                            color: palette.windowText
                        }
                    }

                    FormSection {
                        Layout.leftMargin: 20
                        Layout.rightMargin: 20
                        RowLayout {
                            Label { text: qsTranslate("Pelno", "Язык"); Layout.fillWidth: true }
                            ComboBox {
                                objectName: "languagePicker"
                            Accessible.name: qsTranslate("Pelno", "Язык")
                                // The names stay as written in every language.
                                model: ["Русский", "English"]
                                currentIndex: form.language === "en" ? 1 : 0
                                onActivated: index => form.language = index === 1 ? "en" : "ru"
                                Layout.preferredWidth: 160
                            }
                        }
                    }

                    FormSection {
                        Layout.leftMargin: 20
                        Layout.rightMargin: 20
                        RowLayout {
                            spacing: 14
                            Layout.topMargin: 4
                            Layout.bottomMargin: 4
                            BrandMark { size: 40 }
                            ColumnLayout {
                                spacing: 2
                                Label {
                                    text: Brand.appDisplayName
                                    font.pixelSize: 15
                                    font.weight: Font.DemiBold
                                }
                                Label {
                                    objectName: "version"
                                    text: form.versionText
                                    font.pixelSize: 12
                                    color: palette.placeholderText
                                }
                            }
                        }
                        PrivacyLink { horizontalAlignment: Text.AlignLeft }
                    }

                    Item { implicitHeight: 8 }
                }
            }
        }
    }

    function openSubscription(id) {
        // The details page belongs to the subscription screens; without it the row only lists.
        const page = Qt.createComponent(Qt.resolvedUrl("SubscriptionView.qml"))
        if (page.status !== Component.Ready) return
        const details = stack.push(page, { controller: view.controller, subscription: id })
        // It closes itself when the subscription is removed.
        if (details && details.dismiss !== undefined) details.dismiss.connect(() => stack.pop(null))
    }

    Dialog {
        id: removal
        objectName: "removalDialog"
        anchors.centerIn: parent
        modal: true
        visible: form.removing
        title: form.removalTitle
        onRejected: form.cancelRemoval()
        onClosed: form.cancelRemoval()
        footer: DialogButtonBox {
            Button {
                objectName: "confirmRemoval"
                text: qsTranslate("Pelno", "Удалить")
                DialogButtonBox.buttonRole: Dialog.DestructiveRole
                palette.buttonText: Brand.palette.failureText
                onClicked: form.confirmRemoval()
            }
            Button {
                text: qsTranslate("Pelno", "Отмена")
                DialogButtonBox.buttonRole: Dialog.RejectRole
            }
        }
    }

    // The title on the left, the switch at the right edge, as settings rows have it.
    component SwitchRow: Switch {
        id: toggle
        Layout.fillWidth: true
        padding: 2
        LayoutMirroring.enabled: true
        FocusRing { shown: toggle.visualFocus; inset: -1 }
        // Named here: screen readers find no control whose accessible name is left to the style.
        Accessible.role: Accessible.CheckBox
        Accessible.name: toggle.text
        Accessible.checkable: true
        Accessible.checked: toggle.checked
        contentItem: Label {
            text: toggle.text
            font: toggle.font
            color: toggle.enabled ? toggle.palette.windowText : toggle.palette.placeholderText
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignLeft
            rightPadding: toggle.indicator.width + toggle.spacing
        }
    }
}
