import QtQuick
import QtTest
import Pelno

// The test case itself is never shown: the screen goes into this item.
Item {
    id: root
    width: 420
    height: 640

    Component {
        id: welcome
        WelcomeView { width: root.width }
    }

    TestCase {
        name: "WelcomeView"
        when: windowShown

        function test_theButtonsStartTheAddSheet() {
            const asked = []
            const view = createTemporaryObject(welcome, root)
            view.start.connect(how => asked.push(how))
            waitForRendering(view)
            mouseClick(findChild(view, "pasteLinkButton"))
            mouseClick(findChild(view, "openFileButton"))
            compare(asked, [AddView.Paste, AddView.File])
            verify(AddView.Paste !== AddView.None && AddView.File !== AddView.Paste)
        }
    }
}
