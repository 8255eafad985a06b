// The varnu python filter's panel in Shotcut: the script, the eight
// floats, the four points, the four colours, the consoles, the frame rate
// and preroll. Values are stored as the frei0r module takes them (0..1);
// the floats show the effect's -100..100, the points percent of the frame.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut

Item {
    id: panel

    property var pointDefaults: [0.1, 0.1, 0.9, 0.1, 0.9, 0.9, 0.1, 0.9]
    property var colorDefaults: ['#ffffff', '#ff0000', '#00ff00', '#0000ff']
    property var frameRates: ['24000/1001', '24', '25', '30000/1001', '30', '50', '60000/1001', '60']
    property bool blockUpdate: true

    function floatName(n) { return 'float ' + n; }
    function pointName(n) { return 'point ' + Math.floor(n / 2) + (n % 2 ? ' y' : ' x'); }
    function colorName(n) { return 'color ' + n; }

    width: 400
    height: 900
    Component.onCompleted: {
        // Slice threads would hand one instance strips of a frame.
        filter.set('threads', 0);
        if (filter.isNew) {
            filter.set('script', 'example1');
            for (var f = 0; f < 8; ++f) filter.set(floatName(f), 0.5);
            for (var p = 0; p < 8; ++p) filter.set(pointName(p), pointDefaults[p]);
            for (var c = 0; c < 4; ++c) filter.set(colorName(c), colorDefaults[c]);
            filter.set('stdout', 1);
            filter.set('stderr', 1);
            filter.set('frame rate', '24');
            filter.set('time unit', 's');
            filter.set('preroll', 0);
        }
        setControls();
    }

    // The controls from the filter's values, without writing them back.
    function setControls() {
        blockUpdate = true;
        for (var f = 0; f < 8; ++f) floatSliders.itemAt(f).value = -100 + 200 * filter.getDouble(floatName(f));
        for (var p = 0; p < 8; ++p) pointSliders.itemAt(p).value = 100 * filter.getDouble(pointName(p));
        for (var c = 0; c < 4; ++c) colorPickers.itemAt(c).value = filter.get(colorName(c));
        scriptCombo.currentIndex = Math.max(0, scriptIndex(filter.get('script')));
        rateCombo.currentIndex = Math.max(0, frameRates.indexOf(filter.get('frame rate')));
        stdoutCheck.checked = filter.get('stdout') !== '0';
        stderrCheck.checked = filter.get('stderr') !== '0';
        prerollCheck.checked = filter.get('preroll') === '1';
        blockUpdate = false;
    }

    function scriptIndex(value) {
        for (var i = 0; i < scriptModel.count; ++i)
            if (scriptModel.get(i).value === value) return i;
        return -1;
    }

    ListModel {
        id: scriptModel

        ListElement { text: 'Example 1'; value: 'example1' }
        ListElement { text: 'Example 2'; value: 'example2' }
        ListElement { text: 'Example 3'; value: 'example3' }
        ListElement { text: 'Example 4'; value: 'example4' }
        ListElement { text: 'Example 5'; value: 'example5' }
        ListElement { text: 'Example 6'; value: 'example6' }
        ListElement { text: 'Example 7'; value: 'example7' }
        ListElement { text: 'vrpy00.py'; value: '0' }
        ListElement { text: 'vrpy01.py'; value: '1' }
        ListElement { text: 'vrpy02.py'; value: '2' }
        ListElement { text: 'vrpy03.py'; value: '3' }
        ListElement { text: 'vrpy04.py'; value: '4' }
        ListElement { text: 'vrpy05.py'; value: '5' }
        ListElement { text: 'vrpy06.py'; value: '6' }
        ListElement { text: 'vrpy07.py'; value: '7' }
        ListElement { text: 'vrpy08.py'; value: '8' }
        ListElement { text: 'vrpy09.py'; value: '9' }
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 8
        columns: 3

        Label {
            text: qsTr('Script')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.ComboBox {
            id: scriptCombo

            implicitWidth: 200
            textRole: 'text'
            model: scriptModel
            onActivated: filter.set('script', scriptModel.get(currentIndex).value)
        }

        Shotcut.UndoButton {
            onClicked: {
                scriptCombo.currentIndex = 0;
                filter.set('script', 'example1');
            }
        }

        Repeater {
            model: 8

            delegate: Label {
                text: 'float ' + index
                Layout.row: 1 + index
                Layout.column: 0
                Layout.alignment: Qt.AlignRight
            }
        }

        Repeater {
            id: floatSliders

            model: 8

            delegate: Shotcut.SliderSpinner {
                Layout.row: 1 + index
                Layout.column: 1
                minimumValue: -100
                maximumValue: 100
                decimals: 1
                onValueChanged: if (!blockUpdate) filter.set(floatName(index), (value + 100) / 200)
            }
        }

        Repeater {
            model: 8

            delegate: Shotcut.UndoButton {
                Layout.row: 1 + index
                Layout.column: 2
                onClicked: floatSliders.itemAt(index).value = 0
            }
        }

        Repeater {
            model: 8

            delegate: Label {
                text: pointName(index)
                Layout.row: 9 + index
                Layout.column: 0
                Layout.alignment: Qt.AlignRight
            }
        }

        Repeater {
            id: pointSliders

            model: 8

            delegate: Shotcut.SliderSpinner {
                Layout.row: 9 + index
                Layout.column: 1
                minimumValue: 0
                maximumValue: 100
                decimals: 1
                suffix: ' %'
                onValueChanged: if (!blockUpdate) filter.set(pointName(index), value / 100)
            }
        }

        Repeater {
            model: 8

            delegate: Shotcut.UndoButton {
                Layout.row: 9 + index
                Layout.column: 2
                onClicked: pointSliders.itemAt(index).value = 100 * pointDefaults[index]
            }
        }

        Repeater {
            model: 4

            delegate: Label {
                text: colorName(index)
                Layout.row: 17 + index
                Layout.column: 0
                Layout.alignment: Qt.AlignRight
            }
        }

        Repeater {
            id: colorPickers

            model: 4

            delegate: Shotcut.ColorPicker {
                Layout.row: 17 + index
                Layout.column: 1
                onValueChanged: if (!blockUpdate) filter.set(colorName(index), value)
            }
        }

        Repeater {
            model: 4

            delegate: Shotcut.UndoButton {
                Layout.row: 17 + index
                Layout.column: 2
                onClicked: colorPickers.itemAt(index).value = colorDefaults[index]
            }
        }

        Label {
            text: qsTr('Consoles')
            Layout.row: 21
            Layout.column: 0
            Layout.alignment: Qt.AlignRight
        }

        RowLayout {
            Layout.row: 21
            Layout.column: 1
            Layout.columnSpan: 2

            CheckBox {
                id: stdoutCheck

                text: qsTr('stdout')
                onClicked: filter.set('stdout', checked ? 1 : 0)
            }

            CheckBox {
                id: stderrCheck

                text: qsTr('stderr')
                onClicked: filter.set('stderr', checked ? 1 : 0)
            }
        }

        Label {
            text: qsTr('Frame rate')
            Layout.row: 22
            Layout.column: 0
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.ComboBox {
            id: rateCombo

            Layout.row: 22
            Layout.column: 1
            implicitWidth: 200
            model: ['23.976', '24', '25', '29.97', '30', '50', '59.94', '60']
            onActivated: filter.set('frame rate', frameRates[currentIndex])
        }

        CheckBox {
            id: prerollCheck

            Layout.row: 23
            Layout.column: 1
            Layout.columnSpan: 2
            text: qsTr('Preroll (a script with state renders as in order; slower)')
            onClicked: filter.set('preroll', checked ? 1 : 0)
        }

        Item {
            Layout.row: 24
            Layout.fillHeight: true
        }
    }
}
