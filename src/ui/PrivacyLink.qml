import QtQuick
import Pelno

// "Политика конфиденциальности", opening the page in the browser.
TextLabel {
    text: "<a href=\"" + Product.privacyPolicy + "\">" + qsTranslate("Pelno", "Политика конфиденциальности") + "</a>"
    textFormat: Text.StyledText
    font.pixelSize: 12
    horizontalAlignment: Text.AlignHCenter
    linkColor: Brand.palette.accent
    onLinkActivated: link => Qt.openUrlExternally(link)
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
